// File lookups that only POSIX names allow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "util/text.h"

// The folder name itself holds brackets and a star, so the lookup succeeds only if the folder part
// is taken literally. The process id keeps runs at the same time apart.
TEST(FileExistsPosix, ALiteralNameWithPatternCharactersIsFound) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pealwire-[odd]*dir-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the lookup.
    std::ofstream((dir / "ding.wav").string()).put('x');
    EXPECT_EQ(file_exists((dir / "ding.wav").string().c_str()), 1);
    EXPECT_EQ(file_exists((dir / "Tap.WAV").string().c_str()), 0);
    std::filesystem::remove_all(dir);
}

TEST(FileExistsPosix, OnlyTheLastPartIsAPattern) {
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("pealwire-glob-" + std::to_string(getpid()));
    // A file left by an earlier run with the same process id could turn an expected 0 into 1.
    std::filesystem::remove_all(base);
    // "bell*" and "bell?" hold no sound; "bells", which both would match, does.
    for (const char* folder : {"bell*", "bell?", "bells", "[b]"}) {
        std::filesystem::create_directories(base / folder);
    }
    std::ofstream((base / "bells" / "ding.wav").string()).put('x');
    std::ofstream((base / "bell*" / "notes.txt").string()).put('x');
    std::ofstream((base / "[b]" / "a.wav").string()).put('x');
    struct Case {
        const char* path;
        bool16 exists;
    } cases[] = {
        {"bell*/ding.wav", 0},
        {"bell?/ding.wav", 0},
        {"bell*/*.wav", 0},
        {"bell*/*.txt", 1},
        {"bell?/*", 0},
        {"bell*/notes.tx?", 1},
        {"bells/d?ng.*", 1},
        {"*/ding.wav", 0},
        {"[b]/?.wav", 1},
        // Brackets are no wildcard in the last part either.
        {"[b]/[a].wav", 0},
        {"[b]/[a]*", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_exists((base / c.path).string().c_str()), c.exists) << c.path;
    }
    std::filesystem::remove_all(base);
}
