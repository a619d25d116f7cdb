// The Windows file lookups and path conventions.
#include <gtest/gtest.h>

#include <string>

#include "tests/win32/child_process.h"
#include "util/platform_files.h"
#include "util/text.h"

TEST(FilesWin32, PathConventions) {
    EXPECT_EQ(path_limit(), 259);
    EXPECT_EQ(path_separator(), '\\');
}

TEST(FilesWin32, FileExistsAsTheFileSearchSeesIt) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    folder.write("ding.wav", "RIFF");
    folder.write("Tap.WAV", "RIFF");
    const std::string dir = folder.path() + "\\";
    struct Case {
        std::string name;
        bool16 expected;
    };
    const Case cases[] = {
        {dir + "ding.wav", 1},
        {dir + "DING.WAV", 1},   // names ignore letter case
        {dir + "Ding.WAV", 1},   // so /DING finds the bell file itself
        {dir + "Clack.WAV", 0},  // absent
        {dir + "*.wav", 1},      // wildcards are honoured
        {dir + "T?p.*", 1},
        {dir + "*.mp3", 0},
        {folder.path(), 1},  // a folder is found too
        {dir + "nowhere\\ding.wav", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(file_exists(c.name.c_str()), c.expected) << c.name;
    EXPECT_EQ(file_exists(nullptr), 0);
}
