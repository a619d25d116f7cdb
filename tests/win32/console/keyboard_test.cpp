// The console keyboard, fed with input events written into the console's own input queue.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "console/console.h"

namespace {

// One key event as the tables below write it: the scan code names the key, and `ch` is 0 where it
// gives no character.
struct Key {
    WORD scan;
    char ch;
    DWORD state;  // ENHANCED_KEY and the modifier flags
    bool down;
};

INPUT_RECORD key_record(const Key& key) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = key.down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualScanCode = key.scan;
    // Derived from the scan code, so the two cannot disagree and a table row needs just the one.
    record.Event.KeyEvent.wVirtualKeyCode =
        static_cast<WORD>(MapVirtualKeyA(key.scan, MAPVK_VSC_TO_VK));
    record.Event.KeyEvent.uChar.AsciiChar = key.ch;
    record.Event.KeyEvent.dwControlKeyState = key.state;
    return record;
}

INPUT_RECORD mouse_record() {
    INPUT_RECORD record{};
    record.EventType = MOUSE_EVENT;
    record.Event.MouseEvent.dwEventFlags = MOUSE_MOVED;
    return record;
}

class KeyboardWin32 : public ::testing::Test {
  protected:
    void SetUp() override {
        // CONIN$ reaches the console's own input even when standard input is redirected.
        in_ = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        if (in_ == INVALID_HANDLE_VALUE || !GetConsoleMode(in_, &mode)) {
            GTEST_SKIP() << "no console keyboard";
        }
        drain();
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there may be no handle to close.
        if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    }
    // Reads what is left, including a pending second code, so each case starts empty.
    void drain() {
        while (key_waiting() == 1) read_key();
        // Clears what key_waiting does not report as a key, such as releases and mouse moves.
        FlushConsoleInputBuffer(in_);
    }
    // The records go in with one call, so they stand in the queue in the order given. A failed
    // ASSERT leaves this helper alone; the test that called it runs on.
    void feed(const std::vector<INPUT_RECORD>& records) {
        DWORD written = 0;
        ASSERT_TRUE(
            WriteConsoleInputA(in_, records.data(), static_cast<DWORD>(records.size()), &written));
        ASSERT_EQ(written, records.size());
    }
    HANDLE in_ = INVALID_HANDLE_VALUE;
};

const DWORD ext = ENHANCED_KEY;
const DWORD ctrl = LEFT_CTRL_PRESSED;
const DWORD alt = LEFT_ALT_PRESSED;
const DWORD shift = SHIFT_PRESSED;

}  // namespace

