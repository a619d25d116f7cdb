// The decoder of the bytes a VT terminal sends for a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/vt_codes.h"

namespace {

VtInput decode(const std::string& bytes, bool more_may_follow = true) {
    return decode_vt_input(reinterpret_cast<const unsigned char*>(bytes.data()),
                           static_cast<int>(bytes.size()), more_may_follow);
}

std::vector<int> codes_of(const VtInput& in) {
    return std::vector<int>(in.codes, in.codes + in.count);
}

TEST(KeysDecode, KeysToConsoleCodes) {
    struct Case {
        const char* bytes;
        std::vector<int> codes;
    } cases[] = {
        // Character keys; Enter as the terminal sends it without input translation.
        {"a", {'a'}},
        {"\r", {13}},
        {"\x7f", {8}},  // Backspace, as most terminals send it
        {"\b", {8}},
        {"\t", {9}},
        {"", {0, 3}},  // Ctrl+@ sends a zero byte (written "" here)
        // The navigation block, in each common form.
        {"\x1b[H", {224, 71}},
        {"\x1b[1~", {224, 71}},
        {"\x1b[7~", {224, 71}},
        {"\x1bOH", {224, 71}},
        {"\x1b[A", {224, 72}},
        {"\x1bOA", {224, 72}},
        {"\x1b[5~", {224, 73}},
        {"\x1b[D", {224, 75}},
        {"\x1b[C", {224, 77}},
        {"\x1b[F", {224, 79}},
        {"\x1b[4~", {224, 79}},
        {"\x1b[8~", {224, 79}},
        {"\x1bOF", {224, 79}},
        {"\x1b[B", {224, 80}},
        {"\x1b[6~", {224, 81}},
        {"\x1b[2~", {224, 82}},
        {"\x1b[3~", {224, 83}},
        // Shift gives the plain codes; Ctrl its own; Alt the prefix 0.
        {"\x1b[1;2A", {224, 72}},
        {"\x1b[6$", {224, 81}},
        {"\x1b[1;5H", {224, 119}},
        {"\x1b[1;5A", {224, 141}},
        {"\x1b[5;5~", {224, 134}},
        {"\x1b[5^", {224, 134}},
        {"\x1b[1;5F", {224, 117}},
        {"\x1b[1;5B", {224, 145}},
        {"\x1bOb", {224, 145}},
        {"\x1b[6;5~", {224, 118}},
        {"\x1b[1;3A", {0, 152}},
        {"\x1b[6;3~", {0, 161}},
        {"\x1b[1;5D", {224, 115}},
        {"\x1b[1;5C", {224, 116}},
        {"\x1b[2;5~", {224, 146}},
        {"\x1b[3;5~", {224, 147}},
        {"\x1b[3@", {224, 147}},  // rxvt: Ctrl and Shift, Ctrl's code
        {"\x1bOd", {224, 115}},   // rxvt: Ctrl with an arrow
        {"\x1b[a", {224, 72}},    // rxvt: Shift with an arrow
        {"\x1b[1;3H", {0, 151}},
        {"\x1b[3;3~", {0, 163}},
        {"\x1b[1;7A", {0, 152}},  // Alt over Ctrl
        // Function keys.
        {"\x1bOP", {0, 59}},
        {"\x1b[11~", {0, 59}},
        {"\x1b[[A", {0, 59}},
        {"\x1bOQ", {0, 60}},
        {"\x1bOR", {0, 61}},
        {"\x1b[[E", {0, 63}},
        {"\x1b[15~", {0, 63}},
        {"\x1b[17~", {0, 64}},
        {"\x1b[21~", {0, 68}},
        {"\x1b[1;2P", {0, 84}},
        {"\x1b[15;5~", {0, 98}},
        {"\x1b[11^", {0, 94}},
        {"\x1b[1;6P", {0, 94}},  // Ctrl over Shift
        {"\x1b[1;3P", {0, 104}},
        {"\x1b[21;3~", {0, 113}},
        {"\x1b[23~", {224, 133}},
        {"\x1b[24~", {224, 134}},
        {"\x1b[24;2~", {224, 136}},
        {"\x1b[23;5~", {224, 137}},
        {"\x1b[24;3~", {224, 140}},
        // Alt with a character; Shift+Tab; the keypad in application mode.
        {"\x1bx", {0, 45}},
        {"\x1bQ", {0, 16}},
        {"\x1b"
         "1",
         {0, 120}},
        {"\x1b\x7f", {0, 14}},  // Alt+Backspace
        {"\x1b\r", {0, 28}},    // Alt+Enter
        {"\x1b[Z", {0, 15}},
        {"\x1bOM", {13}},
        {"\x1bOp", {'0'}},
    };
    for (const Case& c : cases) {
        const std::string bytes = c.bytes[0] ? c.bytes : std::string(1, '\0');
        const VtInput in = decode(bytes);
        SCOPED_TRACE(::testing::PrintToString(bytes));
        ASSERT_EQ(in.kind, VtInputKind::key);
        EXPECT_EQ(in.length, static_cast<int>(bytes.size()));
        EXPECT_EQ(codes_of(in), c.codes);
    }
}

TEST(KeysDecode, EveryPrefixOfASequenceWaitsForTheRest) {
    // A sequence split across reads: each part so far is incomplete, the whole is the key.
    for (const std::string whole : {"\x1b[6~", "\x1b[1;5A", "\x1bOP", "\x1b[[A", "\x1b[24;2~"}) {
        for (std::size_t n = 1; n < whole.size(); ++n) {
            EXPECT_EQ(decode(whole.substr(0, n)).kind, VtInputKind::incomplete)
                << ::testing::PrintToString(whole.substr(0, n));
        }
        EXPECT_EQ(decode(whole).kind, VtInputKind::key);
    }
}

TEST(KeysDecode, AnUnfinishedSequenceIsEscOnceTheWaitIsOver) {
    // A lone Esc, or the start of a sequence whose rest never came: Esc, then the other bytes
    // as the keys they are.
    for (const char* bytes : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[["}) {
        const VtInput in = decode(bytes, false);
        ASSERT_EQ(in.kind, VtInputKind::key) << ::testing::PrintToString(bytes);
        EXPECT_EQ(in.length, 1);
        EXPECT_EQ(codes_of(in), std::vector<int>{27});
    }
}

TEST(KeysDecode, OnlyTheFirstKeyIsTaken) {
    struct Case {
        const char* bytes;
        int length;
        std::vector<int> codes;
    } cases[] = {
        {"\x1b[6~\x1b[5~", 4, {224, 81}},
        {"ab", 1, {'a'}},
        {"\x1b\x1b[A", 1, {27}},  // Esc, then Up
        {"\x1b[Ax", 3, {224, 72}},
    };
    for (const Case& c : cases) {
        const VtInput in = decode(c.bytes);
        ASSERT_EQ(in.kind, VtInputKind::key) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(in.length, c.length);
        EXPECT_EQ(codes_of(in), c.codes);
    }
}

// Esc before a key with no Alt code, and each character of UTF-8 text, make one key; never Esc.
TEST(KeysDecode, CharactersAndAltWithoutACode) {
    struct Case {
        const char* bytes;
        int length;
        std::vector<int> codes;
        bool more_may_follow;
    } cases[] = {
        {"\x1b!", 2, {'!'}, true},
        {"\x1b.", 2, {'.'}, true},
        {"\x1b ", 2, {' '}, true},
        {"\x1b~", 2, {'~'}, true},
        {"\x1b\\", 2, {'\\'}, true},
        // Characters beyond ASCII give their code point; U+00E0, whose code is the navigation
        // prefix, comes with the second code 0.
        {"\xc3\xa9", 2, {0xe9}, true},
        {"\xc3\xa9x", 2, {0xe9}, true},
        {"\xc3\xa0", 2, {224, 0}, true},
        {"\xe2\x82\xac", 3, {0x20ac}, true},
        {"\xe0\xa4\x85", 3, {0x905}, true},
        {"\xf0\x9f\x94\x94", 4, {0x1f514}, true},
        {"\x1b\xc3\xa9", 3, {0xe9}, true},
        // Bytes that start no well-formed character are keys one by one, as on a terminal of
        // 8-bit text: a lone lead byte, a stray continuation, overlong forms, surrogates.
        {"\xe9x", 1, {0xe9}, true},
        {"\xe9", 1, {0xe9}, false},
        {"\xe0", 1, {224, 0}, false},
        {"\xe2\x82", 1, {0xe2}, false},
        {"\xa9", 1, {0xa9}, true},
        {"\xc0\xaf", 1, {0xc0}, true},
        {"\xe0\x80\xaf", 1, {224, 0}, true},
        {"\xed\xa0\x80", 1, {0xed}, true},
        {"\xf4\x90\x80\x80", 1, {0xf4}, true},
        {"\xff", 1, {0xff}, true},
        {"\x1b\xe9x", 2, {0xe9}, true},
        // An OSC string the wait ended before its end: Alt with "]", not Esc.
        {"\x1b]11;rgb:0", 2, {']'}, false},
    };
    for (const Case& c : cases) {
        const VtInput in = decode(c.bytes, c.more_may_follow);
        SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
        ASSERT_EQ(in.kind, VtInputKind::key);
        EXPECT_EQ(in.length, c.length);
        EXPECT_EQ(codes_of(in), c.codes);
    }
    // A character split across reads waits for the rest.
    for (const char* part : {"\xc3", "\xe2\x82", "\xf0\x9f\x94", "\x1b\xc3", "\x1b]0;x"}) {
        EXPECT_EQ(decode(part).kind, VtInputKind::incomplete) << ::testing::PrintToString(part);
    }
}

TEST(KeysDecode, CursorReportsAndSequencesThatAreNoKeys) {
    VtInput report = decode("\x1b[24;80R");
    ASSERT_EQ(report.kind, VtInputKind::cursor_report);
    EXPECT_EQ(report.length, 8);
    EXPECT_EQ(report.row, 24);
    EXPECT_EQ(report.col, 80);

    struct Case {
        const char* bytes;
        int length;
    } ignored[] = {
        {"\x1b[200~", 6},     // start of a bracketed paste
        {"\x1b[?1;2c", 7},    // device attributes
        {"\x1b[I", 3},        // focus in
        {"\x1b[1 q", 5},      // intermediate byte
        {"\x1b[99~", 5},      // a key number nobody sends
        {"\x1b[1\x1b[A", 3},  // cut short by another sequence: the part before it goes
        // Strings a terminal answers with, ended by BEL or by Esc \.
        {"\x1b]11;rgb:0000/0000/0000\x07", 24},
        {"\x1b]11;rgb:0000/0000/0000\x1b\\", 25},
        {"\x1b]0;title\x07x", 10},
        {"\x1b_Gi=1;OK\x1b\\", 11},
        {"\x1b^pm\x07", 5},
        {"\x1b]0;cut\x1b[A", 7},
    };
    for (const Case& c : ignored) {
        const VtInput in = decode(c.bytes);
        EXPECT_EQ(in.kind, VtInputKind::ignored) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(in.length, c.length) << ::testing::PrintToString(c.bytes);
    }

    // A runaway sequence is dropped rather than waited for forever.
    const VtInput runaway = decode("\x1b[" + std::string(40, '1'));
    EXPECT_EQ(runaway.kind, VtInputKind::ignored);
    EXPECT_GT(runaway.length, 0);
}

}  // namespace
