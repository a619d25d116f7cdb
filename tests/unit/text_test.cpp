// Text and path utilities.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "util/platform_files.h"
#include "util/text.h"

namespace {

// Checks the text and path helpers with small inputs and expected results, most of them in tables
// that name the input when a case fails. The split helper turns the array that split_tokens
// allocates into a vector and frees it, so the token cases compare plain values. Null and empty
// inputs stand beside the ordinary ones because the helpers promise a defined result for them. The
// file cases share a fixture that makes a folder before each test and removes it afterwards.
std::vector<std::string> split(const char* text, const char* separators = "- ,./") {
    char** tokens = nullptr;
    int count = split_tokens(text, &tokens, separators);
    // Without tokens the array stays null and count is 0, which is an empty range and gives an
    // empty vector. The strings are copied here, so the array can be freed next.
    std::vector<std::string> result(tokens, tokens + count);
    free_string_array(tokens, count);
    return result;
}

TEST(SplitTokens, CutsAtAnySeparatorWithoutEmptyTokens) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split("7 5 5"), (V{"7", "5", "5"}));
    EXPECT_EQ(split("--3,,1"), (V{"3", "1"}));
    EXPECT_EQ(split("1,1.3/2"), (V{"1", "1", "3", "2"}));
    EXPECT_EQ(split(" 2 "), (V{"2"}));
    EXPECT_EQ(split("- ,./"), V{});
    EXPECT_EQ(split(""), V{});
    EXPECT_EQ(split(nullptr), V{});
}

TEST(SplitTokens, NothingIsAllocatedWithoutTokens) {
    char** tokens = nullptr;
    EXPECT_EQ(split_tokens("..", &tokens, "."), 0);
    EXPECT_EQ(tokens, nullptr);
}

// Conversion starts at the first digit, sign or point and stops at the first character that
// doesn't fit. So x3 gives 3, while .5 starts at the point and --7 at the first dash, and both
// find no digit there and give 0.
TEST(TokenToInt, ConvertsFromTheFirstNumberCharacter) {
    struct Case {
        const char* token;
        std::int32_t value;
    } cases[] = {
        {"12", 12},
        {"+5", 5},
        {"x3", 3},
        {"3x", 3},
        {".5", 0},
        {"abc", 0},
        {"", 0},
        {"-7", -7},
        {"--7", 0},
        {"2147483647", 2147483647},
        {"2147483648", INT32_MIN},             // wraps, never clamps
        {"4294967299", 3},                     // 2^32 + 3
        {"-4294967297", -1},                   // -(2^32 + 1)
        {"99999999999999999999", 1661992959},  // 10^20 mod 2^32, read as signed
    };
    // The twenty nines are 10^20 - 1: 10^20 leaves 1661992960 modulo 2^32, and one less is the
    // value expected. It is below 2^31, so it stays positive.
    for (const Case& c : cases) EXPECT_EQ(token_to_int(c.token), c.value) << c.token;
    EXPECT_EQ(token_to_int(nullptr), 0);
}

TEST(BoundedCopy, RespectsTheBoundAndNulls) {
    // The z's make a missing terminator visible: abc would run on into them.
    char buf[16] = "zzzzzzzzzzzzzzz";
    EXPECT_STREQ(copy_bounded(buf, "abcdef", 3), "abc");
    EXPECT_STREQ(copy_bounded(buf, "ab", 10), "ab");
    // A null source changes nothing, so this still sees the ab of the call before; the order of
    // these lines matters.
    EXPECT_STREQ(copy_bounded(buf, nullptr, 3), "ab");
    EXPECT_EQ(copy_bounded(nullptr, "x", 3), nullptr);

    char dst[16] = "ab";
    // The bound counts the characters added, not the total length: ab plus two of xyz makes four.
    append_bounded(dst, "xyz", 2);
    EXPECT_STREQ(dst, "abxy");
    append_bounded(dst, nullptr, 2);
    EXPECT_STREQ(dst, "abxy");
    append_bounded(dst, "", 2);
    EXPECT_STREQ(dst, "abxy");
}

