// What the quiz, the tapper, the shift and the box at a terminal share on the console: the way
// in and out, a title bar, coloured text, and a typed line.
#pragma once

#include <cstdint>
#include <string>

#include "bells/sink.h"
#include "console/key_codes.h"

namespace learn {

constexpr int esc = key_esc;
constexpr int ctrl_c = key_ctrl_c;

constexpr std::uint16_t attr_title = 0x9F;  // as the help page's title bar
constexpr std::uint16_t attr_code = 0x0F;
constexpr std::uint16_t attr_right = 0x0A;
constexpr std::uint16_t attr_wrong = 0x0C;
constexpr std::uint16_t attr_note = 0x0E;

// False, after printing why, when there is no keyboard: on standard output when standard input
// is no terminal, on standard error when the program has no controlling terminal to read.
// Otherwise takes the keyboard, clears the screen and draws `title` as a title bar.
bool begin(const char* mode_switch, const char* title);

// Clears the screen and draws `title` as a title bar.
void redraw(const char* title);

// The one way out: normal colours, the mode's sink let go, the keyboard given back.
void end(Sink& sink);

// `text` in `attr`, then the normal attribute.
void print_in(std::uint16_t attr, const std::string& text);

// Reads a line typed at the cursor: printable characters echo, Backspace takes the last one
// back. 1 on Enter, with the text in `line`; esc on Esc or Ctrl-C; -1 when no keyboard can be
// read. With `blank_stays`, Enter on a line of spaces alone takes them back and leaves the
// cursor where the line began, so that the same prompt reads again.
int read_line(std::string* line, int max_length, bool blank_stays = false);

// Whether a key ends the mode: Esc, Ctrl-C, or a keyboard that cannot be read.
inline bool ends(int key) {
    return key == esc || key == ctrl_c || key < 0;
}

}  // namespace learn
