// A key pressed and released on a console, through its input queue.
#pragma once

#include <windows.h>

// Writes the press and the release of the key with scan code `scan` (its virtual-key code
// taken from that), giving `ch`, with the modifier `state`, into `input`. True when both went.
inline bool write_key_press(HANDLE input, WORD scan, wchar_t ch, DWORD state) {
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        KEY_EVENT_RECORD& key = keys[i].Event.KeyEvent;
        keys[i].EventType = KEY_EVENT;
        key.bKeyDown = i == 0;
        key.wRepeatCount = 1;
        key.wVirtualScanCode = scan;
        key.wVirtualKeyCode = static_cast<WORD>(MapVirtualKeyA(scan, MAPVK_VSC_TO_VK));
        key.uChar.UnicodeChar = ch;
        key.dwControlKeyState = state;
    }
    DWORD written = 0;
    return WriteConsoleInputW(input, keys, 2, &written) && written == 2;
}
