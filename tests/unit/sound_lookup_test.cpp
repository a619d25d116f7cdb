// Where the driver finds a sound file: beside the program, then in the user's own folder, then
// in the shared folder of an installed tree; in each folder the exact name first, then, where
// file names honour case, a name that differs only in letter case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/driver.h"
#include "tests/fakes/fakes.h"
#include "util/platform_files.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder per case: the program in tree/bin, the installed sounds in
// tree/share/pealwire, and the user's folder.
class SoundLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        // Its own per run: tests run side by side, in this build and in others.
        root = fs::temp_directory_path() /
               ("pealwire-lookup-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(std::random_device{}()));
        fs::remove_all(root);
        fs::create_directories(root / "tree" / "bin");
        fake::set_module_path(native("tree/bin/pealwire"));
        fake::set_user_folder(native("user"));
        // A folder that tells "a" from "A" takes both names.
        std::ofstream((root / "case.probe").string()).put('x');
        honours_case = !fs::exists(root / "CASE.PROBE");
    }
    void TearDown() override {
        fs::remove_all(root);
        fake::set_module_path("/opt/pealwire/bin/pealwire");
        fake::set_user_folder("");
        fake::reset();
    }

    // A path below the scratch folder, written with '/', in the platform's form.
    std::string native(const std::string& relative) const {
        return (root / fs::path(relative).make_preferred()).string();
    }

    void add(const std::string& relative) {
        fs::path file = root / fs::path(relative).make_preferred();
        fs::create_directories(file.parent_path());
        std::ofstream(file.string()).put('x');
    }

    // Runs the driver; returns what it printed and ended with.
    std::string run(std::vector<std::string> args, int* status, std::string* err = nullptr) {
        args.insert(args.begin(), "pealwire");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        try {
            *status = pealwire_main(static_cast<int>(args.size()), argv.data());
        } catch (const fake::Exit& e) {
            *status = e.status;
        }
        const std::string errors = ::testing::internal::GetCapturedStderr();
        if (err != nullptr) *err = errors;
        return ::testing::internal::GetCapturedStdout();
    }

    fs::path root;
    bool honours_case = false;
};

TEST_F(SoundLookup, FirstPlaceThatHasTheFile) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> args;
        const char* found;  // the file rung; null when the sound is missing
        bool needs_case;    // only where file names honour case
    } const cases[] = {
        {{"tree/bin/ding.wav", "user/ding.wav", "tree/share/pealwire/ding.wav"},
         {"1"},
         "tree/bin/ding.wav",
         false},
        {{"user/ding.wav", "tree/share/pealwire/ding.wav"}, {"1"}, "user/ding.wav", false},
        {{"tree/share/pealwire/Tap.WAV"}, {"/TAP", "1"}, "tree/share/pealwire/Tap.WAV", false},
        {{"tree/share/pealwire/ding.wav", "elsewhere/ding.wav"},
         {"1"},
         "tree/share/pealwire/ding.wav",
         false},
        {{"user/Tap.WAV", "tree/share/pealwire/Tap.WAV"}, {"/TAP", "1"}, "user/Tap.WAV", false},
        {{"tree/share/ding.wav", "tree/ding.wav", "tree/bin/pealwire/ding.wav"},
         {"1"},
         nullptr,
         false},
        // The help page's own spelling of the names.
        {{"tree/bin/tap.wav"}, {"/TAP", "1"}, "tree/bin/tap.wav", true},
        {{"user/clack.wav"}, {"/CLACK", "1"}, "user/clack.wav", true},
        // A name in another case serves before the next folder's exact name.
        {{"tree/bin/TAP.wav", "user/Tap.WAV"}, {"/TAP", "1"}, "tree/bin/TAP.wav", true},
        // Where both exist, each switch keeps its own, in every place.
        {{"tree/bin/ding.wav", "tree/bin/Ding.WAV"}, {"1"}, "tree/bin/ding.wav", true},
        {{"tree/bin/ding.wav", "tree/bin/Ding.WAV"}, {"/DING", "1"}, "tree/bin/Ding.WAV", true},
        {{"user/ding.wav", "user/Ding.WAV"}, {"1"}, "user/ding.wav", true},
        {{"user/ding.wav", "user/Ding.WAV"}, {"/DING", "1"}, "user/Ding.WAV", true},
        {{"tree/share/pealwire/ding.wav", "tree/share/pealwire/Ding.WAV"},
         {"1"},
         "tree/share/pealwire/ding.wav",
         true},
        {{"tree/share/pealwire/ding.wav", "tree/share/pealwire/Ding.WAV"},
         {"/DING", "1"},
         "tree/share/pealwire/Ding.WAV",
         true},
        {{"tree/bin/Ding.WAV"}, {"1"}, "tree/bin/Ding.WAV", true},
        // Several that differ from the name: the same one whatever the folder's order.
        {{"tree/bin/DING.WAV", "tree/bin/Ding.wav", "tree/bin/dinG.wav"},
         {"1"},
         "tree/bin/DING.WAV",
         true},
        // A folder is not a sound.
        {{"tree/bin/TAP.WAV/x", "user/tap.wav"}, {"/TAP", "1"}, "user/tap.wav", true},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& f : c.files) shown += f + " ";
        SCOPED_TRACE(shown);
        if (c.needs_case && !honours_case) continue;
        fake::reset();
        fs::remove_all(root / "user");
        fs::remove_all(root / "elsewhere");
        fs::remove_all(root / "tree");
        fs::create_directories(root / "tree" / "bin");
        for (const std::string& f : c.files) add(f);

        std::vector<std::string> args = c.args;
        args.push_back("/DEBUG");
        int status = -1;
        std::string err;
        const std::string out = run(args, &status, &err);
        const std::string first_line = out.substr(0, out.find('\n'));
        if (c.found == nullptr) {
            EXPECT_EQ(status, 2);
            EXPECT_EQ(out, "DEBUG: Bell WAV file is [" + native("tree/bin/ding.wav") +
                               "]\nError: Can't find audio file " + native("tree/bin/ding.wav") +
                               "\n");
            // /DEBUG says where it looked.
            EXPECT_EQ(err, "DEBUG: No sound file at " + native("tree/bin/ding.wav") +
                               "\nDEBUG: No sound file at " + native("user/ding.wav") +
                               "\nDEBUG: No sound file at " +
                               native("tree/share/pealwire/ding.wav") + "\n");
            EXPECT_TRUE(fake::strikes().empty());
            continue;
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(first_line, "DEBUG: Bell WAV file is [" + native(c.found) + "]");
        ASSERT_EQ(fake::strikes().size(), 1u);
        EXPECT_EQ(fake::strikes()[0].path, native(c.found));
    }
}

