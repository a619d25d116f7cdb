// What a signal does as the ring, the box and the screen have asked, in whatever order they
// asked: each case in a child of its own, since a box's signals stay taken for the rest of a
// process and some cases end it.
#include "util/stop_signals_posix.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "util/stop_signals.h"

namespace {

enum class Ask { ignore_hup, hold, release, box, screen, screen_end };

int given_back_pipe = -1;

void give_back() {
    (void)!write(given_back_pipe, "g", 1);
}

void nothing() {}

// Asks, raises `sig` and says what came of it: "given back" when the terminal was given back,
// then how the child ended or what it recorded.
std::string outcome(const std::vector<Ask>& asks, int sig) {
    int report[2];
    if (pipe(report) != 0) return "no pipe";
    const pid_t child = fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        close(report[0]);
        given_back_pipe = report[1];
        for (Ask ask : asks) {
            switch (ask) {
                case Ask::ignore_hup:
                    signal(SIGHUP, SIG_IGN);
                    break;
                case Ask::hold:
                    stop_signals_hold();
                    break;
                case Ask::release:
                    stop_signals_release();
                    break;
                case Ask::box:
                    stop_signals_box_begin();
                    break;
                case Ask::screen:
                    stop_signals_screen_begin(StopSignalScreen{give_back, nothing, nothing});
                    break;
                case Ask::screen_end:
                    stop_signals_screen_end();
                    break;
            }
        }
        raise(sig);
        _exit((stop_signals_box_stopped() ? 1 : 0) + (stop_signal_held() == sig ? 2 : 0));
    }
    close(report[1]);
    std::string said;
    char byte = 0;
    while (read(report[0], &byte, 1) == 1) said = "given back, ";
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return said + "ended by " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
        case 0:
            return said + "nothing";
        case 1:
            return said + "the box stops";
        case 2:
            return said + "held";
        default:
            return said + "exit " + std::to_string(WEXITSTATUS(status));
    }
}

TEST(StopSignals, EachSignalDoesWhatThePartsRunningNowAskedWhateverTheirOrder) {
    using A = Ask;
    struct Case {
        const char* what;
        std::vector<Ask> asks;
        int sig;
        std::string outcome;
    };
    const std::string term = std::to_string(SIGTERM);
    const std::string quit = std::to_string(SIGQUIT);
    const std::string intr = std::to_string(SIGINT);
    const Case cases[] = {
        {"a screen gives the terminal back, then the signal ends the process",
         {A::screen},
         SIGTERM,
         "given back, ended by " + term},
        {"a screen that ended leaves the signal as it was",
         {A::screen, A::screen_end},
         SIGTERM,
         "ended by " + term},
        // The box at a terminal leaves through its loop, whichever of the two asked first.
        {"a box, then a screen", {A::box, A::screen}, SIGTERM, "the box stops"},
        {"a screen, then a box", {A::screen, A::box}, SIGTERM, "the box stops"},
        {"a box whose screen has ended",
         {A::box, A::screen, A::screen_end},
         SIGTERM,
         "the box stops"},
        {"a box takes only its own signals",
         {A::box, A::screen},
         SIGQUIT,
         "given back, ended by " + quit},
        {"a box ignores a reader gone away", {A::box}, SIGPIPE, "nothing"},
        {"also while a file is written", {A::box, A::hold}, SIGPIPE, "nothing"},
        {"a box started under nohup", {A::ignore_hup, A::box}, SIGHUP, "nothing"},
        {"a held signal waits for the file", {A::screen, A::hold}, SIGINT, "held"},
        {"a hold in a box", {A::box, A::hold}, SIGTERM, "held"},
        {"the size limit fails a write while held", {A::hold}, SIGXFSZ, "nothing"},
        {"a released hold gives the signal back to the screen",
         {A::screen, A::hold, A::release},
         SIGINT,
         "given back, ended by " + intr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.asks, c.sig), c.outcome) << c.what;
    }
}

}  // namespace
