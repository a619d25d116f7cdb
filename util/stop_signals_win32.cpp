// The stop signals' policy on Windows. Every handler of a signal or console event that ends the
// process is installed here, from what the parts running now have asked for.
//
// - A ring written to a file (stop_signals_hold): the C runtime's SIGINT, SIGBREAK and SIGTERM
//   are recorded, the writer removes what it half wrote, and the signal is raised again when the
//   hold ends. A signal the process ignores stays ignored. The runtime calls a console's handler
//   on a thread of its own, so the record is atomic.
// - A box (stop_signals_box_begin): Ctrl-C, Ctrl-Break, a closed console, a logoff and a shutdown
//   are recorded and set the event the box's wait wakes on, so that the box leaves through its
//   own loop and says it is gone. The system ends the process as soon as the handler of a
//   closed console returns, and after 5 s at the latest: the handler waits for the box to say
//   it leaves (stop_signals_box_left), a little less than that at most.
// - A screen: the console's mode is changed only for the moment of a read, so there is nothing
//   to give back, and a screen asks for nothing here.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "util/stop_signals.h"

namespace {

using Handler = void (*)(int);

const int held_signals[] = {SIGINT, SIGBREAK, SIGTERM};
const int held_count = sizeof held_signals / sizeof held_signals[0];

Handler saved[held_count];
bool installed[held_count];
std::atomic<int> held{0};

void on_held(int sig) {
    int none = 0;
    held.compare_exchange_strong(none, sig);
}

HANDLE stop_event = nullptr;  // auto-reset: one stop wakes one wait, as a byte in a pipe would
HANDLE left_event = nullptr;
std::atomic<bool> stop_flag{false};
const DWORD close_grace_ms = 4000;

BOOL WINAPI on_console_event(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            stop_flag = true;
            if (stop_event != nullptr) SetEvent(stop_event);
            // The process ends when this returns: the box leaves first, or the grace runs out.
            if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && left_event != nullptr) {
                WaitForSingleObject(left_event, close_grace_ms);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void stop_signals_hold() {
    held = 0;
    for (int i = 0; i < held_count; ++i) {
        saved[i] = std::signal(held_signals[i], on_held);
        installed[i] = saved[i] != SIG_ERR;
        if (saved[i] == SIG_IGN) {
            std::signal(held_signals[i], SIG_IGN);
            installed[i] = false;
        }
    }
}

int stop_signal_held() {
    return held;
}

void stop_signals_release() {
    for (int i = 0; i < held_count; ++i) {
        if (installed[i]) std::signal(held_signals[i], saved[i]);
        installed[i] = false;
    }
    const int sig = held.exchange(0);
    if (sig != 0) std::raise(sig);
}

void stop_signals_box_begin() {
    if (stop_event == nullptr) stop_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (left_event == nullptr) left_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool stop_signals_box_stopped() {
    return stop_flag;
}

std::intptr_t stop_signals_box_wake() {
    return stop_event != nullptr ? reinterpret_cast<std::intptr_t>(stop_event) : -1;
}

// The event resets itself as the wait takes it.
void stop_signals_box_woken() {}

unsigned stop_signals_box_continued() {
    return 0;
}

void stop_signals_box_left() {
    if (left_event != nullptr) SetEvent(left_event);
}
