// Timed key presses on the Windows console: its input events say when a key goes down and
// when it comes up, so a key-down while the key is still down is its auto-repeat. The wait is
// on the console input itself, so a press is stamped as its event arrives.
#include <windows.h>

#include "console/key_codes.h"
#include "console/key_times.h"
#include "console/keyboard_win32.h"
#include "util/clock.h"

namespace {

// A key released while nobody read the console (a discard of typed keys may take its key-up)
// would count as still down for ever; a repeat follows the press within the system's longest
// repeat delay, one second.
constexpr long long repeat_window_us = 1500000;

long long last_down_us[256];
bool down[256];

bool is_modifier(WORD vk) {
    switch (vk) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_LMENU:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
            return true;
        default:
            return false;
    }
}

}  // namespace

int read_timed_key(long long deadline_us, TimedKey* key) {
    HANDLE in = console_input();
    if (in == nullptr) return -1;
    DWORD mode = 0;
    const bool restore = GetConsoleMode(in, &mode) != 0;
    // Raw while reading: Ctrl+C is a key (3), nothing is echoed.
    if (restore) SetConsoleMode(in, 0);
    int result = -1;
    for (;;) {
        DWORD wait = INFINITE;
        if (deadline_us >= 0) {
            const long long left = deadline_us - clock_now_us();
            wait = left <= 0 ? 0 : static_cast<DWORD>((left + 999) / 1000);
        }
        const DWORD woke = WaitForSingleObject(in, wait);
        if (woke == WAIT_TIMEOUT) {
            result = 0;
            break;
        }
        if (woke != WAIT_OBJECT_0) break;
        const long long at = clock_now_us();
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputA(in, &record, 1, &got)) break;
        if (got != 1 || record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
        const WORD vk = event.wVirtualKeyCode & 0xFF;
        if (!event.bKeyDown) {
            down[vk] = false;
            continue;
        }
        const unsigned char ch = static_cast<unsigned char>(event.uChar.AsciiChar);
        const bool enhanced = (event.dwControlKeyState & ENHANCED_KEY) != 0;
        // As for the keyboard: a key without a character counts only where it has a code (the
        // navigation block, the function keys); Ctrl+2's NUL and the modifiers alone do not.
        if (ch == 0 && !enhanced && !(vk >= VK_F1 && vk <= VK_F12)) continue;
        if (is_modifier(vk)) continue;
        key->repeat = down[vk] && at - last_down_us[vk] < repeat_window_us;
        down[vk] = true;
        last_down_us[vk] = at;
        key->code = ch != 0 ? ch : enhanced ? key_nav_prefix : key_fn_prefix;
        key->at_us = at;
        result = 1;
        break;
    }
    if (restore) SetConsoleMode(in, mode);
    return result;
}

bool keyboard_interactive() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) && console_input() != nullptr;
}

KeyboardLack keyboard_lack() {
    return keyboard_interactive() ? KeyboardLack::none : KeyboardLack::input_not_terminal;
}

// The events that are no key would keep the handle signalled: they go first.
long long keyboard_wait_beside(long long deadline_us, std::vector<std::intptr_t>* wake) {
    const HANDLE keys = console_input();
    if (keys != nullptr) {
        console_input_drop_idle();
        wake->push_back(reinterpret_cast<std::intptr_t>(keys));
    }
    return deadline_us;
}