TEST_F(KeyboardWin32, KeyCodesAsTheRuntimeGivesThem) {
    struct Case {
        const char* name;
        Key key;
        int first;
        int second;  // -1: a key with one code
    };
    // A key with two codes gives 0 or 224 first. Page Down is 224, 81 with ENHANCED_KEY, and 0, 81
    // from the keypad without it; Ctrl changes the second code to 118. Alt turns the first code of
    // an enhanced key to 0 and wins over Ctrl, while Ctrl wins over Shift. F11 and F12 begin with
    // 224 without the flag, and F12 keeps it with Alt.
    const Case cases[] = {
        {"Esc", {1, 27, 0, true}, 27, -1},
        {"a", {30, 'a', 0, true}, 'a', -1},
        {"Enter", {28, 13, 0, true}, 13, -1},
        {"Page Down", {81, 0, ext, true}, 224, 81},
        {"keypad Page Down, Num Lock off", {81, 0, 0, true}, 0, 81},
        {"Page Up", {73, 0, ext, true}, 224, 73},
        {"Home", {71, 0, ext, true}, 224, 71},
        {"End", {79, 0, ext, true}, 224, 79},
        {"Up", {72, 0, ext, true}, 224, 72},
        {"Down", {80, 0, ext, true}, 224, 80},
        {"Shift+Up", {72, 0, ext | shift, true}, 224, 72},
        {"Delete", {83, 0, ext, true}, 224, 83},
        {"Ctrl+Home", {71, 0, ext | ctrl, true}, 224, 119},
        {"Ctrl+Up", {72, 0, ext | ctrl, true}, 224, 141},
        {"Ctrl+Page Up", {73, 0, ext | ctrl, true}, 224, 134},
        {"Ctrl+End", {79, 0, ext | ctrl, true}, 224, 117},
        {"Ctrl+Down", {80, 0, ext | ctrl, true}, 224, 145},
        {"Ctrl+Page Down", {81, 0, ext | ctrl, true}, 224, 118},
        {"Ctrl+Left", {75, 0, ext | ctrl, true}, 224, 115},
        {"Ctrl+Insert", {82, 0, ext | ctrl, true}, 224, 146},
        {"Alt+Home", {71, 0, ext | alt, true}, 0, 151},
        {"Alt+Delete", {83, 0, ext | alt, true}, 0, 163},
        {"Ctrl+Alt+Right: Alt's code", {77, 0, ext | ctrl | alt, true}, 0, 157},
        {"keypad Ctrl+Home, Num Lock off", {71, 0, ctrl, true}, 0, 119},
        {"keypad Alt+End, Num Lock off", {79, 0, alt, true}, 0, 159},
        {"F1", {59, 0, 0, true}, 0, 59},
        {"F10", {68, 0, 0, true}, 0, 68},
        {"Shift+F1", {59, 0, shift, true}, 0, 84},
        {"Ctrl+Shift+F1: Ctrl's code", {59, 0, ctrl | shift, true}, 0, 94},
        {"Alt+F10", {68, 0, alt, true}, 0, 113},
        {"F11", {87, 0, 0, true}, 224, 133},
        {"F12", {88, 0, 0, true}, 224, 134},
        {"Shift+F12", {88, 0, shift, true}, 224, 136},
        {"Ctrl+F11", {87, 0, ctrl, true}, 224, 137},
        {"Alt+F12", {88, 0, alt, true}, 224, 140},
        {"Alt+Q without a character", {16, 0, alt, true}, 0, 16},
    };
    for (const Case& c : cases) {
        feed({key_record(c.key)});
        // Asking must not take the key: the read that follows still has to return it.
        EXPECT_EQ(key_waiting(), 1) << c.name;
        EXPECT_EQ(read_key(), c.first) << c.name;
        if (c.second >= 0) {
            // The pending half counts as a waiting key, so a caller that polls between the two
            // reads does not miss it.
            EXPECT_EQ(key_waiting(), 1) << c.name << ": second code pending";
            EXPECT_EQ(read_key(), c.second) << c.name;
        }
        EXPECT_EQ(key_waiting(), 0) << c.name;
        // A case that failed may leave a code behind, which would shift the results of the cases
        // after it.
        drain();
    }
}

TEST_F(KeyboardWin32, ReleasesModifiersAndMouseAreNoKeys) {
    const std::vector<INPUT_RECORD> noise = {
        key_record({30, 'a', 0, false}),   // release of a
        key_record({42, 0, shift, true}),  // Shift alone
        key_record({29, 0, ctrl, true}),   // Ctrl alone
        key_record({58, 0, 0, true}),      // Caps Lock
        mouse_record(),
    };
    feed(noise);
    // A caller told 1 here would go on to read a key that nobody pressed.
    EXPECT_EQ(key_waiting(), 0);
    // The read passes over them to the first real key.
    feed({key_record({81, 0, ext, true})});
    EXPECT_EQ(key_waiting(), 1);
    EXPECT_EQ(read_key(), 224);
    EXPECT_EQ(read_key(), 81);
    EXPECT_EQ(key_waiting(), 0);
}

TEST_F(KeyboardWin32, OnlyKeyWaitingIsAnExtendedKeyAtTheEndOfTheQueue) {
    // Some runtimes' key test misses exactly this: a lone key without a character, last.
    feed({mouse_record(), key_record({81, 0, ext, true})});
    EXPECT_EQ(key_waiting(), 1);
    // The answer is still 1 after key_waiting has looked, so looking leaves the key in place.
    EXPECT_EQ(wait_for_key(1000), 1);
}

TEST_F(KeyboardWin32, ReadLeavesTheInputModeAsItWas) {
    DWORD before = 0;
    GetConsoleMode(in_, &before);
    feed({key_record({30, 'a', 0, true})});
    EXPECT_EQ(read_key(), 'a');
    DWORD after = 0;
    GetConsoleMode(in_, &after);
    // The mode belongs to the console's input buffer, not to a handle, so `in_` would see a change
    // made through another handle.
    EXPECT_EQ(after, before);
}
