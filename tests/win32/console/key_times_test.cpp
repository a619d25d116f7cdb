// Timed key presses on the Windows console, fed with key-down and key-up events written into
// the console's own input queue: a key-down while the key is down is a repeat.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "console/console.h"
#include "console/key_times.h"
#include "util/clock.h"

namespace {

INPUT_RECORD key_event(WORD vk, char ch, bool down) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = vk;
    record.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    record.Event.KeyEvent.uChar.AsciiChar = ch;
    return record;
}

class KeyTimesWin32 : public ::testing::Test {
  protected:
    void SetUp() override {
        in_ = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        if (in_ == INVALID_HANDLE_VALUE || !GetConsoleMode(in_, &mode)) {
            GTEST_SKIP() << "no console keyboard";
        }
        FlushConsoleInputBuffer(in_);
    }
    void TearDown() override {
        if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    }
    void feed(const std::vector<INPUT_RECORD>& records) {
        DWORD written = 0;
        ASSERT_TRUE(
            WriteConsoleInputA(in_, records.data(), static_cast<DWORD>(records.size()), &written));
        ASSERT_EQ(written, records.size());
    }
    HANDLE in_ = INVALID_HANDLE_VALUE;
};

}  // namespace

TEST_F(KeyTimesWin32, PressesRepeatsAndReleases) {
    feed({key_event(VK_SPACE, ' ', true), key_event(VK_SPACE, ' ', false),
          key_event(VK_SHIFT, 0, true), key_event(VK_SPACE, ' ', true),
          key_event(VK_SPACE, ' ', true), key_event(VK_SPACE, ' ', true),
          key_event(VK_SPACE, ' ', false), key_event(VK_SHIFT, 0, false),
          key_event(VK_ESCAPE, 27, true)});
    const long long before = clock_now_us();
    struct Expected {
        int code;
        bool repeat;
    };
    const Expected expected[] = {{' ', false}, {' ', false}, {' ', true}, {' ', true}, {27, false}};
    for (const Expected& e : expected) {
        TimedKey key{};
        ASSERT_EQ(read_timed_key(before + 5000000, &key), 1);
        EXPECT_EQ(key.code, e.code);
        EXPECT_EQ(key.repeat, e.repeat);
        EXPECT_GE(key.at_us, before);
    }
}

// Keys that give the keyboard no code are no presses: Ctrl+2 (a NUL) among them.
TEST_F(KeyTimesWin32, KeysWithoutACodeAreLeftOut) {
    feed({key_event(VK_CONTROL, 0, true), key_event('2', 0, true), key_event('2', 0, false),
          key_event(VK_CONTROL, 0, false), key_event(VK_F1, 0, true), key_event(VK_F1, 0, false),
          key_event(VK_SPACE, ' ', true)});
    TimedKey key{};
    ASSERT_EQ(read_timed_key(clock_now_us() + 5000000, &key), 1);
    EXPECT_EQ(key.code, 0);  // F1: 0, then its second code
    ASSERT_EQ(read_timed_key(clock_now_us() + 5000000, &key), 1);
    EXPECT_EQ(key.code, ' ');
}

TEST_F(KeyTimesWin32, TheDeadlineEndsTheWait) {
    TimedKey key{};
    const long long deadline = clock_now_us() + 100000;
    EXPECT_EQ(read_timed_key(deadline, &key), 0);
    EXPECT_GE(clock_now_us(), deadline);
    // A deadline already past returns at once, with a key that is waiting.
    feed({key_event('A', 'a', true)});
    ASSERT_EQ(read_timed_key(0, &key), 1);
    EXPECT_EQ(key.code, 'a');
}
