// SGR sequences for console attributes, and the decoder of the keys a VT terminal sends.
#include "console/vt_codes.h"

#include <cstdio>
#include <cstring>

#include "console/key_codes.h"

namespace {

// ---- Attributes ----

// Windows orders the colour bits blue, green, red; ANSI numbers colours red, green, blue.
int ansi_colour(int windows_colour) {
    return ((windows_colour & 1) << 2) | (windows_colour & 2) | ((windows_colour & 4) >> 2);
}

constexpr std::uint16_t reverse_video = 0x4000;
constexpr std::uint16_t underscore = 0x8000;

// ---- Keys ----

// The byte that starts a sequence; alone, the Esc key.
constexpr unsigned char esc_byte = 0x1b;

// An xterm modifier parameter is 1 plus a bit set: 1 Shift, 2 Alt, 4 Ctrl.
KeyModifier modifier_of(int param) {
    const int bits = param > 1 ? param - 1 : 0;
    if (bits & 2) return KeyModifier::alt;
    if (bits & 4) return KeyModifier::ctrl;
    if (bits & 1) return KeyModifier::shift;
    return KeyModifier::none;
}
constexpr int shift_param = 2;
constexpr int ctrl_param = 5;
constexpr int ctrl_shift_param = 6;

VtInput make(VtInputKind kind, int length) {
    VtInput in{};
    in.kind = kind;
    in.length = length;
    return in;
}

VtInput key(int code, int length) {
    VtInput in = make(VtInputKind::key, length);
    in.count = 1;
    in.codes[0] = code;
    return in;
}

VtInput key(int prefix, int code, int length) {
    VtInput in = make(VtInputKind::key, length);
    in.count = 2;
    in.codes[0] = prefix;
    in.codes[1] = code;
    return in;
}

VtInput lone_esc() {
    return key(key_esc, 1);
}

VtInput key(KeyCodes codes, int length) {
    return key(codes.prefix, codes.code, length);
}

VtInput nav_key(const NavigationKey& which, int mod_param, int length) {
    return key(navigation_key_codes(which, modifier_of(mod_param)), length);
}

VtInput function_key(int number, int mod_param, int length) {
    return key(function_key_codes(number, modifier_of(mod_param)), length);
}

// The navigation key whose cursor-key sequence ends in `final_byte`; null for none.
const NavigationKey* nav_by_final(unsigned char final_byte) {
    if (final_byte == 0) return nullptr;
    for (const NavigationKey& nav : navigation_keys) {
        if (static_cast<unsigned char>(nav.vt_final) == final_byte) return &nav;
    }
    return nullptr;
}

// The navigation key whose VT220 sequence carries `number`; null for none.
const NavigationKey* nav_by_number(int number) {
    if (number <= 0) return nullptr;
    for (const NavigationKey& nav : navigation_keys) {
        if (nav.vt_numbers[0] == number || nav.vt_numbers[1] == number) return &nav;
    }
    return nullptr;
}

// Alt with a character key: the terminal sends Esc before the character; the console gives
// 0 and the key's scan code. 0 when the console has no such code.
int alt_code(unsigned char ch) {
    static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int row_start[] = {16, 30, 44};
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<unsigned char>(ch - 'A' + 'a');
    for (int r = 0; r < 3; ++r) {
        const char* at = ch ? std::strchr(rows[r], ch) : nullptr;
        if (at) return row_start[r] + static_cast<int>(at - rows[r]);
    }
    if (ch >= '1' && ch <= '9') return 120 + (ch - '1');
    switch (ch) {
        case '0':
            return 129;
        case '-':
            return 130;
        case '=':
            return 131;
        case 127:
        case 8:
            return key_alt_backspace;
        case 13:
            return key_alt_enter;
        default:
            return 0;
    }
}

// A character beyond ASCII: its Unicode code point, so that the bytes of one UTF-8 character
// make one key. A code that would read as the navigation prefix comes with a second code 0,
// which no key has.
VtInput character_key(int code, int length) {
    return code == key_nav_prefix ? key(key_nav_prefix, 0, length) : key(code, length);
}

// Bytes in a UTF-8 character that starts with `lead`; 1 for a byte that starts none.
int utf8_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// The character at `b` (`n` bytes), taking `extra` bytes before it into its length. A byte
// that starts no well-formed character is a key of its own, as on a terminal of 8-bit text.
VtInput decode_character(const unsigned char* b, int n, int extra, bool more_may_follow) {
    const int length = utf8_length(b[0]);
    if (length == 1) return character_key(b[0], extra + 1);
    int code = b[0] & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        if (i >= n) {
            if (more_may_follow) return make(VtInputKind::incomplete, 0);
            return character_key(b[0], extra + 1);
        }
        // Continuation bytes only, and none that spells a code point shorter, a surrogate
        // or one beyond U+10FFFF.
        const unsigned char low = i == 1 && b[0] == 0xE0   ? 0xA0
                                  : i == 1 && b[0] == 0xF0 ? 0x90
                                                           : 0x80;
        const unsigned char high = i == 1 && b[0] == 0xED   ? 0x9F
                                   : i == 1 && b[0] == 0xF4 ? 0x8F
                                                            : 0xBF;
        if (b[i] < low || b[i] > high) return character_key(b[0], extra + 1);
        code = (code << 6) | (b[i] & 0x3F);
    }
    return character_key(code, extra + length);
}

