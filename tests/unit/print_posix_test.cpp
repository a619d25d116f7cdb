// What a POSIX terminal is shown of text that holds control characters: each control as an
// escape, everything else as it was.
#include "util/print_posix.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Passes raw byte strings through shown_on_terminal and compares each result with the exact text
// expected. Every row is independent and no state is shared, so a new rule needs only a new row.
// Control bytes are expected as a backslash and a letter or three octal digits, while tab, newline
// and valid UTF-8 text come back untouched.
TEST(ShownOnTerminal, ControlCharactersBecomeEscapes) {
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    // Bytes outside a valid UTF-8 character are judged singly: 0x80 to 0x9F are escaped, higher
    // ones stay, so ED A0 80 keeps two bytes and ends in \200.
    const Case cases[] = {
        {"plain text", "Error: Can't find audio file /a b/ding.wav\n",
         "Error: Can't find audio file /a b/ding.wav\n"},
        {"a title sequence", "\033]2;PWNED\a2\n", "\\033]2;PWNED\\a2\n"},
        {"a clear and a colour", "\033[2J\033[31mx", "\\033[2J\\033[31mx"},
        {"the named ones", "\b\f\r\v", "\\b\\f\\r\\v"},
        {"tab and line end stay", "a\tb\n", "a\tb\n"},
        {"NUL-free lows and DEL", std::string("\001\037\177"), "\\001\\037\\177"},
        {"a backslash stays single", "C:\\bells\\ding.wav", "C:\\bells\\ding.wav"},
        {"UTF-8 stays", "caf\xC3\xA9 \xE2\x96\xA0 \xF0\x9F\x94\x94",
         "caf\xC3\xA9 \xE2\x96\xA0 \xF0\x9F\x94\x94"},
        {"C1 in UTF-8 (CSI, U+009B)",
         "\xC2\x9B"
         "31m",
         "\\302\\233"
         "31m"},
        {"a lone C1 byte",
         "\x9B"
         "2J",
         "\\2332J"},
        {"a lone byte above C1 stays", "\xE9t\xE9", "\xE9t\xE9"},
        {"a cut sequence before a control", "\xE2\x96\033", "\xE2\\226\\033"},
        {"an overlong form is no character", "\xC0\x9B", "\xC0\\233"},
        {"a surrogate is no character", "\xED\xA0\x80", "\xED\xA0\\200"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_on_terminal(c.text), c.shown) << c.what;
    }
}

}  // namespace
