// The console keyboard on Windows, read from the console's own input (CONIN$, so redirected
// standard input does not matter) with the key codes of the C runtime's _getch: a character,
// or a prefix (224 or 0) and then a second code. The runtime's own _kbhit and _getch are not
// used: some runtimes (Wine's among them) do not count a waiting key without a character.
#include <windows.h>

#include <vector>

#include "console/console.h"
#include "console/key_codes.h"
#include "console/terminal_win32.h"

namespace {

int pending = -1;  // the second code of the last extended key, until read

enum Modifier { plain, shifted, with_ctrl, with_alt };

Modifier modifier_of(DWORD state) {
    if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) return with_alt;
    if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) return with_ctrl;
    if (state & SHIFT_PRESSED) return shifted;
    return plain;
}

// Second codes of the navigation keys by scan code: alone or with Shift (the scan code
// itself), with Ctrl, with Alt.
struct NavigationKey {
    WORD scan;
    int ctrl;
    int alt;
};
const NavigationKey navigation_keys[] = {
    {71, 119, 151},  // Home
    {72, 141, 152},  // Up
    {73, 134, 153},  // Page Up
    {75, 115, 155},  // Left
    {77, 116, 157},  // Right
    {79, 117, 159},  // End
    {80, 145, 160},  // Down
    {81, 118, 161},  // Page Down
    {82, 146, 162},  // Insert
    {83, 147, 163},  // Delete
};

// The two codes of a key without a character; false for keys that give no code (modifiers
// alone, Caps Lock and the like).
bool extended_codes(const KEY_EVENT_RECORD& key, int* first, int* second) {
    const WORD scan = key.wVirtualScanCode;
    const Modifier mod = modifier_of(key.dwControlKeyState);
    const bool dedicated = (key.dwControlKeyState & ENHANCED_KEY) != 0;
    for (const NavigationKey& nav : navigation_keys) {
        if (nav.scan != scan) continue;
        // The dedicated block says 224; the keypad (Num Lock off) and any Alt combination 0.
        *first = dedicated && mod != with_alt ? key_nav_prefix : key_fn_prefix;
        *second = mod == with_ctrl ? nav.ctrl : mod == with_alt ? nav.alt : scan;
        return true;
    }
    if (dedicated) return false;
    if (scan >= 59 && scan <= 68) {  // F1-F10
        static const int offset[] = {0, key_shift_f1 - key_f1, key_ctrl_f1 - key_f1,
                                     key_alt_f1 - key_f1};
        *first = key_fn_prefix;
        *second = scan + offset[mod];
        return true;
    }
    if (scan == 87 || scan == 88) {  // F11, F12
        *first = key_nav_prefix;
        *second = key_f11 + (scan - 87) + (key_shift_f11 - key_f11) * mod;
        return true;
    }
    // Alt with a letter gives no character on some keyboards: 0 and the scan code.
    const bool letter =
        (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50);
    if (mod == with_alt && letter) {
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

// The read itself is raw (no line editing, no echo), so there is no mode to hold.
void keyboard_begin() {}

void keyboard_end() {}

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
