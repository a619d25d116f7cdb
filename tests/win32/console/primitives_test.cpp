// The console primitives on a real console: geometry, cursor, filling, clearing, attributes
// and the direct writer.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "console/console.h"
#include "tests/win32/console/console_fixture.h"

// Drives the console calls and then reads the result back from the console through the fixture's
// info(), cells() and attribute_at(), so a wrong effect shows even where a call returns nothing.
// While a StdoutToConsole lives, descriptor 1 leads to CONOUT$, and its destructor puts the saved
// target back. The fill test needs that guard, while the tests of the direct writer go without it.
// Tests that compare text first clear the screen to a known character, which also homes the
// cursor.
StdoutToConsole::StdoutToConsole() {
    // Text still buffered belongs to the old target, so it has to leave before descriptor 1
    // changes.
    std::fflush(stdout);
    saved_ = _dup(1);
    int console = _open("CONOUT$", _O_WRONLY | _O_TEXT);
    if (console >= 0) {
        // Descriptor 1 now refers to the console by itself, so the one from _open can be closed at
        // once.
        _dup2(console, 1);
        _close(console);
    }
}

StdoutToConsole::~StdoutToConsole() {
    // Flushed while descriptor 1 is still the console; after the switch back, the buffered text
    // would land in the restored output.
    std::fflush(stdout);
    if (saved_ >= 0) {
        _dup2(saved_, 1);
        _close(saved_);
    }
}

TEST_F(ConsoleTest, OpenTakesStandardOutputAndSetsReady) {
    EXPECT_EQ(console_open(), static_cast<ConsoleHandle>(out_));
    EXPECT_TRUE(console_ready());
    EXPECT_TRUE(stdout_is_console());
}

TEST_F(ConsoleTest, GeometryIsTheVisibleWindow) {
    console_open();
    // Both window edges are inclusive, hence the + 1: Left 0 and Right 79 make 80 columns.
    EXPECT_EQ(window_width(), info_.srWindow.Right - info_.srWindow.Left + 1);
    EXPECT_EQ(window_height(), info_.srWindow.Bottom - info_.srWindow.Top + 1);
}

TEST_F(ConsoleTest, CursorIsOneBasedAndClampedAtTheTopLeft) {
    console_open();
    struct Case {
        int col, row;            // asked for
        int want_col, want_row;  // 1-based result
    };
    // Column and row are clamped separately: {-4, 2} becomes column 1 but keeps row 2.
    const Case cases[] = {{0, 0, 1, 1}, {1, 1, 1, 1}, {5, 3, 5, 3}, {-4, 2, 1, 2}, {12, -1, 12, 1}};
    for (const Case& c : cases) {
        move_cursor(c.col, c.row);
        EXPECT_EQ(cursor_col(), c.want_col) << c.col << "," << c.row;
        EXPECT_EQ(cursor_row(), c.want_row) << c.col << "," << c.row;
        EXPECT_EQ(info().dwCursorPosition.X, c.want_col - 1);
        EXPECT_EQ(info().dwCursorPosition.Y, c.want_row - 1);
    }
}

TEST_F(ConsoleTest, FillToEndOfLineStopsInTheLastColumn) {
    console_open();
    struct Case {
        char ch;
        int from_col;  // 1-based
        char drawn;
    };
    const Case cases[] = {{'-', 1, '-'}, {0, 1, ' '}, {'=', 10, '='}};
    for (const Case& c : cases) {
        // The '#' background tells a drawn blank from an untouched cell, which matters for
        // character 0, drawn as spaces.
        clear_screen('#', -1);
        move_cursor(c.from_col, 2);
        {
            // The inner scope ends before the cells are read, so the destructor's flush has
            // already brought the text to the screen.
            StdoutToConsole to_console;
            fill_to_eol(c.ch);
        }
        // With a width of 80 and a start at column 10, 70 cells are drawn, columns 10 to 79, and
        // column 80 keeps its '#'.
        const int count = width() - c.from_col;
        EXPECT_EQ(cells(c.from_col - 1, 1, count),
                  std::string(static_cast<size_t>(count), c.drawn));
        // One cell is left, so the cursor has not wrapped to the next row.
        EXPECT_EQ(cursor_row(), 2);
        EXPECT_EQ(cursor_col(), width());
        EXPECT_EQ(cells(width() - 1, 1, 1), "#");
    }
}