// Counting from 1 leaves 0 free for not found, which also covers null, an empty string and a
// search for the terminator. In a\b\c the backslashes are at 2 and 4, so the last one is 4.
TEST(CharSearch, PositionsAreOneBased) {
    EXPECT_EQ(char_pos("abc", 'c'), 3);
    EXPECT_EQ(char_pos("abca", 'a'), 1);
    EXPECT_EQ(char_pos("abc", 'z'), 0);
    EXPECT_EQ(char_pos("abc", '\0'), 0);
    EXPECT_EQ(char_pos("", 'a'), 0);
    EXPECT_EQ(char_pos(nullptr, 'a'), 0);
    EXPECT_EQ(char_pos_last("a\\b\\c", '\\'), 4);
    EXPECT_EQ(char_pos_last("abc", 'z'), 0);
    EXPECT_EQ(char_pos_last("abc", 'a'), 1);
    EXPECT_EQ(char_pos_last("", 'a'), 0);
    EXPECT_EQ(char_pos_last(nullptr, 'a'), 0);
}

TEST(TrimRightChar, RemovesOnlyTrailingRuns) {
    char a[] = "a//b//";
    EXPECT_STREQ(trim_right_char(a, '/'), "a//b");
    char b[] = "///";
    EXPECT_STREQ(trim_right_char(b, '/'), "");
    EXPECT_EQ(trim_right_char(nullptr, '/'), nullptr);
}

TEST(AllocStringArray, EmptySlotsOrNothing) {
    char** array = nullptr;
    ASSERT_NE(alloc_string_array(&array, 3), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(array[i], nullptr);
    free_string_array(array, 3);

    // A pointer that isn't null tells being left alone from being cleared: with a count of zero or
    // less the call hands back what it was given.
    char* marker[1] = {};
    char** untouched = marker;
    EXPECT_EQ(alloc_string_array(&untouched, 0), marker);
    EXPECT_EQ(alloc_string_array(&untouched, -1), marker);
}

TEST(PathDirectory, Examples) {
    struct Case {
        const char* path;
        const char* directory;
    } cases[] = {
        {"C:\\Tools\\bells.exe", "C:\\Tools"},
        {"C:\\bells.exe", "C:\\"},
        {"\\bells.exe", "\\"},
        {"bells.exe", ""},
        {"C:bells.exe", "C:bells.exe"},
        {"a\\b\\", "a\\b"},
        {"a\\b/c", "a"},
        {"a/b\\c", "a/b"},
        {"C:/x", "C:/"},
        {"/usr/local/bin/pealwire", "/usr/local/bin"},
        {"/pealwire", "/"},
        {"a//b//c", "a//b"},
        {".", "."},
        {"..", ".."},
        {"", ""},
    };
    for (const Case& c : cases) {
        char dst[261];
        EXPECT_STREQ(path_directory(c.path, dst, 260), c.directory) << c.path;
    }
    char dst[261] = "junk";
    EXPECT_STREQ(path_directory(nullptr, dst, 260), "");
}

TEST(PathDirectory, RefusesAPathAsLongAsTheBound) {
    // Room for the bound of 10 and a terminator. The first path has 10 characters and is refused
    // with an empty result; the second has 9 and is cut as usual.
    char dst[11];
    EXPECT_STREQ(path_directory("/abc/defgh", dst, 10), "");
    EXPECT_STREQ(path_directory("/abc/defg", dst, 10), "/abc");
}

TEST(PathDirectory, OneArgumentFormTakesTheLongestPath) {
    // One slash, limit - 3 letters and the two characters of /b add up to the limit exactly;
    // cutting /b leaves limit - 2.
    std::string longest = "/" + std::string(static_cast<size_t>(path_limit()) - 3, 'a') + "/b";
    ASSERT_EQ(static_cast<int>(longest.size()), path_limit());
    EXPECT_EQ(std::string(path_directory(longest.c_str())), longest.substr(0, longest.size() - 2));
}

TEST(PathDirectory, OneArgumentFormUsesOneBuffer) {
    char* first = path_directory("/a/b");
    EXPECT_STREQ(first, "/a");
    // This call overwrites the text behind first, which is why first is checked before it.
    char* second = path_directory("/c/d/e");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "/c/d");
}

