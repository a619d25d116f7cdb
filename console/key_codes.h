// The console's key codes, named once: what read_key gives for each key on every platform,
// and the one table of the navigation keys that each platform's keyboard reads its codes from.
//
// A character key gives its character's code. A key without a character gives a prefix, and
// the next read gives its second code: 224 for the navigation block and F11/F12; 0 for F1-F10,
// the keypad's navigation keys with Num Lock off, and Alt combinations.
#pragma once

// ---- First codes ------------------------------------------------------------------------

constexpr int key_ctrl_c = 3;  // where the platform gives Ctrl+C as a key (Windows)
constexpr int key_backspace = 8;
constexpr int key_enter = 13;
constexpr int key_esc = 27;
constexpr int key_space = ' ';
constexpr int key_delete_char = 127;  // DEL: Ctrl+Backspace on the Windows console

constexpr int key_fn_prefix = 0;
constexpr int key_nav_prefix = 224;

// ---- Second codes -----------------------------------------------------------------------

// The navigation block, alone or with Shift.
constexpr int key_home = 71;
constexpr int key_up = 72;
constexpr int key_page_up = 73;
constexpr int key_left = 75;
constexpr int key_right = 77;
constexpr int key_end = 79;
constexpr int key_down = 80;
constexpr int key_page_down = 81;
constexpr int key_insert = 82;
constexpr int key_delete = 83;

// The navigation block with Ctrl.
constexpr int key_ctrl_home = 119;
constexpr int key_ctrl_up = 141;
constexpr int key_ctrl_page_up = 134;
constexpr int key_ctrl_left = 115;
constexpr int key_ctrl_right = 116;
constexpr int key_ctrl_end = 117;
constexpr int key_ctrl_down = 145;
constexpr int key_ctrl_page_down = 118;
constexpr int key_ctrl_insert = 146;
constexpr int key_ctrl_delete = 147;

// F1-F10 are 59-68 after the prefix 0; Shift, Ctrl and Alt move them to 84, 94 and 104 on.
constexpr int key_f1 = 59;
constexpr int key_shift_f1 = 84;
constexpr int key_ctrl_f1 = 94;
constexpr int key_alt_f1 = 104;
// F11 and F12 come after the prefix 224, each modifier two codes further on.
constexpr int key_f11 = 133;
constexpr int key_f12 = 134;
constexpr int key_shift_f11 = 135;
constexpr int key_ctrl_f11 = 137;
constexpr int key_alt_f11 = 139;

// After the prefix 0.
constexpr int key_ctrl_at = 3;  // Ctrl+@ (Ctrl+2), the NUL character
constexpr int key_alt_backspace = 14;
constexpr int key_shift_tab = 15;
constexpr int key_alt_enter = 28;

// ---- Codes by modifier ------------------------------------------------------------------

// The modifier a key's codes tell: Alt over Ctrl over Shift when more are held.
enum class KeyModifier { none, shift, ctrl, alt };

// A key without a character: its prefix and its second code.
struct KeyCodes {
    int prefix;
    int code;
};

// A key of the navigation block, with what each platform knows it by.
struct NavigationKey {
    int code;       // alone or with Shift; also the scan code the Windows console reports
    int ctrl_code;  // with Ctrl
    int alt_code;   // with Alt, after the prefix 0
    // A VT terminal's sequences for it: the final byte of its cursor-key sequence (Esc [ A,
    // Esc O A), 0 for none; the numbers of its VT220 sequence (Esc [ 1 ~), 0 for none.
    char vt_final;
    int vt_numbers[2];
};

// Home, Up, Page Up, Left, Right, End, Down, Page Down, Insert, Delete.
constexpr int navigation_key_count = 10;
extern const NavigationKey navigation_keys[navigation_key_count];

// The codes of `key` pressed with `modifier`: the prefix 224 and its code (its Ctrl code with
// Ctrl), or with Alt the prefix 0 and its Alt code.
KeyCodes navigation_key_codes(const NavigationKey& key, KeyModifier modifier);

// The codes of function key F`number` (1 to 12) pressed with `modifier`.
KeyCodes function_key_codes(int number, KeyModifier modifier);
