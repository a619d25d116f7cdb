// The POSIX keyboard's wait, on a pseudo-terminal that is the controlling terminal of a child
// of its own: a continue signal handled on another thread (the sound library runs its own)
// still ends the wait at once, so the screen is drawn again without waiting for a key.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "console/console.h"
#include "tests/support/ring_capture.h"
#include "util/clock.h"

namespace {

std::atomic<long long> redrawn_at_us{0};

// The child's whole run: 0 when the redraw came within a second of the signal.
int redraw_after_continue_on_another_thread(const std::string& slave) {
    if (!ring::take_terminal(slave)) return 3;
    keyboard_begin();
    keyboard_on_resume([] { redrawn_at_us = clock_now_us(); });
    // Only the other thread may take the signal.
    sigset_t continue_signal;
    sigemptyset(&continue_signal);
    sigaddset(&continue_signal, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &continue_signal, nullptr);
    std::atomic<long long> sent_at_us{0};
    std::thread other([&] {
        pthread_sigmask(SIG_UNBLOCK, &continue_signal, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sent_at_us = clock_now_us();
        kill(getpid(), SIGCONT);
        // Held here until the signal is taken, on this thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    const long long start_us = clock_now_us();
    while (redrawn_at_us == 0 && clock_now_us() - start_us < 4000000) wait_for_key(4000);
    other.join();
    keyboard_end();
    if (redrawn_at_us == 0) return 1;
    return redrawn_at_us - sent_at_us < 1000000 ? 0 : 2;
}

TEST(KeyboardPosix, AContinueOnAnotherThreadEndsTheWaitForAKey) {
    std::string slave;
    const int master = ring::open_terminal(&slave);
    ASSERT_GE(master, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(redraw_after_continue_on_another_thread(slave));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    // 1: never drawn again; 2: only when the wait's time was up; 3: no terminal to be had.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
