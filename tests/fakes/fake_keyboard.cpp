// The fake console keyboard: a scripted queue of key presses over the virtual clock.
#include "tests/fakes/fake_keyboard.h"

#include <deque>
#include <utility>

#include "console/console.h"
#include "util/clock.h"

namespace {

struct Press {
    std::vector<int> codes;
    bool while_drawing;
    bool stop = false;  // a stop and continue, with what the shell printed
    std::string shell;
};

struct State {
    std::deque<Press> script;
    std::deque<int> waiting;
    bool readable = true;
    bool raw = false;
    bool idle = false;  // the reader found nothing waiting at idle_since_us
    long long idle_since_us = 0;
    std::function<void()> hook;
    void (*redraw)() = nullptr;
    std::vector<int> read;
};

State state;

void deliver() {
    Press press = std::move(state.script.front());
    state.script.pop_front();
    if (press.stop) {
        stdout_printf("%s", press.shell.c_str());
        stdout_flush();
        if (state.redraw) state.redraw();
        state.idle = false;
        return;
    }
    if (state.hook && !press.while_drawing) state.hook();
    for (int code : press.codes) state.waiting.push_back(code);
    state.idle = false;
}

}  // namespace

namespace fake_keyboard {

void reset() {
    state = State{};
}
void press(std::vector<int> codes) {
    state.script.push_back({std::move(codes), false, false, {}});
}
void press(int code) {
    press(std::vector<int>{code});
}
void press_while_drawing(std::vector<int> codes) {
    state.script.push_back({std::move(codes), true, false, {}});
}
void stop_and_continue(std::string shell) {
    state.script.push_back({{}, false, true, std::move(shell)});
}
void type_ahead(std::vector<int> codes) {
    for (int code : codes) state.waiting.push_back(code);
}
void make_unreadable() {
    state.readable = false;
}
void on_press(std::function<void()> hook) {
    state.hook = std::move(hook);
}
int left() {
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

void keyboard_on_resume(void (*redraw)()) {
    state.redraw = redraw;
}

int key_waiting() {
    if (!state.readable) return -1;
    if (!state.waiting.empty()) return 1;
    if (state.script.empty()) return -1;
    // A scripted press comes only once the reader has been seen waiting for it.
    if (!state.idle) {
        state.idle = true;
        state.idle_since_us = clock_now_us();
        return 0;
    }
    if (clock_now_us() <= state.idle_since_us) return 0;
    deliver();
    return state.waiting.empty() ? 0 : 1;
}

int read_key() {
    if (!state.readable) return -1;
    while (state.waiting.empty()) {
        if (state.script.empty()) return -1;
        deliver();
    }
    int code = state.waiting.front();
    state.waiting.pop_front();
    state.read.push_back(code);
    state.idle = false;
    if (state.waiting.empty() && !state.script.empty() && state.script.front().while_drawing) {
        deliver();
    }
    return code;
}