TEST_F(ConsoleTest, ClearFillsTheWholeBufferAndHomesTheCursor) {
    console_open();
    set_text_attr(0x1E);
    SafeWriteFile("some text to clear");
    const CONSOLE_SCREEN_BUFFER_INFO before = info();
    clear_screen(' ', -1);
    const int w = before.dwSize.X;
    const int h = before.dwSize.Y;
    EXPECT_EQ(cells(0, 0, w * h), std::string(static_cast<size_t>(w * h), ' '));
    EXPECT_EQ(attribute_at(w - 1, h - 1), 0x1E);  // the current attribute, kept
    EXPECT_EQ(cursor_col(), 1);
    EXPECT_EQ(cursor_row(), 1);

    // With an attribute: filled in it, then back to 7.
    clear_screen('.', 0x2F);
    EXPECT_EQ(cells(0, 0, 3), "...");
    EXPECT_EQ(attribute_at(0, 0), 0x2F);
    EXPECT_EQ(info().wAttributes, 7);
}

TEST_F(ConsoleTest, AttributesColourWhatIsWritten) {
    console_open();
    clear_screen(' ', -1);
    set_text_attr(0x9F);
    EXPECT_TRUE(SafeWriteFile("X"));
    reset_text_attr();
    EXPECT_TRUE(SafeWriteFile("y"));
    EXPECT_EQ(cells(0, 0, 2), "Xy");
    EXPECT_EQ(attribute_at(0, 0), 0x9F);
    EXPECT_EQ(attribute_at(1, 0), 7);
}

TEST_F(ConsoleTest, TextInfoDescribesTheConsole) {
    clear_screen(' ', -1);
    set_text_attr(0x1F);
    move_cursor(7, 4);
    ConsoleTextInfo record{};
    ASSERT_EQ(get_text_info(&record), 1);
    // The record is already taken, so it must still hold 0x1F after this reset.
    reset_text_attr();
    const CONSOLE_SCREEN_BUFFER_INFO now = info();
    // Positions are compared by their low byte: a window edge at 300 is expected as 44.
    EXPECT_EQ(record.window_left, now.srWindow.Left & 0xFF);
    EXPECT_EQ(record.window_top, now.srWindow.Top & 0xFF);
    EXPECT_EQ(record.window_right, now.srWindow.Right & 0xFF);
    EXPECT_EQ(record.window_bottom, now.srWindow.Bottom & 0xFF);
    EXPECT_EQ(record.attribute, 0x1F);
    EXPECT_EQ(record.reserved_zero, 0);
    EXPECT_EQ(record.reserved_ff, 255);
    EXPECT_EQ(record.window_width, window_width() & 0xFF);
    EXPECT_EQ(record.window_height, window_height() & 0xFF);
    EXPECT_EQ(record.cursor_col, 7);
    EXPECT_EQ(record.cursor_row, 4);
    EXPECT_EQ(get_text_info(nullptr), 0);
}

TEST_F(ConsoleTest, FormattedDirectWritesAreCutAtTheLimit) {
    console_open();
    // Room for the whole text without scrolling, so the cursor tells how much was written.
    const int w = info_.dwSize.X;
    // Full rows, plus spare ones for the remainder and the cursor. If the limit were 1000 and the
    // width 80, that is 12 + 3 = 15 rows, with the cursor ending at row 12, column 40, both
    // 0-based.
    const int rows = console_printf_limit / w + 3;
    if (info_.dwSize.Y < rows &&
        !SetConsoleScreenBufferSize(out_, COORD{static_cast<SHORT>(w), static_cast<SHORT>(rows)})) {
        GTEST_SKIP() << "cannot make the buffer tall enough";
    }
    clear_screen(' ', -1);
    // Longer than the limit by 100, so an uncut write would leave the cursor further on.
    const std::string text(console_printf_limit + 100, 'a');
    console_printf("%s", text.c_str());
    EXPECT_EQ(info().dwCursorPosition.Y, console_printf_limit / w);
    EXPECT_EQ(info().dwCursorPosition.X, console_printf_limit % w);
    console_printf(nullptr);  // writes nothing, fails nothing
}

TEST_F(ConsoleTest, TitleIsSetAndCut) {
    set_window_title("PEALWIRE");
    // Larger than the 256 characters expected below, so a cut title cannot be the work of this
    // buffer.
    char title[1024] = {};
    GetConsoleTitleA(title, sizeof title);
    EXPECT_STREQ(title, "PEALWIRE");
    set_window_title(std::string(300, 't').c_str());
    GetConsoleTitleA(title, sizeof title);
    EXPECT_EQ(std::string(title), std::string(256, 't'));
}
