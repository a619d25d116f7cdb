// What /DEBUG says of a place where the sound could not even be looked for, on POSIX: the
// system's reason (a loop of links, a path through a file, a folder that cannot be searched)
// instead of "No sound file".
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/driver.h"
#include "tests/fakes/fakes.h"

namespace {

namespace fs = std::filesystem;

TEST(SoundLookupPosix, APlaceThatCannotBeSearchedSaysWhy) {
    // The random suffix keeps runs going on side by side out of each other's folders; nothing
    // exists here until a case creates its tree.
    const fs::path root = fs::temp_directory_path() /
                          ("pealwire-lookup-posix-" + std::to_string(std::random_device{}()));
    struct Case {
        const char* what;
        void (*make)(const fs::path& root);
        // Compared word for word with the system's own error text, so a platform that words it
        // differently fails the case.
        const char* reason;  // of the user's folder's place
        bool needs_permissions;
    };
    const Case cases[] = {
        {"a loop of links",
         [](const fs::path& r) {
             // The link names itself as its target, so following it never reaches a file.
             fs::create_symlink(r / "user" / "ding.wav", r / "user" / "ding.wav");
         },
         "Too many levels of symbolic links", false},
        {"a file where the folder should be",
         [](const fs::path& r) {
             // This remove takes only an empty folder, which "user" still is here; the file put in
             // its place makes user/ding.wav a path through a file.
             fs::remove(r / "user");
             std::ofstream((r / "user").string()).put('x');
         },
         "Not a directory", false},
        {"a folder that cannot be searched",
         [](const fs::path& r) { chmod((r / "user").c_str(), 0600); }, "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Permissions do not hold for the super-user.
        if (c.needs_permissions && geteuid() == 0) continue;
        fs::create_directories(root / "tree" / "bin");
        fs::create_directories(root / "user");
        // Runs after "user" exists, since each maker spoils that folder; mode 0600, for one, drops
        // the search bit, so names inside can't be reached.
        c.make(root);
        fake::reset();
        fake::set_module_path((root / "tree" / "bin" / "pealwire").string());
        fake::set_user_folder((root / "user").string());

        std::string args[] = {"pealwire", "/DEBUG", "1"};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int status = -1;
        // The driver may end by returning or through the fake's exit, which throws; either way the
        // status is kept and the captures below are still collected.
        try {
            status = pealwire_main(3, argv);
        } catch (const fake::Exit& e) {
            status = e.status;
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Search permission is given back before the tree goes, and the tree goes before the next
        // case, which needs "user" to be a folder again.
        chmod((root / "user").c_str(), 0700);
        fs::remove_all(root);

        EXPECT_EQ(status, 2);
        const std::string bin = (root / "tree" / "bin" / "ding.wav").string();
        EXPECT_EQ(out, "DEBUG: Bell WAV file is [" + bin + "]\nError: Can't find audio file " +
                           bin + "\n");
        // Only the user's folder gives a reason, and the shared folder is still tried after it: a
        // failed look doesn't end the search.
        EXPECT_EQ(err, "DEBUG: No sound file at " + bin +
                           "\nDEBUG: Can't look for a sound file at " +
                           (root / "user" / "ding.wav").string() + " (" + c.reason +
                           ")\nDEBUG: No sound file at " +
                           (root / "tree" / "share" / "pealwire" / "ding.wav").string() + "\n");
    }
    // The fakes' settings outlive this test, so paths into the removed tree are replaced for
    // whichever test runs next in the process.
    fake::set_module_path("/opt/pealwire/bin/pealwire");
    fake::set_user_folder("");
    fake::reset();
}

}  // namespace