// Terminals answer some requests with a string: OSC (Esc ]), APC (Esc _) and PM (Esc ^), each
// ended by BEL or by Esc and a backslash. Never a key, wherever it came from.
constexpr int longest_string = 4096;

VtInput decode_string(const unsigned char* b, int n, bool more_may_follow) {
    for (int i = 2; i < n; ++i) {
        if (i >= longest_string) return make(VtInputKind::ignored, i);
        if (b[i] == 0x07) return make(VtInputKind::ignored, i + 1);
        if (b[i] != esc_byte) continue;
        if (i + 1 >= n) break;
        // Another sequence inside: the string was cut short before it.
        return make(VtInputKind::ignored, b[i + 1] == '\\' ? i + 2 : i);
    }
    if (more_may_follow) return make(VtInputKind::incomplete, 0);
    // No string after all: Alt with the key.
    return key(b[1], 2);
}

// The parameters, intermediates and final byte of a control sequence.
struct Sequence {
    int params[8];
    int count;    // parameters given
    bool marked;  // private marker ("<", "=", ">", "?") or intermediate bytes: never a key
    unsigned char final_byte;
    int length;  // whole sequence, from the Esc
};

constexpr int longest_sequence = 32;

enum class Scan { done, incomplete, malformed };

// Reads a sequence's body from `from` on. On malformed input `seq->length` is the count of
// bytes to drop.
Scan scan_sequence(const unsigned char* b, int n, int from, Sequence* seq) {
    *seq = Sequence{};
    int i = from;
    bool in_param = false;
    if (i < n && b[i] >= '<' && b[i] <= '?') {
        seq->marked = true;
        ++i;
    }
    for (; i < n; ++i) {
        const unsigned char c = b[i];
        if (i >= longest_sequence) {
            seq->length = i;
            return Scan::malformed;
        }
        if (c >= '0' && c <= '9') {
            if (!in_param) {
                in_param = true;
                if (seq->count < 8) ++seq->count;
            }
            int& p = seq->params[seq->count - 1 < 8 ? seq->count - 1 : 7];
            if (p < 10000) p = p * 10 + (c - '0');
        } else if (c == ';' || c == ':') {
            if (!in_param && seq->count < 8) ++seq->count;  // an empty parameter
            in_param = false;
        } else if (c == '$' && !seq->marked && seq->count > 0) {
            // rxvt ends a Shift key's sequence with "$", elsewhere an intermediate byte.
            seq->final_byte = c;
            seq->length = i + 1;
            return Scan::done;
        } else if (c >= 0x20 && c <= 0x2f) {
            seq->marked = true;
        } else if (c >= 0x40 && c <= 0x7e) {
            seq->final_byte = c;
            seq->length = i + 1;
            return Scan::done;
        } else {
            // A control character or another Esc inside: the sequence was cut short.
            seq->length = i;
            return Scan::malformed;
        }
    }
    return Scan::incomplete;
}

int param(const Sequence& s, int index, int fallback) {
    return index < s.count && s.params[index] > 0 ? s.params[index] : fallback;
}

// The arrows, Home and End end CSI and SS3 sequences alike; rxvt's lower-case arrows carry a
// modifier of their own.
bool decode_cursor_key(const Sequence& s, int mod, int rxvt_mod, VtInput* out) {
    if (const NavigationKey* nav = nav_by_final(s.final_byte)) {
        *out = nav_key(*nav, mod, s.length);
        return true;
    }
    if (s.final_byte >= 'a' && s.final_byte <= 'd') {
        if (const NavigationKey* nav =
                nav_by_final(static_cast<unsigned char>(s.final_byte - 'a' + 'A'))) {
            *out = nav_key(*nav, rxvt_mod, s.length);
            return true;
        }
    }
    return false;
}

