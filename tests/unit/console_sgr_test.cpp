// Console text attributes as SGR sequences for a VT terminal.
#include <gtest/gtest.h>

#include <string>

#include "console/vt_codes.h"

namespace {

std::string sgr(std::uint16_t attr) {
    char out[sgr_limit + 1];
    const int length = attr_to_sgr(attr, out);
    EXPECT_EQ(length, static_cast<int>(std::string(out).size()));
    return out;
}

TEST(ConsoleSgr, AttributesToSequences) {
    struct Case {
        std::uint16_t attr;
        const char* sequence;
    } cases[] = {
        {0x07, "\x1b[0m"},  // the normal attribute is the terminal's own default colours
        {0x00, "\x1b[0;30;40m"},
        // Windows colour bits are blue 1, green 2, red 4; ANSI counts red, green, blue.
        {0x01, "\x1b[0;34;40m"},
        {0x02, "\x1b[0;32;40m"},
        {0x03, "\x1b[0;36;40m"},
        {0x04, "\x1b[0;31;40m"},
        {0x05, "\x1b[0;35;40m"},
        {0x06, "\x1b[0;33;40m"},
        {0x08, "\x1b[0;90;40m"},  // intensity: the bright colours
        {0x0F, "\x1b[0;97;40m"},
        {0x17, "\x1b[0;37;44m"},  // grey on blue is not the normal attribute
        {0x70, "\x1b[0;30;47m"},  // the End prompt
        {0x80, "\x1b[0;30;100m"},
        {0x9F, "\x1b[0;97;104m"},  // the title bar
        {0xFF, "\x1b[0;97;107m"},
        {0x4007, "\x1b[0;37;40;7m"},  // reverse video
        {0x8007, "\x1b[0;37;40;4m"},  // underscore
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sgr(c.attr), c.sequence) << std::hex << c.attr;
    }
}

TEST(ConsoleSgr, TheLongestSequenceFits) {
    EXPECT_LE(static_cast<int>(sgr(0xC0FF).size()), sgr_limit);
}

}  // namespace
