// The console keyboard on Windows, read from the console's own input (CONIN$, so redirected
// standard input does not matter) with the key codes of the C runtime's _getch: a character,
// or a prefix (224 or 0) and then a second code. The runtime's own _kbhit and _getch are not
// used: some runtimes (Wine's among them) do not count a waiting key without a character.
#include <windows.h>

#include <vector>

#include "console/console.h"
#include "console/key_codes.h"
#include "console/keyboard_win32.h"

namespace {

int pending = -1;  // the second code of the last extended key, until read

// Scan codes of the function keys: F1-F10 in a row, F11 and F12 apart.
constexpr WORD f1_scan = 59;
constexpr WORD f10_scan = 68;
constexpr WORD f11_scan = 87;
constexpr WORD f12_scan = 88;

KeyModifier modifier_of(DWORD state) {
    if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) return KeyModifier::alt;
    if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) return KeyModifier::ctrl;
    if (state & SHIFT_PRESSED) return KeyModifier::shift;
    return KeyModifier::none;
}

void set_codes(KeyCodes codes, int* first, int* second) {
    *first = codes.prefix;
    *second = codes.code;
}

// The two codes of a key without a character; false for keys that give no code (modifiers
// alone, Caps Lock and the like).
bool extended_codes(const KEY_EVENT_RECORD& key, int* first, int* second) {
    const WORD scan = key.wVirtualScanCode;
    const KeyModifier mod = modifier_of(key.dwControlKeyState);
    const bool dedicated = (key.dwControlKeyState & ENHANCED_KEY) != 0;
    for (const NavigationKey& nav : navigation_keys) {
        if (nav.code != scan) continue;
        set_codes(navigation_key_codes(nav, mod), first, second);
        // The dedicated block says 224; the keypad (Num Lock off) 0, as any Alt combination.
        if (!dedicated) *first = key_fn_prefix;
        return true;
    }
    if (dedicated) return false;
    if (scan >= f1_scan && scan <= f10_scan) {
        set_codes(function_key_codes(scan - f1_scan + 1, mod), first, second);
        return true;
    }
    if (scan == f11_scan || scan == f12_scan) {
        set_codes(function_key_codes(scan - f11_scan + 11, mod), first, second);
        return true;
    }
    // Alt with a letter gives no character on some keyboards: 0 and the scan code.
    const bool letter =
        (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50);
    if (mod == KeyModifier::alt && letter) {
        *first = key_fn_prefix;
        *second = scan;
        return true;
    }
    return false;
}

// The codes of an input event that counts as a key press; false for everything else (key
// releases, mouse, focus and window events, keys without a code).
bool key_codes(const INPUT_RECORD& record, int* first, int* second) {
    if (record.EventType != KEY_EVENT) return false;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!key.bKeyDown) return false;
    const unsigned char ch = static_cast<unsigned char>(key.uChar.AsciiChar);
    if (ch != 0) {
        *first = ch;
        *second = -1;
        return true;
    }
    return extended_codes(key, first, second);
}

}  // namespace

HANDLE console_input() {
    static HANDLE input = nullptr;
    if (input == nullptr) {
        HANDLE h =
            CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        if (!GetConsoleMode(h, &mode)) {
            CloseHandle(h);
            return nullptr;
        }
        input = h;
    }
    return input;
}

void console_input_drop_idle() {
    HANDLE in = console_input();
    if (in == nullptr) return;
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        int first = 0;
        int second = 0;
        if (!PeekConsoleInputA(in, &record, 1, &got) || got == 0) return;
        if (key_codes(record, &first, &second)) return;
        if (!ReadConsoleInputA(in, &record, 1, &got)) return;
    }
}

// The read itself is raw (no line editing, no echo), so there is no mode to hold.
void keyboard_begin() {}

void keyboard_end() {}

void keyboard_take_ctrl_c() {}

// A console program is not stopped and continued under a shell's job control.
void keyboard_on_resume(void (*)()) {}

int key_waiting() {
    if (pending >= 0) return 1;
    HANDLE in = console_input();
    if (in == nullptr) return -1;
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(in, &count)) return -1;
    if (count == 0) return 0;
    std::vector<INPUT_RECORD> records(count);
    DWORD got = 0;
    if (!PeekConsoleInputA(in, records.data(), count, &got)) return -1;
    int first = 0;
    int second = 0;
    for (DWORD i = 0; i < got; ++i) {
        if (key_codes(records[i], &first, &second)) return 1;
    }
    return 0;
}

int read_key() {
    if (pending >= 0) {
        int code = pending;
        pending = -1;
        return code;
    }
    HANDLE in = console_input();
    if (in == nullptr) return -1;
    DWORD mode = 0;
    const bool restore = GetConsoleMode(in, &mode) != 0;
    // Raw while reading: Ctrl+C is a key (3), nothing is echoed or edited.
    if (restore) SetConsoleMode(in, 0);
    int result = -1;
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputA(in, &record, 1, &got)) break;
        int first = 0;
        int second = -1;
        if (got == 1 && key_codes(record, &first, &second)) {
            result = first;
            pending = second;
            break;
        }
    }
    if (restore) SetConsoleMode(in, mode);
    return result;
}
