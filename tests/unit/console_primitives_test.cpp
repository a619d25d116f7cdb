// The console primitives' rules as the fake console keeps them (the fake stands in for the
// terminal in every pager test, so it must count and fall back as the real consoles do), and
// the caption of a failure report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fakes.h"
#include "util/error_report.h"

namespace {

// Checks the console primitives by driving them against an 80 by 25 fake and reading back its
// rows, cursor, attributes, piped output and failure reports. Each test starts with no console
// handle taken, and much of what the primitives answer depends on that: console_open, setting an
// attribute or taking a snapshot changes the state. So tests of cursor movement open the console
// first, while tests of the fallbacks must not.
class ConsolePrimitives : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        fake_console::reset(80, 25);
    }
};

TEST_F(ConsolePrimitives, QueriesFallBackUntilAHandleIsTaken) {
    // A height of 24 and a cursor at 0 can only be fallbacks, since the fake has 25 rows and its
    // columns and rows count from 1.
    EXPECT_EQ(window_width(), 80);
    EXPECT_EQ(window_height(), 24);
    EXPECT_EQ(cursor_col(), 0);
    EXPECT_EQ(cursor_row(), 0);

    // Setting an attribute takes the handle but does not make the console ready.
    reset_text_attr();
    EXPECT_EQ(window_height(), 25);
    EXPECT_EQ(cursor_col(), 1);
    EXPECT_FALSE(console_ready());
    EXPECT_NE(console_open(), nullptr);
    EXPECT_TRUE(console_ready());
}

TEST_F(ConsolePrimitives, MoveCursorIsOneBasedAndRaisesZeroToOne) {
    console_open();
    for (int at : {0, 1}) {
        // Moving away first makes the check mean something: a move that was ignored would leave
        // the cursor at 10, 10.
        move_cursor(10, 10);
        move_cursor(at, at);
        EXPECT_EQ(cursor_col(), 1);
        EXPECT_EQ(cursor_row(), 1);
    }
    move_cursor(80, 25);
    EXPECT_EQ(cursor_col(), 80);
    EXPECT_EQ(cursor_row(), 25);
}

TEST_F(ConsolePrimitives, FillToEolStopsInTheLastColumn) {
    console_open();
    // The fill ends in column 79, so copies is 80 - from_col: from column 25, 55 copies cover
    // columns 25 to 79 and column 80 stays blank. A character of 0 is drawn as a space.
    struct Case {
        int from_col;
        char ch;
        int copies;
    } cases[] = {{1, ' ', 79}, {1, 0, 79}, {25, '-', 55}, {79, 'x', 1}, {80, 'x', 0}};
    for (const Case& c : cases) {
        fake_console::reset(80, 25);
        console_open();
        move_cursor(c.from_col, 3);
        fill_to_eol(c.ch);
        const char shown = c.ch ? c.ch : ' ';
        EXPECT_EQ(fake_console::row(3),
                  std::string(static_cast<size_t>(c.from_col - 1), ' ') +
                      std::string(static_cast<size_t>(c.copies), shown) +
                      std::string(static_cast<size_t>(80 - c.from_col + 1 - c.copies), ' '));
        EXPECT_EQ(fake_console::row_of_cursor(), 3) << "never wraps";
        EXPECT_EQ(fake_console::col(), c.copies ? 80 : c.from_col);
    }
}

TEST_F(ConsolePrimitives, WithoutAConsoleFillToEolWrites79) {
    // With false there is no console, and what is written is collected as piped output instead.
    fake_console::reset(80, 25, false);
    fill_to_eol(' ');
    stdout_flush();
    EXPECT_EQ(fake_console::piped_output(), std::string(79, ' '));
}

