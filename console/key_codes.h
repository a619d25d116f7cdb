// The console's key codes, named once: what read_key gives for each key on every platform.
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
