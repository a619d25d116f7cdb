// The program's own path on POSIX when the kernel's link to it cannot be read (no /proc): each
// source in turn, every link resolved, and never the current folder.
#include "util/program_path_posix.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

class ProgramPath : public ::testing::Test {
  protected:
    void SetUp() override {
        root =
            fs::temp_directory_path() / ("pealwire-path-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "bin");
        fs::create_directories(root / "other");
        fs::create_directories(root / "here");
        add_program(root / "bin" / "pealwire");
        add_program(root / "here" / "pealwire");
        fs::create_symlink(root / "bin" / "pealwire", root / "other" / "bells");
        fs::create_symlink(root / "bin" / "pealwire", root / "link");
        here = fs::current_path();
        // Relative cases count from here: "../bin/pealwire" means the program in root/bin.
        fs::current_path(root / "here");
    }
    void TearDown() override {
        // Go back first: a process left in a deleted folder can no longer ask for its current
        // path, which the next SetUp does.
        fs::current_path(here);
        fs::remove_all(root);
    }
    static void add_program(const fs::path& path) {
        std::ofstream(path.string()).put('x');
        // A stream creates files without the execute bit, so it is set separately.
        chmod(path.c_str(), 0755);
    }
    std::string at(const std::string& relative) const { return (root / relative).string(); }

    fs::path root;
    fs::path here;
};

TEST_F(ProgramPath, FromWhatTheSystemOffers) {
    const std::string unreadable = at("no-such-link");
    // The relative "here" comes first and does hold a pealwire; getting bin/pealwire shows that it
    // was passed over, and the missing folder too.
    const std::string search = "here:" + at("nowhere") + ":" + at("bin");
    struct Case {
        const char* what;
        std::string exe_link, exec_name, argv0, search;
        std::string expected;  // empty: unknown
    };
    // In ":.:here" the empty entry and "." both mean the current folder and "here" is relative, so
    // the answer is unknown.
    const Case cases[] = {
        {"the kernel's link, as it reads", at("link"), at("other/bells"), "x", search,
         at("bin/pealwire")},
        {"no link: the path started by, resolved", unreadable, at("other/bells"), "x", search,
         at("bin/pealwire")},
        {"a relative path started by", unreadable, "../bin/pealwire", "x", search,
         at("bin/pealwire")},
        {"no path started by: argv[0] with a slash", unreadable, "", at("other/bells"), search,
         at("bin/pealwire")},
        {"argv[0] relative to the current folder", unreadable, "", "./pealwire", search,
         at("here/pealwire")},
        {"a started path that names nothing", unreadable, at("gone"), "./pealwire", search,
         at("here/pealwire")},
        {"a bare name through the absolute folders of PATH", unreadable, "", "pealwire", search,
         at("bin/pealwire")},
        {"a bare name in no folder of PATH", unreadable, "", "pealwire", at("nowhere"), ""},
        {"a bare name, only the current folder on PATH", unreadable, "", "pealwire", ":.:here", ""},
        {"a bare name without PATH", unreadable, "", "pealwire", "", ""},
        {"a folder is no program", unreadable, at("bin"), at("other"), "", ""},
        {"nothing at all", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty string in a row stands for a source that is absent, passed as null. The
        // pointers stay valid because they point into the row itself.
        const auto given = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
        const ProgramPathSources from{given(c.exe_link), given(c.exec_name), given(c.argv0),
                                      given(c.search)};
        // One byte more than the size passed on leaves room for the terminator.
        char buf[PATH_MAX + 1] = {};
        const int length = program_path(from, buf, PATH_MAX);
        if (c.expected.empty()) {
            EXPECT_EQ(length, 0) << buf;
            continue;
        }
        // The scratch folder may itself lie behind a link.
        const std::string expected = fs::canonical(c.expected).string();
        // The kernel's link is reported as its text reads, without resolving folders above it, so
        // this row expects the plain path and the others the canonical one.
        const std::string found = c.exe_link == at("link") ? at("bin/pealwire") : expected;
        EXPECT_EQ(std::string(buf), found);
        EXPECT_EQ(length, static_cast<int>(found.size()));
    }
}

TEST_F(ProgramPath, APathThatDoesNotFitIsNotUnknown) {
    char buf[8] = {};
    const std::string program = at("bin/pealwire");
    const ProgramPathSources from{nullptr, program.c_str(), nullptr, nullptr};
    // A result above the given size means too long, whereas 0 would mean unknown.
    EXPECT_GT(program_path(from, buf, 7), 7);
    // Longer than the system can name.
    const std::string deep = std::string(PATH_MAX + 10, 'a');
    const ProgramPathSources too_deep{nullptr, deep.c_str(), nullptr, nullptr};
    char room[PATH_MAX + 1] = {};
    EXPECT_GT(program_path(too_deep, room, PATH_MAX), PATH_MAX);
}

}  // namespace
