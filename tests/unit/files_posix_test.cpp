// File lookups that only POSIX names allow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "util/text.h"

TEST(FileExistsPosix, ALiteralNameWithPatternCharactersIsFound) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "pealwire-[odd]*dir";
    std::filesystem::create_directories(dir);
    std::ofstream((dir / "ding.wav").string()).put('x');
    EXPECT_EQ(file_exists((dir / "ding.wav").string().c_str()), 1);
    EXPECT_EQ(file_exists((dir / "Tap.WAV").string().c_str()), 0);
    std::filesystem::remove_all(dir);
}
