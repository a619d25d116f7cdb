// The fake console keyboard: a scripted queue of key presses over the virtual clock.
#include "tests/fakes/fake_keyboard.h"

#include <deque>
#include <utility>

#include "console/console.h"
#include "console/key_codes.h"
#include "console/key_times.h"
#include "util/clock.h"

namespace {

// Feeds the code under test from two queues: `script` holds presses still to come, `waiting` the
// codes that have arrived. deliver moves the front press from the first to the second, and the
// polling, blocking and timed readers differ only in when they call it. All codes are finally
// taken by read_key, which also logs them. Waiting costs no real time, as the readers move the
// virtual clock to the moment a press is due.
struct Press {
    std::vector<int> codes;
    bool while_drawing = false;
    long long at_us = -1;  // arrives at this virtual time; -1: while the reader waits
    bool repeat = false;
    bool stop = false;  // a stop and continue, with what the shell printed
    std::string shell;
};

struct State {
    std::deque<Press> script;
    std::deque<int> waiting;
    bool readable = true;
    bool interactive = true;
    bool last_repeat = false;  // the press delivered last was a repeat
    bool raw = false;
    // Together with the time below it proves that the reader really waited: a press without a time
    // is held back until the clock has moved past that moment.
    bool idle = false;  // the reader found nothing waiting at idle_since_us
    long long idle_since_us = 0;
    std::function<void()> hook;
    std::function<void()> script_end;
    void (*redraw)() = nullptr;
    std::vector<int> read;
};

State state;

// Needs a script that is not empty. The press is taken off before the hook runs, so left() called
// from the hook no longer counts it.
void deliver() {
    Press press = std::move(state.script.front());
    state.script.pop_front();
    if (press.stop) {
        // Printed before the redraw, so the redraw has to repair a screen that the shell has
        // written over. The "%s" keeps percent signs in the text from being read as formats.
        stdout_printf("%s", press.shell.c_str());
        stdout_flush();
        if (state.redraw) state.redraw();
        state.idle = false;
        return;
    }
    // Runs before the codes are queued, while the screen is still what the reader was looking at.
    // A press made during drawing skips it, since that screen is unfinished.
    if (state.hook && !press.while_drawing) state.hook();
    state.last_repeat = press.repeat;
    for (int code : press.codes) state.waiting.push_back(code);
    state.idle = false;
}

Press make_press(std::vector<int> codes, bool while_drawing) {
    Press press;
    press.codes = std::move(codes);
    press.while_drawing = while_drawing;
    return press;
}

}  // namespace

namespace fake_keyboard {

void reset() {
    state = State{};
}
void press(std::vector<int> codes) {
    state.script.push_back(make_press(std::move(codes), false));
}
void press(int code) {
    press(std::vector<int>{code});
}
void press_while_drawing(std::vector<int> codes) {
    state.script.push_back(make_press(std::move(codes), true));
}
void stop_and_continue(std::string shell) {
    Press press = make_press({}, false);
    press.stop = true;
    press.shell = std::move(shell);
    state.script.push_back(std::move(press));
}
void type_ahead(std::vector<int> codes) {
    // Goes straight to the arrived codes, so neither the hook nor the clock plays a part.
    for (int code : codes) state.waiting.push_back(code);
}
void press_at(long long at_us, std::vector<int> codes, bool repeat) {
    Press press = make_press(std::move(codes), false);
    // Only the front of the script is ever looked at, so presses come in the order added: one for
    // 100 added after one for 500 arrives at 500.
    press.at_us = at_us;
    press.repeat = repeat;
    state.script.push_back(std::move(press));
}
void press_at(long long at_us, int code, bool repeat) {
    press_at(at_us, std::vector<int>{code}, repeat);
}
void make_unreadable() {
    state.readable = false;
}
void set_interactive(bool interactive) {
    state.interactive = interactive;
}
void on_press(std::function<void()> hook) {
    state.hook = std::move(hook);
}
void on_script_end(std::function<void()> hook) {
    state.script_end = std::move(hook);
}
int left() {
    // A press of a prefix and its code counts as 1 while in the script and as 2 once delivered.
    return static_cast<int>(state.script.size() + state.waiting.size());
}
const std::vector<int>& codes_read() {
    return state.read;
}
bool raw() {
    return state.raw;
}

}  // namespace fake_keyboard

void keyboard_begin() {
    state.raw = true;
}

void keyboard_end() {
    state.raw = false;
}

void keyboard_take_ctrl_c() {}

void keyboard_on_resume(void (*redraw)()) {
    state.redraw = redraw;
}

int key_waiting() {
    // Checked before the queue, so codes that have already arrived are out of reach too once the
    // keyboard is unreadable.
    if (!state.readable) return -1;
    if (!state.waiting.empty()) return 1;
    if (state.script.empty()) return -1;
    if (state.script.front().at_us >= 0) {
        if (clock_now_us() < state.script.front().at_us) return 0;
        deliver();
        return 1;
    }
    // A scripted press comes only once the reader has been seen waiting for it.
    if (!state.idle) {
        state.idle = true;
        state.idle_since_us = clock_now_us();
        return 0;
    }
    if (clock_now_us() <= state.idle_since_us) return 0;
    deliver();
    // A stop and continue is delivered without any codes, so there may still be nothing to read.
    return state.waiting.empty() ? 0 : 1;
}

int read_key() {
    if (!state.readable) return -1;
    // A loop, because a stop and continue brings no code and the next press must then be fetched.
    // A press without a time has -1 here, which does not move the clock.
    while (state.waiting.empty()) {
        if (state.script.empty()) return -1;
        clock_sleep_until_us(state.script.front().at_us);
        deliver();
    }
    int code = state.waiting.front();
    state.waiting.pop_front();
    state.read.push_back(code);
    state.idle = false;
    // Waits for the last code of the current key, so a prefix and its second code are not split by
    // the press that follows.
    if (state.waiting.empty() && !state.script.empty() && state.script.front().while_drawing) {
        deliver();
    }
    return code;
}

int read_timed_key(long long deadline_us, TimedKey* key) {
    if (!state.readable) return -1;
    if (state.waiting.empty()) {
        // The script is looked at again after the hook, so presses added there keep the read going
        // instead of ending it with -1.
        if (state.script.empty() && state.script_end) state.script_end();
        if (state.script.empty()) return -1;
        const long long at = state.script.front().at_us;
        // A negative deadline means none. With a press at 500 and a deadline of 300 the clock
        // stops at 300 and the result is 0; the press stays in the script for a later call.
        if (deadline_us >= 0 && at > deadline_us) {
            clock_sleep_until_us(deadline_us);
            return 0;
        }
        clock_sleep_until_us(at);
        deliver();
    }
    key->at_us = clock_now_us();
    // Must be read before read_key, which may deliver the next press and overwrite the flag with
    // that one's.
    key->repeat = state.last_repeat;
    key->code = read_key();
    // The second code is taken off as well, or the next call would return it as a key of its own;
    // the caller sees only the prefix.
    if ((key->code == key_fn_prefix || key->code == key_nav_prefix) && !state.waiting.empty())
        read_key();
    return 1;
}

// Scripted presses come while read_timed_key waits, never during another wait.
long long keyboard_wait_beside(long long deadline_us, std::vector<std::intptr_t>*) {
    return deadline_us;
}

bool keyboard_interactive() {
    return state.interactive;
}

KeyboardLack keyboard_lack() {
    return state.interactive ? KeyboardLack::none : KeyboardLack::input_not_terminal;
}
