// Control of the fake console that unit tests link in place of the terminal: an in-memory
// screen buffer with the Win32 console's rules (a character written in the last column moves
// the cursor to the start of the next row, "\r" to the start of the row, "\n" to the start of
// the next row, the buffer scrolls when the cursor passes its last row), the console state
// (output handle, console-ready flag) with the same fallbacks as the real consoles, and
// standard output in text mode. The screen buffer is as large as the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake_console {

// One write as it reached the console or the pipe.
enum class Path { stdout_print, direct };
struct Write {
    Path path;
    std::string text;
};

// A fresh console of `cols` x `rows`, blank in attribute 7, cursor top-left, no output handle
// taken, console-ready flag clear. With `is_console` false standard output is a pipe: writes
// go to piped_output(), queries fail, and standard output is buffered until flushed.
void reset(int cols, int rows, bool is_console = true);

// Makes the standard output handle the invalid handle value from now on.
void make_handle_invalid();

// Changes the window (and buffer) size, keeping what fits.
void resize(int cols, int rows);

// Text of 1-based screen row `row`, with its trailing spaces.
std::string row(int row);
// The row without trailing spaces.
std::string row_trimmed(int row);
// The whole screen, one trimmed row per line.
std::string screen();
// Attribute of the 1-based cell.
std::uint16_t attr_at(int col, int row);
// 1-based cursor position (not through the console state, so it never falls back).
int col();
int row_of_cursor();

// Everything written to standard output or directly while standard output is a pipe.
const std::string& piped_output();
// Every print and direct write, in order (the stdout prints of a pipe when they were flushed).
const std::vector<Write>& writes();
// Window titles set, in order.
const std::vector<std::string>& titles();
// Captions of the failures reported through report_last_error (error number 6), in order.
const std::vector<std::string>& reports();

}  // namespace fake_console