VtInput decode_csi(const Sequence& s) {
    if (s.marked) return make(VtInputKind::ignored, s.length);
    const int mod = param(s, 1, 1);
    // rxvt: Shift with an arrow.
    VtInput cursor;
    if (decode_cursor_key(s, mod, shift_param, &cursor)) return cursor;
    switch (s.final_byte) {
        case 'P':
            return function_key(1, mod, s.length);
        case 'Q':
            return function_key(2, mod, s.length);
        case 'S':
            return function_key(4, mod, s.length);
        case 'R':
            // Row and column answer a cursor position request. (xterm also sends F3 with a
            // modifier this way; a report is taken to be a report.)
            if (s.count >= 2) {
                VtInput in = make(VtInputKind::cursor_report, s.length);
                in.row = param(s, 0, 1);
                in.col = param(s, 1, 1);
                return in;
            }
            return function_key(3, 1, s.length);
        case 'Z':
            return key(key_fn_prefix, key_shift_tab, s.length);
        case '~':
        case '^':
        case '$':
        case '@': {
            // VT220 style keys; rxvt marks Ctrl with "^", Shift with "$", both with "@".
            const int m = s.final_byte == '^'   ? ctrl_param
                          : s.final_byte == '$' ? shift_param
                          : s.final_byte == '@' ? ctrl_shift_param
                                                : mod;
            const int number = param(s, 0, 0);
            if (const NavigationKey* nav = nav_by_number(number)) return nav_key(*nav, m, s.length);
            if (number >= 11 && number <= 15) return function_key(number - 10, m, s.length);
            if (number >= 17 && number <= 21) return function_key(number - 11, m, s.length);
            if (number == 23 || number == 24) return function_key(number - 12, m, s.length);
            return make(VtInputKind::ignored, s.length);
        }
        default:
            return make(VtInputKind::ignored, s.length);
    }
}

// Esc O: cursor keys in application mode, F1-F4, and the keypad in application mode.
VtInput decode_ss3(const Sequence& s) {
    if (s.marked) return make(VtInputKind::ignored, s.length);
    const int mod = s.count >= 2 ? param(s, 1, 1) : param(s, 0, 1);
    const unsigned char f = s.final_byte;
    // rxvt: Ctrl with an arrow.
    VtInput cursor;
    if (decode_cursor_key(s, mod, ctrl_param, &cursor)) return cursor;
    switch (f) {
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return function_key(f - 'P' + 1, mod, s.length);
        case 'M':
            return key(key_enter, s.length);  // keypad Enter
        case 'X':
            return key('=', s.length);
        default:
            break;
    }
    if (f >= 'j' && f <= 'y') return key("*+,-./0123456789"[f - 'j'], s.length);
    return make(VtInputKind::ignored, s.length);
}

}  // namespace

int attr_to_sgr(std::uint16_t attr, char* out) {
    if (attr == 7) return std::snprintf(out, sgr_limit + 1, "\033[0m");
    const int fg = (attr & 0x08 ? 90 : 30) + ansi_colour(attr & 7);
    const int bg = (attr & 0x80 ? 100 : 40) + ansi_colour((attr >> 4) & 7);
    return std::snprintf(out, sgr_limit + 1, "\033[0;%d;%d%s%sm", fg, bg,
                         attr & underscore ? ";4" : "", attr & reverse_video ? ";7" : "");
}

VtInput decode_vt_input(const unsigned char* b, int n, bool more_may_follow) {
    if (n <= 0) return make(VtInputKind::incomplete, 0);
    if (b[0] != esc_byte) {
        if (b[0] == 127) return key(key_backspace, 1);  // as most terminals send it
        if (b[0] == 0) return key(key_fn_prefix, key_ctrl_at, 1);
        if (b[0] >= 0x80) return decode_character(b, n, 0, more_may_follow);
        return key(b[0], 1);
    }
    if (n == 1) return more_may_follow ? make(VtInputKind::incomplete, 0) : lone_esc();

    const unsigned char second = b[1];
    if (second == '[' || second == 'O') {
        // Linux console: F1-F5 as Esc [ [ A-E.
        if (second == '[' && n >= 3 && b[2] == '[') {
            if (n == 3) return more_may_follow ? make(VtInputKind::incomplete, 0) : lone_esc();
            if (b[3] >= 'A' && b[3] <= 'E') return function_key(b[3] - 'A' + 1, 1, 4);
            return make(VtInputKind::ignored, b[3] >= 0x20 && b[3] <= 0x7e ? 4 : 3);
        }
        Sequence s;
        switch (scan_sequence(b, n, 2, &s)) {
            case Scan::incomplete:
                return more_may_follow ? make(VtInputKind::incomplete, 0) : lone_esc();
            case Scan::malformed:
                return make(VtInputKind::ignored, s.length);
            case Scan::done:
                break;
        }
        return second == '[' ? decode_csi(s) : decode_ss3(s);
    }
    if (second == ']' || second == '_' || second == '^') {
        return decode_string(b, n, more_may_follow);
    }
    if (int code = alt_code(second)) return key(key_fn_prefix, code, 2);
    // Alt with a key the console has no Alt code for: the key alone, not Esc.
    if (second >= 0x20 && second <= 0x7e) return key(second, 2);
    if (second >= 0x80) return decode_character(b + 1, n - 1, 1, more_may_follow);
    return lone_esc();
}
