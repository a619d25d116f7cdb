// The key prompt over the fake console and a scripted keyboard.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fakes.h"

namespace {

using fake_console::Path;

// Checks how prompt_key drops early keys, shows its text, ends the line and returns one key code,
// with console, keyboard and clock replaced by fakes. Every test starts from an 80 by 25 console
// and a cleared keyboard. The tests then script the keyboard, call the prompt, and read back the
// returned code, the cursor, the recorded writes or the fake clock.
class PromptKey : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        fake_console::reset(80, 25);
        fake_keyboard::reset();
        reset_text_attr();  // a handle, as the pager has taken one
    }
};

TEST_F(PromptKey, ReturnsTheFirstCodeAndLeavesTheSecondWaiting) {
    struct Case {
        std::vector<int> press;
    } cases[] = {{{'q'}},
                 {fake_keyboard::page_down()},
                 {fake_keyboard::keypad_page_down()},
                 {fake_keyboard::f1()},
                 {{fake_keyboard::esc}}};
    for (const Case& c : cases) {
        fake_keyboard::reset();
        fake_keyboard::press(c.press);
        EXPECT_EQ(prompt_key("?"), c.press[0]);
        // For a key that sends two codes, the prompt must consume the first alone, so that the
        // caller can still fetch the second with read_key.
        if (c.press.size() == 2) {
            EXPECT_EQ(key_waiting(), 1);
            EXPECT_EQ(read_key(), c.press[1]);
        }
    }
}

TEST_F(PromptKey, KeysTypedBeforeThePromptNeverAnswerIt) {
    fake_keyboard::type_ahead({'x', 224, 81, 0});
    fake_keyboard::press('y');
    EXPECT_EQ(prompt_key("Go?"), 'y');
    // Nothing left means the early codes were taken off the queue, so they cannot answer a later
    // read either.
    EXPECT_EQ(fake_keyboard::left(), 0);
}

TEST_F(PromptKey, ShowsTheTextAndEndsTheLineBeforeReturning) {
    fake_keyboard::press(fake_keyboard::enter);
    move_cursor(1, 5);
    prompt_key("-- More --");
    EXPECT_EQ(fake_console::row_trimmed(5), "-- More --");
    EXPECT_EQ(fake_console::col(), 1);
    EXPECT_EQ(fake_console::row_of_cursor(), 6);
}

TEST_F(PromptKey, WritesThroughStandardOutputUntilTheConsoleIsReady) {
    fake_keyboard::press('a');
    fake_keyboard::press('b');
    prompt_key("one");
    // Opening the console between the two prompts is what switches the path; the text and its line
    // end stay the same on both.
    console_open();
    prompt_key("two");
    const std::vector<fake_console::Write> expected = {{Path::stdout_print, "one\r\n"},
                                                       {Path::direct, "two\r\n"}};
    ASSERT_EQ(fake_console::writes().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fake_console::writes()[i].path, expected[i].path) << i;
        EXPECT_EQ(fake_console::writes()[i].text, expected[i].text) << i;
    }
}

TEST_F(PromptKey, NullOrEmptyTextShowsNothingButTheLineEnd) {
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        // A fresh console for each text keeps the count of writes at one per pass.
        fake_console::reset(80, 25);
        fake_keyboard::press('k');
        EXPECT_EQ(prompt_key(text), 'k');
        ASSERT_EQ(fake_console::writes().size(), 1u);
        EXPECT_EQ(fake_console::writes()[0].text, "\r\n");
    }
}

TEST_F(PromptKey, WaitsInShortStepsForTheKey) {
    fake_keyboard::press('k');
    const long long before = fake::now_us();
    prompt_key("wait");
    // The fake clock counts microseconds, so the scripted key costs one wait of 50 ms.
    EXPECT_EQ(fake::now_us() - before, 50 * 1000);
}

TEST_F(PromptKey, WithoutAKeyboardItReturnsAtOnce) {
    fake_keyboard::make_unreadable();
    EXPECT_EQ(prompt_key("nobody there"), -1);
    // A clock still at zero shows that the prompt did not wait even one step.
    EXPECT_EQ(fake::now_us(), 0);
    EXPECT_EQ(fake_console::col(), 1) << "the line is still ended";
    EXPECT_EQ(fake_console::row_of_cursor(), 2);
}

}  // namespace