// A box's lines ring the line bells, each found where the sounds are, unless a sound switch chose
// one sound; a line's own recording is found the same way, or taken as given where it names a
// folder, and one not found ends the box before it starts. The box makes ready every sound it
// may ring, which shows what it found (with no broker here it ends at once).
TEST_F(SoundLookup, TheSoundsOfABoxsLines) {
    const std::vector<std::string> bells = {"tree/bin/ding.wav", "tree/bin/line1.wav",
                                            "user/line2.wav", "tree/share/pealwire/line4.wav"};
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> args;
        std::vector<std::string> prepared;  // every sound made ready, in order
        std::string error;                  // the box's own error, or ""
    } const cases[] = {
        {"the line bells where each is found; line3.wav is missing",
         bells,
         {"/BOX:Exeter"},
         bells,
         ""},
        {"a sound switch: the one sound for every line",
         {"tree/bin/ding.wav", "tree/bin/line1.wav", "tree/bin/Tap.WAV"},
         {"/BOX:Exeter", "/TAP"},
         {"tree/bin/Tap.WAV"},
         ""},
        {"a line's own recording, found where the sounds are",
         {"tree/bin/ding.wav", "user/cowley.wav"},
         {"/BOX:Exeter", "/BELL:Cowley=cowley.wav"},
         {"tree/bin/ding.wav", "user/cowley.wav"},
         ""},
        {"a line's own recording by its path",
         {"tree/bin/ding.wav", "elsewhere/mine.wav"},
         {"/BOX:Exeter", "/BELL:Cowley=" + native("elsewhere/mine.wav")},
         {"tree/bin/ding.wav", "elsewhere/mine.wav"},
         ""},
        {"a line's own recording not found",
         {"tree/bin/ding.wav", "user/line1.wav"},
         {"/BOX:Exeter", "/BELL:Crediton=line1.wav", "/BELL:Cowley=cowley.wav"},
         {},
         "Error: Can't find audio file " + native("tree/bin/cowley.wav") +
             ", which /BELL: names for the line from Cowley\n"},
        {"a path to a recording not there",
         {"tree/bin/ding.wav", "user/mine.wav"},
         {"/BOX:Exeter", "/BELL:Cowley=" + native("elsewhere/mine.wav")},
         {},
         "Error: Can't find audio file " + native("elsewhere/mine.wav") +
             ", which /BELL: names for the line from Cowley\n"},
        {"a bad /BELL:",
         {"tree/bin/ding.wav"},
         {"/BOX:Exeter", "/BELL:Cowley"},
         {},
         "Error: /BELL: needs a box name, = and a sound file, as in /BELL:Cowley=cowley.wav\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        for (const char* folder : {"user", "elsewhere", "tree"}) fs::remove_all(root / folder);
        fs::create_directories(root / "tree" / "bin");
        for (const std::string& f : c.files) add(f);
        int status = -1;
        std::string err;
        run(c.args, &status, &err);
        EXPECT_EQ(status, 2);
        std::vector<std::string> expected;
        for (const std::string& f : c.prepared) expected.push_back(native(f));
        EXPECT_EQ(fake::device().prepared(), expected);
        if (!c.error.empty()) {
            EXPECT_EQ(err, c.error);
        } else {
            EXPECT_EQ(err.find("/BELL:"), std::string::npos) << err;
        }
    }
}

// Without a user folder the shared folder is next; the missing-file error names the first place.
TEST_F(SoundLookup, WithoutAUserFolderTheOthersServe) {
    fake::set_user_folder("");
    add("tree/share/pealwire/ding.wav");
    int status = -1;
    run({"1"}, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(fake::strikes().size(), 1u);
    EXPECT_EQ(fake::strikes()[0].path, native("tree/share/pealwire/ding.wav"));

    fake::reset();
    fs::remove_all(root / "tree" / "share");
    const std::string out = run({"1"}, &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, "Error: Can't find audio file " + native("tree/bin/ding.wav") + "\n");
}

}  // namespace
