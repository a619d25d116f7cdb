// Control of the fake console keyboard: a script of key presses, some at chosen virtual times. A
// press arrives while the reader waits for a key (after it has found none waiting and slept), so
// keys of the script never count as typed ahead unless they say so. Once the script is used up the
// keyboard cannot be read (-1), so a test never waits forever.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/key_codes.h"

namespace fake_keyboard {

// Key codes of common presses.
constexpr int esc = key_esc;
constexpr int enter = key_enter;
constexpr int space = key_space;
inline std::vector<int> home() {
    return {key_nav_prefix, key_home};
}
inline std::vector<int> up() {
    return {key_nav_prefix, key_up};
}
inline std::vector<int> page_up() {
    return {key_nav_prefix, key_page_up};
}
inline std::vector<int> end() {
    return {key_nav_prefix, key_end};
}
inline std::vector<int> down() {
    return {key_nav_prefix, key_down};
}
inline std::vector<int> page_down() {
    return {key_nav_prefix, key_page_down};
}
inline std::vector<int> keypad_page_down() {
    return {key_fn_prefix, key_page_down};
}
inline std::vector<int> f1() {
    return {key_fn_prefix, key_f1};
}

// Empty script, readable keyboard, raw mode off, no hook.
void reset();

// A press (one code, or a prefix and its second code) that arrives while the reader waits.
void press(std::vector<int> codes);
void press(int code);
// A press that arrives as soon as the key before it has been read, while the next screen is
// still being drawn.
void press_while_drawing(std::vector<int> codes);
// The program stopped and continued (Ctrl-Z, then fg) while the reader waits, with `shell`
// printed over the screen meanwhile: no key, but the redraw hook of keyboard_on_resume runs.
void stop_and_continue(std::string shell);
// Codes already waiting now.
void type_ahead(std::vector<int> codes);
// A press that arrives at virtual time `at_us` (the reader's wait lasts until then), marked as
// a held key's repeat when the platform would say so.
void press_at(long long at_us, std::vector<int> codes, bool repeat = false);
void press_at(long long at_us, int code, bool repeat = false);
// From now on no keyboard can be read.
void make_unreadable();
// Whether standard input counts as a keyboard (keyboard_interactive); true after reset().
void set_interactive(bool interactive);

// Called just before each scripted press arrives, with the screen as the reader sees it.
void on_press(std::function<void()> hook);

// Called when the reader waits for a timed key and the script is used up, before the keyboard
// counts as gone: a test that answers what the screen shows adds its presses there.
void on_script_end(std::function<void()> hook);

// Presses of the script not yet delivered plus codes still waiting.
int left();
// Every code read_key returned, in order.
const std::vector<int>& codes_read();
// Between keyboard_begin and keyboard_end.
bool raw();

}  // namespace fake_keyboard
