// The escape sequences of VT terminals (xterm, tmux, the Linux console, rxvt and the like):
// console text attributes as SGR sequences, and the bytes a terminal sends for a key decoded
// into the console's key codes. Pure functions, so that the terminal files stay thin.
#pragma once

#include <cstdint>

// Longest SGR sequence attr_to_sgr writes, without the terminator.
constexpr int sgr_limit = 24;

// Writes the SGR sequence that selects Windows console attribute `attr` into `out` (room for
// sgr_limit characters and the terminator) and returns its length. Attribute 7 is the
// terminal's own default colours; other attributes select foreground and background
// explicitly, the intensity bits choosing the bright colours.
int attr_to_sgr(std::uint16_t attr, char* out);

enum class VtInputKind {
    incomplete,     // the bytes may be the start of a longer sequence: read more first
    key,            // one key: one code, or a prefix and a second code
    cursor_report,  // the terminal's answer to a cursor position request
    ignored,        // a sequence that is no key (or none this program knows): drop it
};

struct VtInput {
    VtInputKind kind;
    int length;    // bytes the input takes up (0 when incomplete)
    int count;     // key codes in `codes` (1 or 2) for a key
    int codes[2];  // the key codes, as the console keyboard read returns them (up to 0x10FFFF)
    int row;       // 1-based cursor position of a cursor report
    int col;
};

// Decodes the input at the start of `bytes` (`n` of them). With `more_may_follow` false the
// rest of a sequence is no longer expected (its short wait has passed): an unfinished
// sequence then counts as the Esc key alone, and its other bytes as the keys they are.
VtInput decode_vt_input(const unsigned char* bytes, int n, bool more_may_follow);
