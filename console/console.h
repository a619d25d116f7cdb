// The console layer: the primitives the pager draws with, the console keyboard, standard
// output as the pager prints to it, the key prompt and the pager. One interface for every
// platform: the primitives and the keyboard are bound per platform (a VT terminal, the Win32
// console) and replaced by an in-memory screen and a scripted key queue in unit tests.
//
// Coordinates are 1-based: column 1, row 1 is the top-left cell of the screen buffer. Text
// attributes are Windows console attributes: bits 0-3 foreground, 4-7 background (blue 1,
// green 2, red 4, intensity 8); 7 is grey on black, the normal attribute.
#pragma once

#include <cstdint>

#include "console/key_codes.h"
#include "util/text.h"

// The console's output handle, opaque to callers. Null means none or invalid.
using ConsoleHandle = void*;

// A snapshot of the console, filled by get_text_info. Each field holds the low 8 bits.
struct ConsoleTextInfo {
    std::uint8_t window_left;    // 0-based column of the visible window's left edge
    std::uint8_t window_top;     // 0-based row of its top edge
    std::uint8_t window_right;   // 0-based column of its right edge
    std::uint8_t window_bottom;  // 0-based row of its bottom edge
    std::uint8_t attribute;      // the current text attribute
    std::uint8_t reserved_zero;  // always 0
    std::uint8_t reserved_ff;    // always 255
    std::uint8_t window_height;  // window_height()
    std::uint8_t window_width;   // window_width()
    std::uint8_t cursor_col;     // 0-based column plus 1, in 8-bit arithmetic
    std::uint8_t cursor_row;     // 0-based row plus 1, in 8-bit arithmetic
};

// ---- Console state and primitives -------------------------------------------------------
// The output handle starts as none and is taken on first need (console_open, or set_text_attr
// while still none); the console-ready flag is set only by console_open. Queries made while
// the handle is none, or while standard output is no console, give the fallbacks.

// Creates a console if the process has none, takes standard output as the output handle and,
// unless that is invalid, sets the console-ready flag. Returns the handle; null when invalid.
ConsoleHandle console_open();

// The console-ready flag: non-zero once console_open has found a valid output handle.
bool16 console_ready();

// Sets the attribute of text written from now on; takes the output handle first if it is
// still none (without setting the console-ready flag). Non-zero on success.
int set_text_attr(std::uint16_t attr);

// set_text_attr(7).
int reset_text_attr();

// With `attr` 0 or more, sets it first and resets to 7 at the end. Fills the whole screen
// buffer with `ch` in the current attribute and puts the cursor at the top-left cell; does
// nothing but the attribute changes when the console cannot be queried.
void clear_screen(char ch, int attr);

// Visible columns and rows; 80 and 24 when the console cannot be queried.
std::int16_t window_width();
std::int16_t window_height();

// 1-based cursor column and row; 0 when the console cannot be queried.
int cursor_col();
int cursor_row();

// Puts the cursor at the 1-based cell; coordinates below 1 count as 1. Nothing happens when
// the output handle is invalid.
void move_cursor(int col, int row);

// Fills `info` (opening the console when it is not ready yet). 1 on success; 0 for a null
// address or a failed query, leaving the record untouched.
int get_text_info(ConsoleTextInfo* info);

// Writes `ch` (0 means space) to standard output, one at a time, up to the window's last
// column: (window width - cursor column) copies, none when that is 0 or less; 79 when the
// console cannot be queried. From column 1 the cursor stops in the last column, not wrapping.
void fill_to_eol(char ch);

// Writes `text` straight to the output handle in one write, opening the console first if the
// handle is still none. False for a null text or a failed write, which is reported through
// report_last_error("SafeWriteFile:Error:2"); true otherwise.
bool SafeWriteFile(const char* text);

// Formats into a buffer of console_printf_limit characters (longer output is cut) and writes
// it with SafeWriteFile. A null format writes nothing.
void console_printf(const char* fmt, ...) PEALWIRE_PRINTF(1, 2);
constexpr int console_printf_limit = 10204;

// ---- Standard output ---------------------------------------------------------------------
// The pager's formatted printing. On a console every print is written through at once; into a
// file or pipe it is buffered, and callers flush before a direct write (SafeWriteFile).

// Formatted printing to standard output, in text mode ("\n" ends a line as "\r\n").
void stdout_printf(const char* fmt, ...) PEALWIRE_PRINTF(1, 2);

// Writes out whatever standard output still holds.
void stdout_flush();

// Non-zero when standard output is a console or terminal, 0 for a file, a pipe or nothing. A
// terminal that shows control sequences as text (a dumb one) counts as none.
bool16 stdout_is_console();

// Sets the console window's title to `title` and removes the window's icons (a VT terminal
// has only the title); nothing happens when standard output is no console.
void set_window_title(const char* title);

// ---- Console keyboard --------------------------------------------------------------------
// Keys are read as the codes of console/key_codes.h: a character key gives its code; a key
// without a character gives a prefix, and the next read gives its second code.

// From here on keys are read one at a time and not echoed, until keyboard_end. Where the key
// read is always raw this does nothing.
void keyboard_begin();

// Gives the keyboard back in the mode it had before keyboard_begin. Safe to call at any time.
void keyboard_end();

// After keyboard_begin, until keyboard_end: Ctrl-C is read as the key key_ctrl_c rather than
// interrupting the program, so a mode can end on it as on Esc. Where Ctrl-C is always a key
// this does nothing.
void keyboard_take_ctrl_c();

// 1 when a key, or the second code of an extended key, is waiting; 0 when none is; -1 when
// no keyboard can be read. Never waits.
int key_waiting();

// Throws away every key already typed, a second code still pending and the start of a key
// sequence still arriving included.
void discard_keys();

// As key_waiting, but when no key is waiting yet, waits up to `timeout_ms` for one (a key
// that arrives sooner ends the wait at once).
int wait_for_key(int timeout_ms);

// Reads one key code without echo, waiting for a key; -1 when no keyboard can be read.
int read_key();

// Has the key reads that wait call `redraw` (null: nothing) once after the program was stopped
// and continued between keyboard_begin and keyboard_end: the screen shows what others wrote
// meanwhile. Where a program cannot be stopped so, it is never called.
void keyboard_on_resume(void (*redraw)());

// ---- Key prompt and pager ------------------------------------------------------------------

// Throws away the keys already waiting, shows `text` (null or empty: nothing), waits for a
// fresh key, ends the line, and returns the key's first code; -1 when no keyboard can be read.
int prompt_key(const char* text);

// The More prompt at the foot of each screen.
constexpr const char* more_prompt_text = "-- More (PgUp, PgDn, Home, End, Esc quits) --";
// The End prompt after the last line.
constexpr const char* end_prompt_text = "-- End - ESC to Close --";

// Shows `count` lines a screen at a time, the first as a title bar in `header_attr` with a
// bright white foreground, with More prompts, Home, End, Page Up/Down and Up/Down, and an End
// prompt from which the text can be shown again. Returns key_esc when the reader leaves with Esc,
// or when no keyboard can be read; 0 at once, drawing nothing, for a null array or a null
// first line.
int page_lines(const char* const* lines, int count, std::uint16_t header_attr);