TEST_F(ConsolePrimitives, TheScreenWrapsAndScrollsAsTheWin32ConsoleDoes) {
    console_open();
    console_printf("%s", std::string(80, 'a').c_str());
    EXPECT_EQ(fake_console::col(), 1) << "a character in the last column moves to the next row";
    EXPECT_EQ(fake_console::row_of_cursor(), 2);
    move_cursor(1, 25);
    // The line end on the bottom row scrolls everything up by one, so "last" moves from row 25 to
    // row 24.
    console_printf("last\r\n");
    EXPECT_EQ(fake_console::row_of_cursor(), 25);
    EXPECT_EQ(fake_console::row_trimmed(24), "last");
    EXPECT_EQ(fake_console::row_trimmed(1), "") << "the row of a's scrolled away";
    // Standard output is in text mode.
    stdout_printf("x\ny");
    // The lone \n also returned to column 1; otherwise "y" would stand in column 2 of the bottom
    // row.
    EXPECT_EQ(fake_console::row_trimmed(24), "x");
    EXPECT_EQ(fake_console::row_trimmed(25), "y");
}

TEST_F(ConsolePrimitives, ConsolePrintfCutsAt10204Characters) {
    fake_console::reset(80, 25, false);
    console_printf("%s", std::string(20000, 'z').c_str());
    EXPECT_EQ(fake_console::piped_output(), std::string(10204, 'z'));
    // A null format adds nothing, so the size stays at the 10204 of the call before.
    console_printf(nullptr);
    EXPECT_EQ(fake_console::piped_output().size(), 10204u);
}

TEST_F(ConsolePrimitives, TextInfoSnapshot) {
    EXPECT_EQ(get_text_info(nullptr), 0);
    ConsoleTextInfo info{};
    ASSERT_EQ(get_text_info(&info), 1);
    EXPECT_TRUE(console_ready()) << "taking a snapshot opens the console";
    set_text_attr(0x1E);
    move_cursor(7, 4);
    ASSERT_EQ(get_text_info(&info), 1);
    // The window's corners count from 0 (79 and 24 for 80 by 25), the cursor from 1, as given to
    // move_cursor.
    const ConsoleTextInfo expected{0, 0, 79, 24, 0x1E, 0, 255, 25, 80, 7, 4};
    EXPECT_EQ(0, std::memcmp(&info, &expected, sizeof info));
}

TEST_F(ConsolePrimitives, ClearScreenFillsInTheAttributeAndResets) {
    clear_screen(' ', 0x17);  // the first set_text_attr takes the handle
    EXPECT_EQ(fake_console::attr_at(1, 1), 0x17);
    EXPECT_EQ(fake_console::attr_at(80, 25), 0x17);
    EXPECT_EQ(fake_console::col(), 1);
    ConsoleTextInfo info{};
    get_text_info(&info);
    EXPECT_EQ(info.attribute, 7);

    // Without a handle nothing is filled and the cursor stays.
    fake_console::reset(80, 25);
    stdout_printf("abc");
    // An attribute of -1 sets none, so no handle is taken here, unlike in the first call above.
    clear_screen(' ', -1);
    EXPECT_EQ(fake_console::row_trimmed(1), "abc");
}

TEST_F(ConsolePrimitives, AFailedDirectWriteIsReported) {
    fake_console::make_handle_invalid();
    EXPECT_EQ(console_open(), nullptr);
    EXPECT_FALSE(console_ready());
    EXPECT_FALSE(SafeWriteFile("text"));
    ASSERT_EQ(fake_console::reports().size(), 1u);
    // The last number is the Win32 error code, 6 for an invalid handle.
    EXPECT_EQ(fake_console::reports()[0], "SafeWriteFile:Error:2:GetLastError:6");
    EXPECT_FALSE(SafeWriteFile(nullptr));
}

TEST(ErrorCaption, IsCutAt256Characters) {
    // One character more than the limit, for the terminating null.
    char caption[error_caption_limit + 1];
    format_error_caption(caption, "SafeWriteFile:Error:2", 6);
    EXPECT_STREQ(caption, "SafeWriteFile:Error:2:GetLastError:6");
    // The long text alone fills the caption, so the error number after it is cut off entirely.
    format_error_caption(caption, std::string(300, 'c').c_str(), 6);
    EXPECT_EQ(std::string(caption), std::string(256, 'c'));
}

}  // namespace