// Either kind of separator at the end is enough, so /usr/ gets no backslash. C: and the empty path
// stay as they are, since a separator would make each of them name a root.
TEST(EnsureTrailingSep, AddsOnlyWhereMissing) {
    struct Case {
        const char* path;
        const char* result;
    } cases[] = {
        {"C:", "C:"},
        {"C:\\Tools", "C:\\Tools\\"},
        {"C:\\Tools\\", "C:\\Tools\\"},
        {"/usr/", "/usr/"},
        {"", ""},
        {"a", "a\\"},
    };
    for (const Case& c : cases) {
        char buf[32];
        std::strcpy(buf, c.path);
        EXPECT_STREQ(ensure_trailing_sep(buf, '\\'), c.result) << c.path;
    }
    EXPECT_EQ(ensure_trailing_sep(nullptr, '\\'), nullptr);
}

// Real files in a temporary folder.
class FileExists : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("pealwire-files-" + std::to_string(std::rand()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string touch(const std::string& name) {
        std::string path = (dir / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path).put('x');
        return path;
    }
    std::string path_of(const std::string& name) { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(FileExists, FindsFilesAndHonoursWildcards) {
    std::string bell = touch("ding.wav");
    EXPECT_EQ(file_exists(bell.c_str()), 1);
    EXPECT_EQ(file_exists(path_of("Tap.WAV").c_str()), 0);
    // A pattern is found when a file in the folder matches it: here the star covers ding, and
    // below the question mark covers the i.
    EXPECT_EQ(file_exists(path_of("*.wav").c_str()), 1);
    EXPECT_EQ(file_exists(path_of("d?ng.wav").c_str()), 1);
    EXPECT_EQ(file_exists(path_of("*.mp3").c_str()), 0);
    EXPECT_EQ(file_exists(""), 0);
    EXPECT_EQ(file_exists(nullptr), 0);
}

TEST(PathLimit, CoversTheUsualPlatformLimit) {
    EXPECT_GE(path_limit(), 259);
}

// Outside text as the program shows it: every control written one way, in a line of its own
// (a warning) the line end and the tab too, so the line stays one line.
TEST(ShownControls, OneWayEverywhere) {
    // Escapes are three octal digits for each byte, so 0x1b becomes \033. The two bytes of a UTF-8
    // control such as C2 9B are both escaped, while those of an accented letter pass through. A
    // carriage return is escaped even where line ends are kept. The explicit length keeps the
    // leading zero byte, and the split literals stop 31 from being read as more hex digits.
    const struct {
        std::string text;
        std::string in_one_line;
        std::string on_terminal;  // the line ends and tabs kept
    } cases[] = {
        {"abc", "abc", "abc"},
        {"\x1b[A", "\\033[A", "\\033[A"},
        {"a\tb\nc\r", "a\\tb\\nc\\r", "a\tb\nc\\r"},
        {std::string("\0\001\177", 3), "\\000\\001\\177", "\\000\\001\\177"},
        {"\xC2\x9B"
         "31m",
         "\\302\\233"
         "31m",
         "\\302\\233"
         "31m"},
        {"caf\xC3\xA9 C:\\bells", "caf\xC3\xA9 C:\\bells", "caf\xC3\xA9 C:\\bells"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_controls(c.text, false), c.in_one_line) << c.in_one_line;
        EXPECT_EQ(shown_controls(c.text, true), c.on_terminal) << c.in_one_line;
    }
}

}  // namespace
