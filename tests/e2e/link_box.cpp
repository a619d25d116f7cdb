// Linked boxes end to end: a real mosquitto on a free port of 127.0.0.1 with its own
// configuration, the sender and the headless box as real programs, the box's sound through
// SDL's disk driver into the paced FIFO.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/presence.h"
#include "tests/support/broker_process.h"
#include "tests/support/ring_capture.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/tone_bell.h"

namespace {

using ring::free_port;
using ring::mosquitto_program;
using ring::pub_program;
using ring::spawn;
using ring::sub_program;
using ring::wait_status;
using Broker = ring::BrokerProcess;

// The boxes' train registers go to a state folder of the tests' own, never the user's.
const bool own_state_folder = [] {
    static ring::TempDir state;
    return setenv("XDG_STATE_HOME", state.path().c_str(), 1) == 0;
}();

// Cleared for every program the tests start, so nothing of the caller's own broker leaks in.
const std::vector<std::string> broker_env = {
    "PEALWIRE_BROKER", "PEALWIRE_BROKER_USER", "PEALWIRE_BROKER_PASSWORD",
    "PEALWIRE_BROKER_PASSWORD_FILE", "PEALWIRE_BROKER_CAFILE"};

ring::Run pealwire(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    ring::Launch launch;
    launch.program = PEALWIRE_PROGRAM;
    launch.args = args;
    launch.set_env = env;
    launch.set_env.push_back("SDL_AUDIODRIVER=dummy");
    launch.unset_env = broker_env;
    return ring::run(launch);
}

// Waits (bounded) until the box's status at the broker is `state`: present once the box has
// said so, gone once its leaving or its will came. `options` are more of mosquitto_sub's (a CA
// file and a user, for a broker with TLS).
bool box_status_is(const Broker& broker, const std::string& box, const std::string& state,
                   const std::string& options = "") {
    const std::string topic = "pealwire/default/box/" + box + "/status";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    while (std::chrono::steady_clock::now() < until) {
        const std::string command = std::string(sub_program) + " -p " +
                                    std::to_string(broker.port()) + " -h 127.0.0.1 -t " + topic +
                                    " -C 1 -W 1 " + options + " 2>/dev/null";
        std::string seen;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, pipe) != nullptr) seen += line;
            pclose(pipe);
        }
        if (seen.find("state=" + state) != std::string::npos) return true;
        // Another state, retained, comes at once: ask again a little later.
        if (!seen.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// What stands retained at `topic` (or the first message there within 2 s).
std::string standing_at(const Broker& broker, const std::string& topic) {
    const std::string command = std::string(sub_program) + " -p " + std::to_string(broker.port()) +
                                " -h 127.0.0.1 -t " + topic + " -C 1 -W 2 2>/dev/null";
    std::string seen;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr) seen += line;
        pclose(pipe);
    }
    return seen;
}

bool box_present(const Broker& broker, const std::string& box, const std::string& options = "") {
    return box_status_is(broker, box, "present", options);
}

int publish(const Broker& broker, const std::string& box, const std::string& payload) {
    return wait_status(
        spawn({pub_program, "-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-q", "1", "-t",
               "pealwire/default/box/" + box + "/bell", "-m", payload}));
}

// How a program reaches the broker: its switches and environment, and mosquitto_sub's options.
struct Reach {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string sub_options;
};

// A box's device opens as the box starts, and again after a rest or a stop. On a loaded
// machine its first callbacks come late by less and less for up to a second, which its clock
// cannot yet tell from a clock that runs fast (strikes up to 2 ms off then): the link's rhythm is
// measured on a settled device, the first second's by bench_link.
void let_the_device_settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

// Ends a box `after_ms` from now, once what was sent to it has rung: timed from the test's last
// step, not from the box's start, so a slow start (a sanitizer build, a loaded machine) cuts
// nothing off. The box's own end_at_ms stays only as a backstop.
void end_box_after(const std::atomic<int>& pid, int after_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    if (pid > 0) kill(pid, SIGTERM);
}

// The box Exeter, headless or at a terminal, its sound captured, ended by SIGTERM `for_ms`
// after its start; `while_up` runs once it is present and its device has settled.
template <typename F>
ring::Run run_box(const Broker& broker, const Reach& reach, int for_ms,
                  const std::vector<std::string>& extra, F while_up, bool terminal = false) {
    ring::Launch launch;
    launch.terminal = terminal;
    launch.program = PEALWIRE_PROGRAM;
    launch.args = reach.args;
    launch.args.push_back("/BOX:Exeter");
    launch.args.insert(launch.args.end(), extra.begin(), extra.end());
    launch.unset_env = broker_env;
    launch.set_env = reach.env;
    launch.capture = true;
    launch.end_at_ms = for_ms;
    ring::Run run;
    std::thread box([&] { run = ring::run(launch); });
    const bool present = box_present(broker, "Exeter", reach.sub_options);
    let_the_device_settle();
    if (present) while_up();
    box.join();
    EXPECT_TRUE(present);
    return run;
}

template <typename F>
ring::Run run_box(const Broker& broker, int for_ms, const std::vector<std::string>& extra,
                  F while_up, bool terminal = false) {
    return run_box(broker, Reach{{broker.address()}, {}, ""}, for_ms, extra, while_up, terminal);
}

class LinkBox : public testing::Test {
  protected:
    void SetUp() override {
        if (access(mosquitto_program, X_OK) != 0 || access(pub_program, X_OK) != 0) {
            GTEST_SKIP() << "no mosquitto broker and clients";
        }
        broker_ = std::make_unique<Broker>(dir_.path());
        ASSERT_TRUE(broker_->up());
    }
    ring::TempDir dir_;
    std::unique_ptr<Broker> broker_;
};

// Onsets in ms after the first.
std::vector<double> onsets_ms(const ring::Run& run) {
    std::vector<double> result;
    const std::vector<long> onsets = ring::find_onsets(run.audio);
    for (long frame : onsets) {
        result.push_back(static_cast<double>(frame - onsets[0]) * 1000.0 / run.device_rate);
    }
    return result;
}

// The strikes of a code at `heard[first]` on, against the nominal starts of `groups` at the
// normal tempo, to within a millisecond.
void expect_rhythm(const std::vector<double>& heard, size_t first, const std::vector<int>& groups) {
    const std::vector<double> nominal = ring::nominal_starts(groups, 260, 75);
    ASSERT_GE(heard.size(), first + nominal.size());
    for (size_t i = 0; i < nominal.size(); ++i) {
        EXPECT_NEAR(heard[first + i] - heard[first], nominal[i], 1.0) << first + i;
    }
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(LinkSend, WithoutABrokerFails) {
    const ring::Run run =
        pealwire({"/BROKER:127.0.0.1:" + std::to_string(free_port()), "/TO:Exeter", "3", "1", "1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Error: Can't reach the broker 127.0.0.1:"), std::string::npos)
        << run.err;
}

// No sound device opens and the link fails right after: SDL lets go of its driver on a thread
// of its own with the drivers' standard error muted, and the box's error must still be said,
// every time. ALSA started and its device not found holds SDL a while (its hot-plug thread).
// The link fails for good at once: TLS cannot start with a CA file that holds no certificate (a
// broker that is not there is waited for).
TEST(LinkBoxWithoutSound, TheLinksErrorIsNeverLost) {
    ring::TempDir dir;
    const std::string ca = dir.path() + "/ca.crt";
    std::ofstream(ca) << "not a certificate\n";
    int port = 0;
    const int listener = ring::listen_loopback(&port);
    ASSERT_GE(listener, 0);
    fcntl(listener, F_SETFD, FD_CLOEXEC);
    // Taken and let go, so the queue of connections never fills and holds a connect up.
    std::atomic<bool> done{false};
    std::thread taker([&] {
        while (!done) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                const int taken = accept(listener, nullptr, nullptr);
                if (taken >= 0) close(taken);
            }
        }
    });
    const std::string where = "127.0.0.1:" + std::to_string(port);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/BOX:Exeter"},
          std::vector<std::string>{"/DEBUG", "/BOX:Exeter"}}) {
        SCOPED_TRACE(args[0]);
        for (int n = 0; n < 20; ++n) {
            ring::Launch launch;
            launch.program = PEALWIRE_PROGRAM;
            launch.args = args;
            launch.set_env = {"SDL_AUDIODRIVER=alsa", "AUDIODEV=pealwire_no_such_device",
                              "PEALWIRE_BROKER=mqtts://" + where, "PEALWIRE_BROKER_CAFILE=" + ca};
            launch.unset_env = broker_env;
            launch.end_at_ms = 20000;
            const ring::Run run = ring::run(launch);
            EXPECT_EQ(run.status, 2) << n;
            EXPECT_NE(run.err.find("Error: TLS with the broker " + where + " failed"),
                      std::string::npos)
                << "run " << n << ": " << run.err;
        }
    }
    done = true;
    taker.join();
    close(listener);
}

TEST(LinkSend, BadValuesFail) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"/TO:Exe ter", "2"}, "Error: /TO: needs a box name"},
        {{"/TO:Exeter", "/BROKER:localhost:0", "2"}, "Error: The broker's port"},
        {{"/TO:Exeter", "/PLAYOUT:x", "2"}, "Error: /PLAYOUT: needs"},
        {{"/TO:Exeter"}, "Error: No code to send"},
        {{"/BOX:Exeter", "3", "1", "1"}, "Error: A code to send needs /TO: and a box name\n"},
        {{"/BOX:Exeter", "/4"}, "Error: A code to send needs /TO: and a box name\n"},
        {{"/TO:Exeter", "100"}, "Error: A group of a code to send"},
    };
    for (const auto& c : cases) {
        const ring::Run run = pealwire(c.args);
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

// A broker that takes the connection and never answers it: a socket that listens and is never
// read, where the system takes the connection and queues it. The box says once that its link is
// not made and why, as it says a loss, and goes on trying; under /DEBUG each attempt that the
// library gives up is told too.
TEST(LinkSilentBroker, ABoxSaysThatNoAnswerCame) {
    int port = 0;
    const int listener = ring::listen_loopback(&port);
    ASSERT_GE(listener, 0);
    fcntl(listener, F_SETFD, FD_CLOEXEC);
    const std::string said = "waiting for the broker at 127.0.0.1:" + std::to_string(port) +
                             " (no answer from the broker)\n";
    auto box = [&](const std::vector<std::string>& more, int for_ms) {
        ring::Launch launch;
        launch.program = PEALWIRE_PROGRAM;
        launch.args = {"/BROKER:127.0.0.1:" + std::to_string(port), "/BOX:Exeter"};
        launch.args.insert(launch.args.end(), more.begin(), more.end());
        launch.set_env = {"SDL_AUDIODRIVER=dummy"};
        launch.unset_env = broker_env;
        // Past the first try's 5 s; under /DEBUG past the library's keep-alive of 10 s too.
        launch.end_at_ms = for_ms;
        return ring::run(launch);
    };
    ring::Run plain;
    std::thread first([&] { plain = box({}, 9000); });
    const ring::Run debug = box({"/DEBUG"}, 15000);
    first.join();
    close(listener);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, said);
    EXPECT_EQ(debug.status, 0) << debug.err;
    EXPECT_EQ(count_of(debug.err, said), 1u) << debug.err;
    EXPECT_NE(debug.err.find("DEBUG: link: connecting failed (no answer from the broker), "
                             "reconnecting\n"),
              std::string::npos)
        << debug.err;
}

// A send ends with what became of its code at each box: 0 once both boxes rang it; for a box
// of a misspelt name or one that has left, the status 3 and an Error: line naming it, within the
// bound (the code's length, the playout delay and 2 s), and at once for one known to be gone.
TEST_F(LinkBox, ASendEndsWithWhatBecameOfItsCodeAtEachBox) {
    auto headless = [&](const std::string& box, std::atomic<int>* pid) {
        ring::Launch launch;
        launch.program = PEALWIRE_PROGRAM;
        launch.args = {broker_->address(), "/BOX:" + box};
        launch.unset_env = broker_env;
        launch.set_env = {"SDL_AUDIODRIVER=dummy"};
        launch.end_at_ms = 60000;  // a backstop: each is ended below
        launch.pid = pid;
        return launch;
    };
    std::atomic<int> exeter_pid{0}, cowley_pid{0};
    ring::Run exeter, cowley;
    std::thread exeter_box([&] { exeter = ring::run(headless("Exeter", &exeter_pid)); });
    std::thread cowley_box([&] { cowley = ring::run(headless("Cowley", &cowley_pid)); });
    const bool up = box_present(*broker_, "Exeter") && box_present(*broker_, "Cowley");
    const ring::Run both =
        up ? pealwire({broker_->address(), "/TO:Exeter", "/TO:Cowley", "/4"}) : ring::Run{};
    const ring::Run misspelt = up ? pealwire({broker_->address(), "/TO:Exter", "2"}) : ring::Run{};
    if (cowley_pid > 0) kill(cowley_pid, SIGTERM);
    cowley_box.join();
    const bool left = box_status_is(*broker_, "Cowley", "gone");
    const ring::Run gone =
        left ? pealwire({broker_->address(), "/TO:Cowley", "/TO:Exeter", "2"}) : ring::Run{};
    if (exeter_pid > 0) kill(exeter_pid, SIGTERM);
    exeter_box.join();
    ASSERT_TRUE(up && left);
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.err, "");
    // 3 1 1 lasts 1.79 s: the send waits until it has rung at both.
    EXPECT_GE(both.wall_ms, 1790.0);
    EXPECT_EQ(misspelt.status, 3) << misspelt.err;
    EXPECT_NE(misspelt.err.find("Error: No box Exter heard the code within 2."), std::string::npos)
        << misspelt.err;
    EXPECT_LT(misspelt.wall_ms, 2410.0 + 3000.0);
    EXPECT_EQ(gone.status, 3) << gone.err;
    EXPECT_EQ(gone.err, "Error: Cowley has left the line: the code was not rung\n");
    EXPECT_EQ(count_of(exeter.out, "from pealwire: 3 1 1 "), 1u) << exeter.out;
    EXPECT_EQ(count_of(exeter.out, "from pealwire: 2 "), 1u) << exeter.out;
}

// The sender's offsets at the far bell, to within a millisecond, and one line for the code.
TEST_F(LinkBox, ABoxRingsWhatAnotherSendsAtItsRhythm) {
    const struct {
        std::vector<std::string> sender;  // null: typed by mosquitto_pub
        const char* typed;
        std::vector<int> groups;
        int interval_ms, gap_unit_ms;
        const char* line;
        bool terminal = false;  // the box at a terminal, its screen drawn on standard output
    } cases[] = {
        {{"/BOX:Crediton", "/TO:Exeter", "3", "1", "1"},
         nullptr,
         {3, 1, 1},
         260,
         75,
         "from Crediton: 3 1 1 /4 Class 4 - Block train\n"},
        {{"/BOX:Crediton", "/TO:Exeter", "/SARC", "/TOS"},
         nullptr,
         {2, 1},
         460,
         150,
         "from Crediton: 2 1 /TOS Train out of section\n"},
        {{}, "3-1-1", {3, 1, 1}, 260, 75, "from (a message): 3 1 1 /4 Class 4 - Block train\n"},
        {{"/BOX:Crediton", "/TO:Exeter", "3", "1", "1"},
         nullptr,
         {3, 1, 1},
         260,
         75,
         "from Crediton: 3 1 1 /4 Class 4 - Block train",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.terminal ? " at a terminal" : ""));
        int sent = -1;
        const ring::Run box = run_box(
            *broker_, 7000, {},
            [&] {
                if (c.typed != nullptr) {
                    sent = publish(*broker_, "Exeter", c.typed);
                } else {
                    std::vector<std::string> args = c.sender;
                    args.insert(args.begin(), broker_->address());
                    sent = pealwire(args).status;
                }
            },
            c.terminal);
        EXPECT_EQ(sent, 0);
        EXPECT_EQ(box.status, 0) << box.err;
        const std::vector<double> heard = onsets_ms(box);
        const std::vector<double> nominal =
            ring::nominal_starts(c.groups, c.interval_ms, c.gap_unit_ms);
        ASSERT_EQ(heard.size(), nominal.size()) << box.err;
        for (size_t i = 0; i < heard.size(); ++i) EXPECT_NEAR(heard[i], nominal[i], 1.0) << i;
        const size_t at = box.out.find(" from ");
        ASSERT_NE(at, std::string::npos) << box.out;
        if (c.terminal) {
            // The box's screen, not its headless log; the screen goes on after the line.
            EXPECT_NE(box.out.find("PEALWIRE box Exeter"), std::string::npos) << box.out;
            EXPECT_EQ(box.out.compare(at + 1, std::strlen(c.line), c.line), 0) << box.out;
        } else {
            EXPECT_EQ(box.out.substr(at + 1), c.line);
        }
    }
}

// The headless box names what it hears by the user's own codes, as /LIST does.
TEST_F(LinkBox, ABoxNamesCodesByTheUsersOwn) {
    const std::string codes = dir_.path() + "/codes.tsv";
    std::ofstream(codes) << "/4\t3 1 1\tMy own class four\n/PWAY\t1 3\tEngineer's train\n";
    int sent = -1;
    int typed = -1;
    const ring::Run box = run_box(*broker_, 7000, {"/CODES:" + codes}, [&] {
        sent = pealwire({broker_->address(), "/BOX:Crediton", "/TO:Exeter", "3", "1", "1"}).status;
        typed = publish(*broker_, "Exeter", "1 3");
    });
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_NE(box.out.find(" from Crediton: 3 1 1 /4 My own class four\n"), std::string::npos)
        << box.out;
    EXPECT_NE(box.out.find(" from (a message): 1 3 /PWAY Engineer's train\n"), std::string::npos)
        << box.out;
}

// The numbers of `field` (`name=1,2`) in the payloads of `kind` among `lines`, one list each.
std::vector<std::vector<long long>> fields_of(const std::string& lines, const std::string& kind,
                                              const std::string& field) {
    std::vector<std::vector<long long>> result;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("pealwire 1 " + kind + " ", 0) != 0) continue;
        std::vector<long long> numbers;
        const size_t at = line.find(" " + field + "=");
        if (at != std::string::npos) {
            const size_t from = at + field.size() + 2;
            std::istringstream values(line.substr(from, line.find(' ', from) - from));
            for (std::string value; std::getline(values, value, ',');) {
                numbers.push_back(std::stoll(value));
            }
        }
        result.push_back(numbers);
    }
    return result;
}

// The box Crediton at a terminal taps 2 2 on its key to the headless box: each tap goes out at
// once, and the far bell rings it at the offset its sender published, to within a millisecond;
// the whole code that follows fills in nothing, so each strike rings once.
TEST_F(LinkBox, LiveTapsFromABoxAtATerminalRingAtTheSendersOffsets) {
    if (access(sub_program, X_OK) != 0) GTEST_SKIP() << "no mosquitto_sub";
    ring::Launch crediton;
    crediton.program = PEALWIRE_PROGRAM;
    crediton.args = {broker_->address(), "/BOX:Crediton", "/TO:Exeter"};
    crediton.unset_env = broker_env;
    crediton.set_env = {"SDL_AUDIODRIVER=dummy"};
    crediton.terminal = true;
    // 0.26 s within a group, 1.2 s between the groups; the 2 s pause after ends the code.
    crediton.keys = {{2000, "1"}, {2260, "1"}, {3460, "1"}, {3720, "1"}};
    crediton.end_at_ms = 3720 + 2000 + 2000;
    ring::Run sender;
    std::string published;
    const ring::Run box = run_box(*broker_, 12000, {}, [&] {
        // Four taps and the code, or at most 20 s.
        const std::string command = std::string(sub_program) + " -h 127.0.0.1 -p " +
                                    std::to_string(broker_->port()) +
                                    " -t pealwire/default/box/Exeter/bell -C 5 -W 20 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // Subscribed well before the first key.
        std::thread tapper([&] { sender = ring::run(crediton); });
        char line[1024];
        while (std::fgets(line, sizeof line, pipe) != nullptr) published += line;
        pclose(pipe);
        tapper.join();
    });
    EXPECT_EQ(sender.status, 0) << sender.err;
    EXPECT_NE(sender.out.find("1 to Exeter"), std::string::npos) << sender.out;
    EXPECT_EQ(box.status, 0) << box.err;
    // The taps in order of their index, then the whole code.
    const std::vector<std::vector<long long>> index = fields_of(published, "tap", "index");
    const std::vector<std::vector<long long>> at = fields_of(published, "tap", "at");
    ASSERT_EQ(at.size(), 4u) << published;
    for (size_t i = 0; i < at.size(); ++i) {
        ASSERT_EQ(index[i], std::vector<long long>{static_cast<long long>(i)}) << published;
        ASSERT_EQ(at[i].size(), 1u) << published;
    }
    const std::vector<std::vector<long long>> groups = fields_of(published, "code", "groups");
    ASSERT_EQ(groups.size(), 1u) << published;
    EXPECT_EQ(groups[0], (std::vector<long long>{2, 2})) << published;
    EXPECT_EQ(fields_of(published, "code", "at")[0],
              (std::vector<long long>{at[0][0], at[1][0], at[2][0], at[3][0]}))
        << published;
    const std::vector<double> heard = onsets_ms(box);
    ASSERT_EQ(heard.size(), 4u) << box.err;
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_NEAR(heard[i], static_cast<double>(at[i][0]) / 1000.0, 1.0) << i;
    }
    EXPECT_EQ(count_of(box.out, " from Crediton: 2 2 /ASSIST"), 1u) << box.out;
}

// A box waiting between codes lets its device go, SDL's audio thread and all, and takes it up
// again as the next code arrives, in time for its first strike; a line's own recording is read
// only as a code comes on it. Its own peak stays that of a box with one recording.
TEST_F(LinkBox, AnIdleBoxRestsItsDeviceAndTakesItUpForEachCode) {
    ring::Launch launch;
    launch.program = PEALWIRE_PROGRAM;
    launch.args = {broker_->address(), "/BOX:Exeter", "/TO:Crediton"};
    launch.unset_env = broker_env;
    launch.capture = true;
    launch.end_at_ms = 100000;
    std::atomic<int> pid{0};
    launch.pid = &pid;
    ring::Run box;
    std::thread running([&] { box = ring::run(launch); });
    const bool present = box_present(*broker_, "Exeter");
    int threads_started = -1;
    long idle_peak_kb = -1;
    int threads_ringing = -1;
    int threads_rested = -1;
    int sent_first = -1;
    int sent_next = -1;
    if (present) {
        threads_started = ring::process_sdl_threads(pid);
        // A while after its start, as a box waits between trains.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        idle_peak_kb = ring::process_peak_kb(pid);
        const std::vector<std::string> send = {
            broker_->address(), "/BOX:Crediton", "/TO:Exeter", "3", "1", "1"};
        sent_first = pealwire(send).status;
        threads_ringing = ring::process_sdl_threads(pid);
        // Rested half a minute after its last strike; 60 s at the most.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((threads_rested = ring::process_sdl_threads(pid)) > 0 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        sent_next = pealwire(send).status;
    }
    end_box_after(pid, 3000);
    running.join();
    ASSERT_TRUE(present);
    EXPECT_GT(threads_started, 0);
    // Some 11 MB here: the C++ runtime, libmosquitto and the OpenSSL it loads, SDL and the one
    // recording; the line's recording is not read while no code comes on it.
    EXPECT_GT(idle_peak_kb, 0);
    EXPECT_LT(idle_peak_kb, ring::peak_bound_kb(16 * 1024, 128 * 1024));
    EXPECT_EQ(sent_first, 0);
    EXPECT_GT(threads_ringing, 0);
    EXPECT_EQ(threads_rested, 0);
    EXPECT_EQ(sent_next, 0);
    EXPECT_EQ(box.status, 0) << box.err;
    // Each code on a device just opened, which may still be finding its pace: a little more
    // room than a settled one.
    const std::vector<double> heard = onsets_ms(box);
    const std::vector<double> nominal = ring::nominal_starts({3, 1, 1}, 260, 75);
    ASSERT_EQ(heard.size(), 2 * nominal.size()) << box.err;
    for (size_t code = 0; code < 2; ++code) {
        const double first = heard[code * nominal.size()];
        for (size_t i = 0; i < nominal.size(); ++i)
            EXPECT_NEAR(heard[code * nominal.size() + i] - first, nominal[i], 3.0) << code << i;
    }
    EXPECT_GE(box.segments.size(), 2u);
}

// A copy of a code, redelivered or sent twice, rings once; a bad message is counted.
TEST_F(LinkBox, DuplicatesRingOnceAndBadMessagesAreCounted) {
    const std::string code = "pealwire 1 code from=Crediton run=7 seq=3 groups=2 at=0,260000";
    const ring::Run box = run_box(*broker_, 6000, {"/DEBUG"}, [&] {
        EXPECT_EQ(publish(*broker_, "Exeter", code), 0);
        EXPECT_EQ(publish(*broker_, "Exeter", code), 0);
        EXPECT_EQ(publish(*broker_, "Exeter", "pealwire 1 code from=Crediton run=7 seq=4 at=5"), 0);
        EXPECT_EQ(publish(*broker_, "Exeter", "\x1b]0;owned\x07"), 0);
    });
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_EQ(onsets_ms(box).size(), 2u) << box.err;
    EXPECT_NE(box.err.find("DEBUG: link: a bad message dropped (a code's first offset is not 0)"),
              std::string::npos)
        << box.err;
    EXPECT_NE(box.err.find("bad messages 2"), std::string::npos) << box.err;
    EXPECT_NE(box.err.find("duplicate"), std::string::npos);
    // Nothing of the bad message reached the output.
    EXPECT_EQ(box.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(box.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(box.out.find("from Crediton: 2\n"), box.out.rfind("from Crediton: 2\n"));
}

// Two codes from a script, one send after the other: each send ends once its code has rung, and
// the far bell rings two codes whole, each at its rhythm, a pause between, never one code of both.
TEST_F(LinkBox, CodesSentBackToBackFromAScriptRingAsTwoCodes) {
    ring::Run first, second;
    const ring::Run box = run_box(*broker_, 14000, {}, [&] {
        first = pealwire({broker_->address(), "/TO:Exeter", "3", "1", "1"});
        second = pealwire({broker_->address(), "/TO:Exeter", "2", "1"});
    });
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    const std::vector<double> heard = onsets_ms(box);
    ASSERT_EQ(heard.size(), 5u + 3u) << box.err;
    expect_rhythm(heard, 0, {3, 1, 1});
    expect_rhythm(heard, 5, {2, 1});
    EXPECT_GE(heard[5] - heard[4], 1500.0 - 1.0);
    EXPECT_EQ(count_of(box.out, " from pealwire: "), 2u) << box.out;
}

// Ten thousand codes at once from one box: the box stays small, ends on time, and the bell
// stops once the codes that may wait for its line have rung.
TEST_F(LinkBox, AFloodIsBounded) {
    const std::string lines = dir_.path() + "/flood.txt";
    {
        std::ofstream out(lines);
        for (int n = 1; n <= 10000; ++n) {
            out << "pealwire 1 code from=Flood run=1 seq=" << n
                << " groups=3,1,1 at=0,260000,520000,1155000,1790000\n";
        }
    }
    const ring::Run box = run_box(*broker_, 20000, {"/DEBUG"}, [&] {
        const std::string command = std::string(pub_program) + " -h 127.0.0.1 -p " +
                                    std::to_string(broker_->port()) +
                                    " -q 1 -t pealwire/default/box/Exeter/bell -l < " + lines;
        EXPECT_EQ(std::system(command.c_str()), 0);
    });
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_LT(box.wall_ms, 20000 + 3000);
    // The box's own peak, measured at 11.4 MB (113-121 MB with the sanitizers).
    EXPECT_GT(box.own_peak_kb, 0);
    EXPECT_LT(box.own_peak_kb, ring::peak_bound_kb(32 * 1024, 240 * 1024));
    const std::vector<double> heard = onsets_ms(box);
    ASSERT_FALSE(heard.empty());
    // The first code, then those that may wait for the line (10 s), while the flood still
    // comes: never for minutes.
    EXPECT_LT(heard.back(), 15000.0);
    EXPECT_NE(box.err.find("over the bounds"), std::string::npos);
}

// The broker comes back after a stop: the box reconnects on its own and says so. A code sent
// while the broker was away fails at its sender and never rings later; one sent after rings
// once, at its rhythm.
TEST_F(LinkBox, ABoxReconnectsWhenTheBrokerComesBack) {
    bool again = false;
    int during = -1;
    std::string during_err;
    int sent = -1;
    const ring::Run box = run_box(*broker_, 14000, {"/DEBUG"}, [&] {
        broker_->stop();
        const ring::Run outage =
            pealwire({broker_->address(), "/BOX:Crediton", "/TO:Exeter", "3", "1", "1"});
        during = outage.status;
        during_err = outage.err;
        broker_->start();
        again = box_present(*broker_, "Exeter");
        sent = pealwire({broker_->address(), "/BOX:Crediton", "/TO:Exeter", "2", "2"}).status;
    });
    EXPECT_EQ(during, 2);
    EXPECT_NE(during_err.find("Error: Can't reach the broker 127.0.0.1:"), std::string::npos)
        << during_err;
    EXPECT_TRUE(again);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_NE(box.err.find("link lost, reconnecting\n"), std::string::npos) << box.err;
    const std::vector<double> heard = onsets_ms(box);
    const std::vector<double> nominal = ring::nominal_starts({2, 2}, 260, 75);
    ASSERT_EQ(heard.size(), nominal.size()) << box.err;
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_NEAR(heard[i], nominal[i], 1.0) << i;
    // One line, for the code sent after; none for the one that never reached the broker.
    const size_t at = box.out.find(" from ");
    ASSERT_NE(at, std::string::npos) << box.out;
    EXPECT_EQ(box.out.substr(at + 1),
              "from Crediton: 2 2 /ASSIST Train assisting in rear (per locomotive)\n");
    EXPECT_NE(box.err.find("duplicate 0,"), std::string::npos) << box.err;
}

// The box Exeter headless under /DEBUG, its sound captured; the caller says when it stops and
// ends.
ring::Launch headless_exeter(const Broker& broker) {
    ring::Launch launch;
    launch.program = PEALWIRE_PROGRAM;
    launch.args = {broker.address(), "/BOX:Exeter", "/DEBUG"};
    launch.unset_env = broker_env;
    launch.capture = true;
    return launch;
}

// Two boxes with a line between them: a commutator turned at one from outside (a lever frame's
// controller) stands retained at the broker and moves the other's repeater; the box killed, its
// will says it is gone, and the repeater shows unknown, never its last state.
TEST_F(LinkBox, AFarBoxsCommutatorShowsOnTheRepeaterUntilItIsGone) {
    if (access(sub_program, X_OK) != 0) GTEST_SKIP() << "no mosquitto_sub";
    ASSERT_TRUE(own_state_folder);
    auto headless = [&](const std::string& box, const std::string& far, std::atomic<int>* pid) {
        ring::Launch launch;
        launch.program = PEALWIRE_PROGRAM;
        launch.args = {broker_->address(), "/BOX:" + box, "/TO:" + far};
        launch.unset_env = broker_env;
        launch.set_env = {"SDL_AUDIODRIVER=dummy"};
        launch.end_at_ms = 60000;  // a backstop: each is ended below
        launch.pid = pid;
        return launch;
    };
    std::atomic<int> exeter_pid{0}, crediton_pid{0};
    ring::Run exeter, crediton;
    std::thread exeter_box(
        [&] { exeter = ring::run(headless("Exeter", "Crediton", &exeter_pid)); });
    std::thread crediton_box(
        [&] { crediton = ring::run(headless("Crediton", "Exeter", &crediton_pid)); });
    const bool up = box_present(*broker_, "Exeter") && box_present(*broker_, "Crediton");
    const std::string topic = "pealwire/default/box/Exeter/instrument/Crediton";
    std::string standing;
    if (up) {
        EXPECT_EQ(wait_status(
                      spawn({pub_program, "-h", "127.0.0.1", "-p", std::to_string(broker_->port()),
                             "-q", "1", "-t", topic + "/set", "-m", "Line Clear"})),
                  0);
        // As it stands at the broker, retained, for a box that comes later.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (standing.find("line-clear") == std::string::npos &&
               std::chrono::steady_clock::now() < until) {
            standing = standing_at(*broker_, topic);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (exeter_pid > 0) kill(exeter_pid, SIGKILL);
    exeter_box.join();
    end_box_after(crediton_pid, up ? 2000 : 0);
    crediton_box.join();
    ASSERT_TRUE(up);
    EXPECT_EQ(standing, "pealwire 1 instrument from=Exeter line=Crediton state=line-clear\n");
    EXPECT_NE(exeter.out.find(" Crediton commutator: Line clear (turned from outside)\n"),
              std::string::npos)
        << exeter.out;
    const size_t blocked = crediton.out.find(" Exeter repeater: Line blocked\n");
    const size_t clear = crediton.out.find(" Exeter repeater: Line clear\n", blocked);
    const size_t unknown = crediton.out.find(" Exeter repeater: unknown\n", clear);
    EXPECT_NE(blocked, std::string::npos) << crediton.out;
    EXPECT_NE(clear, std::string::npos) << crediton.out;
    EXPECT_NE(unknown, std::string::npos) << crediton.out;
    EXPECT_EQ(crediton.status, 0) << crediton.err;
}

// A box stopped (SIGSTOP, as Ctrl-Z stops it) for longer than its keep-alive: the broker takes
// it for gone (its will says so), and once continued it reconnects on its own, says it is
// present and rings the next code at its rhythm.
TEST_F(LinkBox, ABoxStoppedPastItsKeepAliveComesBack) {
    ring::Launch launch = headless_exeter(*broker_);
    launch.stop_at_ms = 1500;
    launch.stop_for_ms = 17000;
    launch.end_at_ms = 27500;
    ring::Run box;
    std::thread running([&] { box = ring::run(launch); });
    const bool present = box_present(*broker_, "Exeter");
    const bool gone = present && box_status_is(*broker_, "Exeter", "gone");
    const bool again = gone && box_present(*broker_, "Exeter");
    let_the_device_settle();
    int sent = -1;
    if (again)
        sent = pealwire({broker_->address(), "/BOX:Crediton", "/TO:Exeter", "2", "2"}).status;
    running.join();
    EXPECT_TRUE(present);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(again);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_NE(box.err.find("link lost, reconnecting\n"), std::string::npos) << box.err;
    const std::vector<double> heard = onsets_ms(box);
    ASSERT_EQ(heard.size(), 4u) << box.err;
    expect_rhythm(heard, 0, {2, 2});
}

// A box started before its broker (at boot, the broker down) says it waits, and why, tries again
// with the back-off of a lost connection, and once the broker is up connects, is present and
// rings what is sent to it.
TEST_F(LinkBox, ABoxStartedBeforeItsBrokerWaitsForIt) {
    const std::string where = "127.0.0.1:" + std::to_string(broker_->port());
    const std::string waiting = "waiting for the broker at " + where + " (Connection refused)";
    const std::string connected = "connected to the broker at " + where;
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "at a terminal" : "headless");
        broker_->stop();
        // Its port held while it is down (bound, not listening: a connection is refused), so
        // that nothing else on the machine takes it meanwhile.
        const int hold = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Past the broker's closed connections, which still wait out their time on the port.
        const int reuse = 1;
        if (hold >= 0) setsockopt(hold, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(broker_->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool held =
            hold >= 0 && bind(hold, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ring::Launch launch = headless_exeter(*broker_);
        launch.args = {broker_->address(), "/BOX:Exeter"};
        launch.terminal = terminal;
        launch.end_at_ms = 60000;
        std::atomic<int> pid{0};
        launch.pid = &pid;
        ring::Run box;
        std::thread running([&] { box = ring::run(launch); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        if (hold >= 0) close(hold);
        broker_->start();
        EXPECT_TRUE(held);
        const bool present = broker_->up() && box_present(*broker_, "Exeter");
        let_the_device_settle();
        int sent = -1;
        if (present) {
            sent = pealwire({broker_->address(), "/BOX:Crediton", "/TO:Exeter", "2", "2"}).status;
            end_box_after(pid, 3000);
        }
        running.join();
        EXPECT_TRUE(present);
        EXPECT_EQ(sent, 0);
        EXPECT_EQ(box.status, 0) << box.err;
        if (terminal) {
            // On the screen, the one before the other.
            const size_t said = box.out.find(waiting);
            EXPECT_NE(said, std::string::npos) << box.out;
            EXPECT_NE(box.out.find(connected, said), std::string::npos) << box.out;
        } else {
            EXPECT_EQ(box.err, waiting + "\n" + connected + "\n");
        }
        const std::vector<double> heard = onsets_ms(box);
        ASSERT_EQ(heard.size(), 4u) << box.err;
        expect_rhythm(heard, 0, {2, 2});
    }
}

// TLS to a port for plain MQTT: the sender says it is likely the wrong kind of port, and a box
// says so while it waits.
TEST_F(LinkBox, TlsToAPortForPlainMqttIsNamed) {
    const std::string where = "127.0.0.1:" + std::to_string(broker_->port());
    const std::string why =
        "the TLS handshake was cut off; if that port is for plain MQTT, use "
        "mqtt://";
    const ring::Run send = pealwire({"/TO:Exeter", "1"}, {"PEALWIRE_BROKER=mqtts://" + where});
    EXPECT_EQ(send.status, 2);
    EXPECT_EQ(send.err, "Error: The broker " + where + " did not answer (" + why + ")\n");
    ring::Launch launch;
    launch.program = PEALWIRE_PROGRAM;
    launch.args = {"/BOX:Exeter"};
    launch.set_env = {"SDL_AUDIODRIVER=dummy", "PEALWIRE_BROKER=mqtts://" + where};
    launch.unset_env = broker_env;
    launch.end_at_ms = 8000;
    const ring::Run box = ring::run(launch);
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_EQ(box.err, "waiting for the broker at " + where + " (" + why + ")\n");
}

// The first status of `box` that the broker passes on live within `wait_s` (a retained one left
// before does not count), or "".
std::string live_status(const Broker& broker, const std::string& box, int wait_s) {
    const std::string command = std::string(sub_program) + " -p " + std::to_string(broker.port()) +
                                " -h 127.0.0.1 -t pealwire/default/box/" + box +
                                "/status -R -C 1 -W " + std::to_string(wait_s) + " 2>/dev/null";
    std::string seen;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr) seen += line;
        pclose(pipe);
    }
    return seen;
}

// A box says it is present again at its interval, not only when it connects: a box that goes
// quiet can then be told from one that is there.
TEST_F(LinkBox, ABoxSaysItIsPresentAgainAtItsInterval) {
    ring::Launch launch = headless_exeter(*broker_);
    launch.capture = false;
    launch.set_env = {"SDL_AUDIODRIVER=dummy"};
    launch.end_at_ms = 60000;
    std::atomic<int> pid{0};
    launch.pid = &pid;
    ring::Run box;
    std::thread running([&] { box = ring::run(launch); });
    const bool present = box_present(*broker_, "Exeter");
    const std::string again = present ? live_status(*broker_, "Exeter", presence_every_s + 3) : "";
    end_box_after(pid, 0);
    running.join();
    EXPECT_TRUE(present);
    EXPECT_EQ(again, "pealwire 1 presence from=Exeter state=present every=" +
                         std::to_string(presence_every_s) + "\n");
    EXPECT_EQ(box.status, 0) << box.err;
}

// Two clubs' brokers bridged over a line the test cuts and heals: a box of one club is heard at
// the other's broker at its interval while the line is up, not at all while it is cut, and again
// soon after it heals, without connecting again itself; a box on the near side
// shows it unknown while it is not heard from, never still present.
TEST(LinkBridge, ABoxBehindACutBridgeFallsSilentAndIsHeardAgainOnceItHeals) {
    if (access(mosquitto_program, X_OK) != 0 || access(sub_program, X_OK) != 0) {
        GTEST_SKIP() << "no mosquitto broker and clients";
    }
    ring::TempDir near_dir;
    ring::TempDir far_dir;
    const Broker near_broker(near_dir.path());
    ASSERT_TRUE(near_broker.up());
    ring::TcpRelay line(near_broker.port());
    ASSERT_TRUE(line.up());
    const Broker far_broker(far_dir.path(),
                            "allow_anonymous true\nconnection to_near\naddress 127.0.0.1:" +
                                std::to_string(line.port()) +
                                "\ntopic pealwire/# both 1\nrestart_timeout 1\n");
    ASSERT_TRUE(far_broker.up());
    ring::Launch launch = headless_exeter(far_broker);
    launch.capture = false;
    launch.set_env = {"SDL_AUDIODRIVER=dummy"};
    launch.end_at_ms = 120000;
    std::atomic<int> pid{0};
    launch.pid = &pid;
    ring::Run box;
    std::thread running([&] { box = ring::run(launch); });
    // Crediton, at a terminal on the near side, with a line to Exeter.
    ring::Launch screen_launch;
    screen_launch.program = PEALWIRE_PROGRAM;
    screen_launch.args = {near_broker.address(), "/BOX:Crediton", "/TO:Exeter"};
    screen_launch.set_env = {"SDL_AUDIODRIVER=dummy"};
    screen_launch.unset_env = broker_env;
    screen_launch.terminal = true;
    screen_launch.end_at_ms = 120000;
    std::atomic<int> screen_pid{0};
    screen_launch.pid = &screen_pid;
    ring::Run screen;
    std::thread screen_running([&] { screen = ring::run(screen_launch); });
    const bool bridged = box_present(near_broker, "Exeter") && box_present(near_broker, "Crediton");
    std::string while_up, while_cut, healed;
    // A code sent from the near side: rung across the bridge, and not heard while it is cut.
    ring::Run sent_up, sent_cut, sent_healed;
    const std::vector<std::string> send = {near_broker.address(), "/TO:Exeter", "2"};
    if (bridged) {
        while_up = live_status(near_broker, "Exeter", presence_every_s + 3);
        sent_up = pealwire(send);
        line.cut();
        while_cut = live_status(near_broker, "Exeter", presence_every_s + 3);
        sent_cut = pealwire(send);
        line.heal();
        // Two intervals: the bridge's restart and its subscription at the near broker come
        // before the box's next presence can cross, and both are slower on a loaded machine.
        healed = live_status(near_broker, "Exeter", 2 * presence_every_s + 5);
        // The bridge takes the far side's messages first; its own subscription at the near
        // broker may come a moment later.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        sent_healed = pealwire(send);
    }
    // The screen first, once what the broker passed on has reached it too.
    end_box_after(screen_pid, 1000);
    screen_running.join();
    end_box_after(pid, 0);
    running.join();
    EXPECT_TRUE(bridged);
    // Crediton shows Exeter present, then unknown once it was not heard from in time, then present
    // again.
    EXPECT_EQ(screen.status, 0) << screen.err;
    const size_t first = screen.out.find("Present: Exeter");
    const size_t unknown = screen.out.find("Present: none; unknown: Exeter", first);
    EXPECT_NE(first, std::string::npos) << screen.out;
    EXPECT_NE(unknown, std::string::npos) << screen.out;
    EXPECT_NE(screen.out.find("Present: Exeter", unknown), std::string::npos) << screen.out;
    const std::string present =
        "pealwire 1 presence from=Exeter state=present every=" + std::to_string(presence_every_s) +
        "\n";
    EXPECT_EQ(while_up, present);
    EXPECT_EQ(while_cut, "");
    EXPECT_EQ(healed, present);
    EXPECT_EQ(sent_up.status, 0) << sent_up.err;
    EXPECT_EQ(sent_cut.status, 3) << sent_cut.err;
    EXPECT_NE(sent_cut.err.find("Error: No box Exeter heard the code within"), std::string::npos)
        << sent_cut.err;
    // Its bound: the code's 260 ms, the playout delay and 2 s.
    EXPECT_LT(sent_cut.wall_ms, 2410.0 + 3000.0);
    EXPECT_EQ(sent_healed.status, 0) << sent_healed.err;
    // The code sent across the cut may still come once it heals: the near broker holds it for
    // the bridge until its expiry, which outlasts the send's bound.
    EXPECT_GE(count_of(box.out, " from pealwire: 2 "), 2u) << box.out;
    EXPECT_LE(count_of(box.out, " from pealwire: 2 "), 3u) << box.out;
    EXPECT_EQ(box.status, 0) << box.err;
    // The box's own connection never broke.
    EXPECT_EQ(box.err.find("link lost"), std::string::npos) << box.err;
}

// A box that leaves cleanly says so itself: the broker keeps its last will only for a box that
// vanished, so without the box's own "gone" its status would stay "present" for every box.
TEST_F(LinkBox, ABoxThatLeavesSaysItIsGone) {
    const struct {
        const char* how;
        int signal;  // 0: Esc at its terminal
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"Esc", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ring::Launch launch = headless_exeter(*broker_);
        launch.args = {broker_->address(), "/BOX:Exeter"};
        launch.capture = false;
        launch.set_env = {"SDL_AUDIODRIVER=dummy"};
        if (c.signal != 0) {
            launch.end_at_ms = 3000;
            launch.end_signal = c.signal;
        } else {
            launch.terminal = true;
            launch.keys = {{3000, "\x1b"}};
        }
        ring::Run box;
        std::thread running([&] { box = ring::run(launch); });
        const bool present = box_present(*broker_, "Exeter");
        running.join();
        EXPECT_TRUE(present);
        EXPECT_EQ(box.status, 0) << box.err;
        EXPECT_TRUE(box_status_is(*broker_, "Exeter", "gone"));
    }
}

// The line's register is read from what the boxes booked: codes sent to a headless box are the
// train offered to it and entering its section, numbered, in time order, in columns of their own.
TEST_F(LinkBox, TheLinesRegisterShowsWhatTheBoxesBooked) {
    ring::TempDir state;
    const std::string state_env = "XDG_STATE_HOME=" + state.path();
    ring::Launch launch;
    launch.program = PEALWIRE_PROGRAM;
    launch.args = {broker_->address(), "/BOX:Exeter", "/TO:Crediton"};
    launch.unset_env = broker_env;
    launch.set_env = {"SDL_AUDIODRIVER=dummy", state_env};
    launch.end_at_ms = 60000;
    std::atomic<int> pid{0};
    launch.pid = &pid;
    ring::Run box;
    std::thread running([&] { box = ring::run(launch); });
    const bool present = box_present(*broker_, "Exeter");
    std::vector<int> sent;
    if (present) {
        for (const char* code : {"/4", "/TES"})
            sent.push_back(
                pealwire({broker_->address(), "/BOX:Crediton", "/TO:Exeter", code}).status);
    }
    if (pid > 0) kill(pid, SIGTERM);
    running.join();
    ASSERT_TRUE(present);
    EXPECT_EQ(sent, (std::vector<int>{0, 0}));
    EXPECT_EQ(box.status, 0) << box.err;
    const ring::Run shown = pealwire({"/REGISTER"}, {state_env});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    // The date and time of each step as the box booked them, then the rest.
    std::istringstream rows(shown.out);
    std::string row;
    std::vector<std::string> steps;
    while (std::getline(rows, row)) {
        size_t at = 0;
        for (int tabs = 0; tabs < 2 && at != std::string::npos; ++tabs) at = row.find('\t', at + 1);
        steps.push_back(at == std::string::npos ? row : row.substr(at + 1));
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"train\tclass\tcode\tfrom\tto\tevent",
                                               "1\t/4\t3-1-1\tCrediton\tExeter\toffered",
                                               "1\t/4\t3-1-1\tCrediton\tExeter\tentering"}))
        << shown.out;
    // Another layout's boxes keep none here; a bad layout is an error.
    const ring::Run other = pealwire({"/REGISTER", "/LAYOUT:west"}, {state_env});
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.out, "date\ttime\ttrain\tclass\tcode\tfrom\tto\tevent\n");
    EXPECT_NE(other.err.find("no train register of layout west in "), std::string::npos)
        << other.err;
    const ring::Run bad = pealwire({"/REGISTER", "/LAYOUT:we.st"}, {state_env});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "Error: /LAYOUT: needs a layout name: 1 to 32 letters, digits, - and _\n");
}

// The process's state letter from /proc, or 0 when it cannot be read.
char process_state(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name_end = line.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= line.size() ? 0 : line[name_end + 2];
}

// A code that reached a stopped box waited unread in its socket: once the box is continued
// nothing tells how old it is, so it never rings. A code sent after the continue rings at its
// rhythm.
TEST_F(LinkBox, ACodeThatWaitedWhileTheBoxWasStoppedNeverRings) {
    std::atomic<int> pid{0};
    ring::Launch launch = headless_exeter(*broker_);
    launch.end_at_ms = 60000;
    launch.pid = &pid;
    ring::Run box;
    std::thread running([&] { box = ring::run(launch); });
    const bool present = box_present(*broker_, "Exeter");
    bool stopped = false;
    int held = -1;
    int sent = -1;
    if (present && pid > 0) {
        kill(pid, SIGSTOP);
        for (int i = 0; i < 200 && !stopped; ++i) {
            stopped = process_state(pid) == 'T';
            if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The stopped box says nothing of it: the send ends unheard, some 2.4 s on.
        held = pealwire({broker_->address(), "/BOX:Crediton", "/TO:Exeter", "3", "1", "1"}).status;
        // Past the box's stale limit of 3 s, well within the broker's keep-alive allowance.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        kill(pid, SIGCONT);
        let_the_device_settle();
        sent = pealwire({broker_->address(), "/BOX:Crediton", "/TO:Exeter", "2", "2"}).status;
        end_box_after(pid, 3000);
    }
    running.join();
    EXPECT_TRUE(present);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(held, 3);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(box.status, 0) << box.err;
    const std::vector<double> heard = onsets_ms(box);
    ASSERT_EQ(heard.size(), 4u) << box.err;
    expect_rhythm(heard, 0, {2, 2});
    const size_t at = box.out.find(" from ");
    ASSERT_NE(at, std::string::npos) << box.out;
    EXPECT_EQ(box.out.substr(at + 1),
              "from Crediton: 2 2 /ASSIST Train assisting in rear (per locomotive)\n");
    EXPECT_NE(box.err.find("stale 1,"), std::string::npos) << box.err;
}

// How often the process's main thread has slept and woken so far (its voluntary switches), or
// -1 when it cannot be read.
long main_thread_wakes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
    }
    return -1;
}

// An idle box sleeps until something is due: over 12 s of quiet its loop wakes for its presence
// (every 10 s) and the broker's answers to it, not every second.
TEST_F(LinkBox, AnIdleBoxWakesOnlyForItsPresence) {
    std::atomic<int> pid{0};
    ring::Launch launch = headless_exeter(*broker_);
    launch.capture = false;
    launch.set_env = {"SDL_AUDIODRIVER=dummy"};
    launch.end_at_ms = 60000;
    launch.pid = &pid;
    ring::Run box;
    std::thread running([&] { box = ring::run(launch); });
    const bool present = box_present(*broker_, "Exeter");
    long wakes = -1;
    if (present && pid > 0) {
        // Past the answers to its connection.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long before = main_thread_wakes(pid);
        std::this_thread::sleep_for(std::chrono::seconds(12));
        const long after = main_thread_wakes(pid);
        if (before >= 0 && after >= before) wakes = after - before;
        kill(pid, SIGTERM);
    }
    running.join();
    EXPECT_TRUE(present);
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_GE(wakes, 0);
    // Two presences and their answers, with room to spare; a wake each second would be 12 more.
    EXPECT_LE(wakes, 8);
}

// A box stopped (SIGSTOP) in the middle of "16" sent to it: the strikes that fell due meanwhile
// ring once it goes on, in order and at the code's spacing from there, none cut off by the
// next; the summary counts them late, and nothing else.
TEST_F(LinkBox, ABoxStoppedInTheMiddleOfACodeRingsAllOfItAtItsSpacing) {
    for (const int stop_for_ms : {800, 2500}) {
        SCOPED_TRACE(stop_for_ms);
        std::atomic<int> pid{0};
        ring::Launch launch = headless_exeter(*broker_);
        launch.end_at_ms = 60000;
        launch.pid = &pid;
        ring::Run box;
        std::thread running([&] { box = ring::run(launch); });
        const bool present = box_present(*broker_, "Exeter");
        ring::Run sent;
        if (present && pid > 0) {
            // The send waits for the code to ring; it reaches the box within a few ms.
            std::thread sender([&] {
                sent = pealwire({broker_->address(), "/BOX:Crediton", "/TO:Exeter", "/TEST"});
            });
            // The fifth strike is due some 1.2 s after the code arrived.
            std::this_thread::sleep_for(std::chrono::milliseconds(1250));
            kill(pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(stop_for_ms));
            kill(pid, SIGCONT);
            sender.join();
            // The eleven or so strikes left take under 3 s.
            end_box_after(pid, 2000);
        }
        running.join();
        EXPECT_TRUE(present);
        // Put off by the stop, the code still rings within the sender's margin of 2 s, or not.
        if (stop_for_ms < 2000) {
            EXPECT_EQ(sent.status, 0) << sent.err;
        } else {
            EXPECT_EQ(sent.status, 3) << sent.err;
            EXPECT_NE(sent.err.find("Error: Exeter heard the code but did not say it rang it"),
                      std::string::npos)
                << sent.err;
        }
        EXPECT_EQ(box.status, 0) << box.err;
        const std::vector<double> heard = onsets_ms(box);
        ASSERT_EQ(heard.size(), 16u) << box.err;
        // 260 ms apart, or more across the stop; strikes handed out together would start
        // within a buffer of each other.
        for (size_t i = 1; i < heard.size(); ++i) {
            EXPECT_GE(heard[i] - heard[i - 1], 200.0) << i;
        }
        unsigned long long on_time = 0, late = 0;
        const size_t at = box.err.find("DEBUG: link: strikes on time ");
        ASSERT_NE(at, std::string::npos) << box.err;
        ASSERT_EQ(std::sscanf(box.err.c_str() + at, "DEBUG: link: strikes on time %llu, late %llu",
                              &on_time, &late),
                  2)
            << box.err;
        EXPECT_EQ(on_time + late, 16u) << box.err;
        EXPECT_GE(late, 1u) << box.err;
        EXPECT_NE(box.err.find(", stale 0,"), std::string::npos) << box.err;
    }
}

// A send under an environment of its own, the status it ends with and a part of its error
// output ("" for any).
struct SendCase {
    const char* what;
    std::vector<std::string> env;
    int status;
    std::string error;
};

// Each case sent with `args`; the password (s3cret...) never shows.
template <size_t N>
void expect_sends(const std::vector<std::string>& args, const SendCase (&cases)[N]) {
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ring::Run run = pealwire(args, c.env);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ((run.out + run.err).find("s3cret"), std::string::npos);
    }
}

// A broker that wants a password: the right one from the environment or from a file only its
// owner reads; a wrong one, or a file others can read, refused with an Error line. The password
// never shows.
TEST(LinkPassword, OnlyTheRightPasswordFromASafePlace) {
    if (access(mosquitto_program, X_OK) != 0 || access("/usr/bin/mosquitto_passwd", X_OK) != 0) {
        GTEST_SKIP() << "no mosquitto broker";
    }
    ring::TempDir dir;
    const std::string users = dir.path() + "/users";
    ASSERT_EQ(wait_status(
                  spawn({"/usr/bin/mosquitto_passwd", "-b", "-c", users, "exeter", "s3cret-bell"})),
              0);
    // The broker may run as its own user: it must be able to read them.
    chmod(dir.path().c_str(), 0755);
    chmod(users.c_str(), 0644);
    const Broker broker(dir.path(), "allow_anonymous false\npassword_file " + users + "\n");
    ASSERT_TRUE(broker.up());
    const std::string safe = dir.path() + "/safe";
    const std::string open = dir.path() + "/open";
    std::ofstream(safe) << "s3cret-bell\n";
    std::ofstream(open) << "s3cret-bell\n";
    chmod(safe.c_str(), 0600);
    chmod(open.c_str(), 0644);
    const SendCase cases[] = {
        // Taken by the broker, the code finds no box Exeter there.
        {"the right one",
         {"PEALWIRE_BROKER_USER=exeter", "PEALWIRE_BROKER_PASSWORD=s3cret-bell"},
         3,
         "Error: No box Exeter heard the code"},
        {"from a file",
         {"PEALWIRE_BROKER_USER=exeter", "PEALWIRE_BROKER_PASSWORD_FILE=" + safe},
         3,
         "Error: No box Exeter heard the code"},
        {"a wrong one",
         {"PEALWIRE_BROKER_USER=exeter", "PEALWIRE_BROKER_PASSWORD=s3cret-bel"},
         2,
         "Error: The broker refused the connection: "},
        {"none", {}, 2, "Error: The broker refused the connection: "},
        {"from a file others read",
         {"PEALWIRE_BROKER_USER=exeter", "PEALWIRE_BROKER_PASSWORD_FILE=" + open},
         2,
         "can be read by its group and by others"},
    };
    expect_sends({broker.address(), "/TO:Exeter", "/DEBUG", "1"}, cases);
}

// A password file is taken, or refused with what is wrong with it, before any broker is asked:
// taken, the send goes on to find no broker at its address.
TEST(LinkPassword, AFileIsRefusedForWhatIsWrongWithIt) {
    ring::TempDir dir;
    const std::string path = dir.path() + "/password";
    const std::string refused = "Error: The password file " + path;
    const struct {
        const char* what;
        mode_t mode;
        std::string text;
        std::string error;  // "": taken
    } cases[] = {
        // Running it is no way to read it.
        {"its group may run it", 0610, "s3cret-bell\n", ""},
        {"others may run it", 0701, "s3cret-bell\n", ""},
        {"its group may read it", 0640, "s3cret-bell\n", refused + " can be read by its group ("},
        {"its group may write it", 0620, "s3cret-bell\n",
         refused + " can be written by its group ("},
        {"others may write it", 0602, "s3cret-bell\n", refused + " can be written by others ("},
        {"anyone may read and write it", 0666, "s3cret-bell\n",
         refused + " can be read and written by its group and by others ("},
        {"its group may read it, others write it", 0642, "s3cret-bell\n",
         refused + " can be read by its group and written by others ("},
        {"empty", 0600, "", refused + " is empty\n"},
        {"an empty first line", 0600, "\ns3cret-bell\n",
         refused + " has an empty first line, where the password goes\n"},
        {"a first line one byte too long", 0600, std::string(1025, 's'),
         refused + " has a first line over 1024 bytes, too long for a password\n"},
        {"a first line far too long", 0600, std::string(5000, 's') + "\n",
         refused + " has a first line over 1024 bytes, too long for a password\n"},
    };
    const std::string no_broker = "/BROKER:127.0.0.1:" + std::to_string(free_port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(path.c_str());
        std::ofstream(path) << c.text;
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const ring::Run run =
            pealwire({no_broker, "/TO:Exeter", "1"},
                     {"PEALWIRE_BROKER_USER=exeter", "PEALWIRE_BROKER_PASSWORD_FILE=" + path});
        EXPECT_EQ(run.status, 2);
        const std::string expected =
            c.error.empty() ? "Error: Can't reach the broker 127.0.0.1:" : c.error;
        EXPECT_EQ(run.err.find(expected), 0u) << run.err;
        EXPECT_EQ((run.out + run.err).find("s3cret"), std::string::npos);
    }
    // What it names cannot be read at all: the reason is said.
    for (const auto& [named, why] : std::vector<std::pair<std::string, std::string>>{
             {dir.path() + "/none", "No such file or directory"},
             {dir.path(), "not a regular file"}}) {
        SCOPED_TRACE(named);
        const ring::Run run =
            pealwire({no_broker, "/TO:Exeter", "1"},
                     {"PEALWIRE_BROKER_USER=exeter", "PEALWIRE_BROKER_PASSWORD_FILE=" + named});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "Error: Can't read the password file " + named + " (" + why + ")\n");
    }
}

// Runs a tool to its end with its error output in `log`; true on status 0.
bool tool(const std::vector<std::string>& args, const std::string& log) {
    return wait_status(spawn(args, log)) == 0;
}

// A CA of the test's own, `name`.crt and `name`.key in `dir`.
bool make_ca(const std::string& dir, const std::string& name) {
    return tool({"/usr/bin/openssl",
                 "req",
                 "-x509",
                 "-newkey",
                 "ec",
                 "-pkeyopt",
                 "ec_paramgen_curve:prime256v1",
                 "-nodes",
                 "-days",
                 "2",
                 "-subj",
                 "/CN=Pealwire test " + name,
                 "-addext",
                 "basicConstraints=critical,CA:TRUE",
                 "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign",
                 "-keyout",
                 dir + "/" + name + ".key",
                 "-out",
                 dir + "/" + name + ".crt"},
                dir + "/openssl.log");
}

// The broker's certificate for the names `names` (127.0.0.1 and localhost unless given), signed
// by the CA `ca`.
bool make_server_certificate(const std::string& dir, const std::string& ca,
                             const std::string& names = "IP:127.0.0.1,DNS:localhost",
                             const std::string& common_name = "localhost") {
    std::ofstream(dir + "/server.ext")
        << "subjectAltName=" << names << "\nextendedKeyUsage=serverAuth\n";
    return tool({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=" + common_name, "-keyout",
                 dir + "/server.key", "-out", dir + "/server.csr"},
                dir + "/openssl.log") &&
           tool({"/usr/bin/openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA",
                 dir + "/" + ca + ".crt", "-CAkey", dir + "/" + ca + ".key", "-CAcreateserial",
                 "-days", "2", "-extfile", dir + "/server.ext", "-out", dir + "/server.crt"},
                dir + "/openssl.log");
}

// A broker with only a TLS listener and a password: the right CA and password deliver a code
// that a box rings; another CA, or the system's CAs, which do not know this one, are refused
// with an Error line. The password never shows.
TEST(LinkTls, OnlyTheBrokersOwnCaAndTheRightPassword) {
    if (access(mosquitto_program, X_OK) != 0 || access(sub_program, X_OK) != 0 ||
        access("/usr/bin/mosquitto_passwd", X_OK) != 0) {
        GTEST_SKIP() << "no mosquitto broker and clients";
    }
    if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no openssl to make certificates";
    ring::TempDir dir;
    const std::string d = dir.path();
    ASSERT_TRUE(make_ca(d, "ca")) << "see openssl.log";
    ASSERT_TRUE(make_ca(d, "other_ca"));
    ASSERT_TRUE(make_server_certificate(d, "ca"));
    const std::string users = d + "/users";
    ASSERT_TRUE(tool({"/usr/bin/mosquitto_passwd", "-b", "-c", users, "exeter", "s3cret-bell"},
                     "/dev/null"));
    // The broker may run as its own user: it must be able to read them.
    chmod(d.c_str(), 0755);
    for (const char* file : {"/users", "/server.key", "/server.crt", "/ca.crt"}) {
        chmod((d + file).c_str(), 0644);
    }
    const Broker broker(d, "cafile " + d + "/ca.crt\ncertfile " + d + "/server.crt\nkeyfile " + d +
                               "/server.key\nallow_anonymous false\npassword_file " + users + "\n");
    ASSERT_TRUE(broker.up());
    const std::string port = std::to_string(broker.port());
    const std::vector<std::string> right = {
        "PEALWIRE_BROKER=mqtts://localhost:" + port, "PEALWIRE_BROKER_CAFILE=" + d + "/ca.crt",
        "PEALWIRE_BROKER_USER=exeter", "PEALWIRE_BROKER_PASSWORD=s3cret-bell"};

    // The right CA and password: the box rings what is sent, at its rhythm.
    int sent = -1;
    std::string sent_err;
    const Reach reach{{}, right, "--cafile " + d + "/ca.crt -u exeter -P s3cret-bell"};
    const ring::Run box = run_box(broker, reach, 7000, {}, [&] {
        const ring::Run send = pealwire({"/BOX:Crediton", "/TO:Exeter", "3", "1", "1"}, right);
        sent = send.status;
        sent_err = send.err;
    });
    EXPECT_EQ(sent, 0) << sent_err;
    EXPECT_EQ(box.status, 0) << box.err;
    const std::vector<double> heard = onsets_ms(box);
    const std::vector<double> nominal = ring::nominal_starts({3, 1, 1}, 260, 75);
    ASSERT_EQ(heard.size(), nominal.size()) << box.err;
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_NEAR(heard[i], nominal[i], 1.0) << i;
    EXPECT_NE(box.out.find(" from Crediton: 3 1 1 /4"), std::string::npos) << box.out;

    const SendCase cases[] = {
        // Taken by the broker; the box Exeter has left by now.
        {"the right CA and password", right, 3, "Error: Exeter has left the line"},
        {"another CA",
         {right[0], "PEALWIRE_BROKER_CAFILE=" + d + "/other_ca.crt", right[2], right[3]},
         2,
         "certificate could not be verified"},
        {"the system's CAs",
         {right[0], right[2], right[3]},
         2,
         "certificate could not be verified"},
        {"a wrong password",
         {right[0], right[1], right[2], "PEALWIRE_BROKER_PASSWORD=s3cret-bel"},
         2,
         "Error: The broker refused the connection: "},
        {"a CA file that is not there",
         {right[0], "PEALWIRE_BROKER_CAFILE=" + d + "/none.crt", right[2], right[3]},
         2,
         "Error: Can't read the CA file " + d + "/none.crt (No such file or directory)\n"},
        {"a CA file that is a folder",
         {right[0], "PEALWIRE_BROKER_CAFILE=" + d, right[2], right[3]},
         2,
         "Error: The CA file " + d + " is not a regular file\n"},
        {"plain MQTT to this port for TLS",
         {"PEALWIRE_BROKER=mqtt://localhost:" + port, right[2], right[3]},
         2,
         "Error: The broker localhost:" + port +
             " did not answer (it closed the connection without answering; if that port is for "
             "TLS, use mqtts://)\n"},
    };
    expect_sends({"/TO:Exeter", "/DEBUG", "1"}, cases);
}

// A TLS server of the test's own on `listener` (an open socket handed down), with the
// certificate `name`.crt and its key: each connection gets `bytes` once its handshake is done and
// is held open. It ends after `for_s` seconds. Its process id, or -1.
int tls_server(int listener, const std::string& dir, const std::string& name,
               const std::string& bytes_hex, int for_s) {
    const char* const script =
        "import socket, ssl, sys, time\n"
        "listener = socket.socket(fileno=int(sys.argv[1]))\n"
        "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
        "context.load_cert_chain(sys.argv[2] + '.crt', sys.argv[2] + '.key')\n"
        "open(sys.argv[2] + '.ready', 'w').close()\n"
        "listener.settimeout(0.2)\n"
        "held = []\n"
        "end = time.monotonic() + float(sys.argv[4])\n"
        "while time.monotonic() < end:\n"
        "    try:\n"
        "        client, _ = listener.accept()\n"
        "    except OSError:\n"
        "        continue\n"
        "    try:\n"
        "        client.settimeout(5)\n"
        "        secure = context.wrap_socket(client, server_side=True)\n"
        "        secure.sendall(bytes.fromhex(sys.argv[3]))\n"
        "        held.append(secure)\n"
        "    except OSError:\n"
        "        client.close()\n";
    const std::string base = dir + "/" + name;
    const int pid = spawn({"/usr/bin/python3", "-c", script, std::to_string(listener), base,
                           bytes_hex, std::to_string(for_s)},
                          dir + "/" + name + ".log");
    // Ready once its certificate is loaded: until then connections wait in the queue.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid > 0 && access((base + ".ready").c_str(), F_OK) != 0 &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pid;
}

// A library message under /DEBUG is one line, also where the library ends its own with a line
// end: a broker whose packet is one a client is never sent (CONNECT), through TLS, where only the
// library reads what comes.
TEST(LinkTls, ALibraryMessageIsOneLine) {
    if (access("/usr/bin/openssl", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0) {
        GTEST_SKIP() << "no openssl and python3 for a TLS server of the test's own";
    }
    ring::TempDir dir;
    ASSERT_TRUE(make_ca(dir.path(), "ca"));
    ASSERT_TRUE(make_server_certificate(dir.path(), "ca"));
    int port = 0;
    const int listener = ring::listen_loopback(&port);
    ASSERT_GE(listener, 0);
    const int server = tls_server(listener, dir.path(), "server", "1000", 30);
    close(listener);
    ASSERT_GT(server, 0);
    ring::Launch launch;
    launch.program = PEALWIRE_PROGRAM;
    launch.args = {"/BROKER:mqtts://127.0.0.1:" + std::to_string(port), "/BOX:Exeter", "/DEBUG"};
    launch.set_env = {"SDL_AUDIODRIVER=dummy", "PEALWIRE_BROKER_CAFILE=" + dir.path() + "/ca.crt"};
    launch.unset_env = broker_env;
    launch.end_at_ms = 3000;
    const ring::Run box = ring::run(launch);
    kill(server, SIGTERM);
    wait_status(server);
    EXPECT_NE(box.err.find("DEBUG: link: Error: Unrecognised command 16\n"), std::string::npos)
        << box.err;
    EXPECT_EQ(box.err.find("\n\n"), std::string::npos) << box.err;
}

// For this process and what it starts from now on, a private mount namespace in which the
// system's CAs are the folder `certs` alone. Root only; the reason in `why` when it cannot be.
class OnlyTheseSystemCas {
  public:
    explicit OnlyTheseSystemCas(const std::string& certs) {
        if (geteuid() != 0) {
            why_ = "a private mount namespace needs root";
        } else if (unshare(CLONE_NEWNS) != 0) {
            why_ = std::string("no private mount namespace: ") + std::strerror(errno);
        } else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                   mount(certs.c_str(), system_certs, nullptr, MS_BIND, nullptr) != 0) {
            why_ = std::string("the CA folder could not be mounted: ") + std::strerror(errno);
        } else {
            mounted_ = true;
        }
    }
    // The machine's own CAs back, for what runs in this process later.
    ~OnlyTheseSystemCas() {
        if (mounted_) umount2(system_certs, MNT_DETACH);
    }
    const std::string& why() const { return why_; }

  private:
    static constexpr const char* system_certs = "/etc/ssl/certs";
    bool mounted_ = false;
    std::string why_;
};

// mqtts:// with no CA file of its own: the box trusts the system's CAs, here the test's CA alone
// (hashed names, as OpenSSL looks a CA up in the folder, and the bundle beside them), and rings
// a code at its sender's rhythm; a host name the certificate does not carry is refused. The TLS
// broker stopped and started again: the box reconnects on its own, with TLS, and rings the next
// code; nothing rings twice.
TEST(LinkTls, TheSystemsCasAndAReconnection) {
    if (access(mosquitto_program, X_OK) != 0 || access(sub_program, X_OK) != 0) {
        GTEST_SKIP() << "no mosquitto broker and clients";
    }
    if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no openssl to make certificates";
    ring::TempDir dir;
    const std::string d = dir.path();
    ASSERT_TRUE(make_ca(d, "ca")) << "see openssl.log";
    // For 127.0.0.1 alone: localhost, which reaches the same broker, is the wrong name.
    ASSERT_TRUE(make_server_certificate(d, "ca", "IP:127.0.0.1", "127.0.0.1"));
    const std::string certs = d + "/certs";
    ASSERT_EQ(mkdir(certs.c_str(), 0755), 0);
    std::ofstream(certs + "/pealwire-test-ca.pem") << std::ifstream(d + "/ca.crt").rdbuf();
    std::ofstream(certs + "/ca-certificates.crt") << std::ifstream(d + "/ca.crt").rdbuf();
    ASSERT_TRUE(tool({"/usr/bin/openssl", "rehash", certs}, d + "/rehash.log")) << "see rehash.log";
    chmod(d.c_str(), 0755);
    for (const char* file : {"/server.key", "/server.crt", "/ca.crt"}) {
        chmod((d + file).c_str(), 0644);
    }
    const OnlyTheseSystemCas trust(certs);
    if (!trust.why().empty()) GTEST_SKIP() << trust.why();
    Broker broker(d, "cafile " + d + "/ca.crt\ncertfile " + d + "/server.crt\nkeyfile " + d +
                         "/server.key\nallow_anonymous true\n");
    ASSERT_TRUE(broker.up());
    const std::string port = std::to_string(broker.port());
    const std::vector<std::string> system_cas = {"PEALWIRE_BROKER=mqtts://127.0.0.1:" + port};

    const ring::Run wrong_name =
        pealwire({"/TO:Exeter", "/DEBUG", "1"}, {"PEALWIRE_BROKER=mqtts://localhost:" + port});
    EXPECT_EQ(wrong_name.status, 2) << wrong_name.err;
    // Refused for the name, by this end (the CA itself is trusted): said the same whether the
    // connect fails or the broker's answer comes first.
    EXPECT_NE(wrong_name.err.find("Error: Refused the broker localhost:" + port +
                                  ": its certificate does not carry the host name localhost (reach "
                                  "it by a name the certificate names)\n"),
              std::string::npos)
        << wrong_name.err;
    EXPECT_NE(wrong_name.err.find("host name verification failed"), std::string::npos)
        << wrong_name.err;

    std::vector<int> sent;
    std::string sent_err;
    bool again = false;
    auto send = [&](const std::vector<std::string>& code) {
        std::vector<std::string> args = {"/BOX:Crediton", "/TO:Exeter"};
        args.insert(args.end(), code.begin(), code.end());
        const ring::Run run = pealwire(args, system_cas);
        sent.push_back(run.status);
        sent_err += run.err;
    };
    const Reach reach{{}, system_cas, "--cafile " + d + "/ca.crt"};
    const ring::Run box = run_box(broker, reach, 16000, {"/DEBUG"}, [&] {
        send({"3", "1", "1"});
        // The code rings out before the outage, so the two codes' strikes stand apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        broker.stop();
        broker.start();
        again = box_present(broker, "Exeter", reach.sub_options);
        send({"2", "2"});
    });
    EXPECT_EQ(sent, (std::vector<int>{0, 0})) << sent_err;
    EXPECT_TRUE(again);
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_NE(box.err.find("link lost, reconnecting\n"), std::string::npos) << box.err;
    const std::vector<double> heard = onsets_ms(box);
    ASSERT_EQ(heard.size(), 5u + 4u) << box.err;
    expect_rhythm(heard, 0, {3, 1, 1});
    expect_rhythm(heard, 5, {2, 2});
    EXPECT_EQ(count_of(box.out, " from Crediton: 3 1 1 /4"), 1u) << box.out;
    EXPECT_EQ(count_of(box.out, " from Crediton: 2 2 /ASSIST"), 1u) << box.out;
    EXPECT_NE(box.err.find("duplicate 0,"), std::string::npos) << box.err;
}

}  // namespace

namespace {

// A fake broker on 127.0.0.1: accepts one client, takes its CONNECT, accepts it and then sends
// `bytes`; it holds the connection a little and closes. All bounded in time.
class FakeBroker {
  public:
    explicit FakeBroker(std::string bytes) : bytes_(std::move(bytes)) {
        listener_ = ring::listen_loopback(&port_);
        if (listener_ >= 0) serving_ = std::thread([this] { serve(); });
    }
    ~FakeBroker() {
        if (serving_.joinable()) serving_.join();
        if (listener_ >= 0) close(listener_);
    }
    FakeBroker(const FakeBroker&) = delete;
    FakeBroker& operator=(const FakeBroker&) = delete;
    std::string address() const { return "/BROKER:127.0.0.1:" + std::to_string(port_); }
    bool up() const { return listener_ >= 0; }

  private:
    void serve() {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 10000) != 1) return;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        char connect_packet[1024];
        pollfd reading{client, POLLIN, 0};
        if (poll(&reading, 1, 10000) == 1 &&
            recv(client, connect_packet, sizeof connect_packet, 0) > 0) {
            const std::string answer = std::string("\x20\x03\x00\x00\x00", 5) + bytes_;
            (void)!send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        close(client);
    }
    std::string bytes_;
    int port_ = 0;
    int listener_ = -1;
    std::thread serving_;
};

}  // namespace

// What a broker, or anything answering on its address, sends after accepting the connection:
// the library ends the process on a property it does not know, and takes in any size a packet
// claims. Each must end only the connection.
TEST(LinkHostileBroker, NoPacketEndsTheProgram) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a DISCONNECT whose property is 0", std::string("\xe0\x03\x00\x01\x00", 5)},
        {"a PUBACK with an unknown property", std::string("\x40\x06\x00\x01\x00\x02\x7f\x00", 8)},
        {"a message with an unknown property", std::string("\x30\x07\x00\x01t\x02\x7f\x00x", 9)},
        {"a SUBACK whose property is 0", std::string("\x90\x05\x00\x01\x01\x00\x00", 7)},
        {"a message claiming 200 MB", std::string("\x30\x80\x80\x80\x64\x00\x01t", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            FakeBroker fake(c.bytes);
            ASSERT_TRUE(fake.up());
            const ring::Run send =
                pealwire({fake.address(), "/TO:Exeter", "/DEBUG", "3", "1", "1"});
            EXPECT_EQ(send.status, 2) << send.err;
            // "a ... packet", or "an answer to no message of ours" for one that answers the
            // send's subscription as if it were its code.
            EXPECT_NE(send.err.find("DEBUG: link: the broker sent a"), std::string::npos)
                << send.err;
        }
        FakeBroker fake(c.bytes);
        ASSERT_TRUE(fake.up());
        ring::Launch launch;
        launch.program = PEALWIRE_PROGRAM;
        launch.args = {fake.address(), "/BOX:Exeter", "/DEBUG"};
        launch.set_env = {"SDL_AUDIODRIVER=dummy"};
        launch.unset_env = broker_env;
        launch.end_at_ms = 3000;
        const ring::Run box = ring::run(launch);
        EXPECT_EQ(box.status, 0) << box.err;
        EXPECT_NE(box.err.find("link lost, reconnecting"), std::string::npos) << box.err;
    }
}

// A code left retained on a box's bell topic is old: it never rings, at the start or after a
// reconnection.
TEST_F(LinkBox, ARetainedCodeNeverRings) {
    ASSERT_EQ(wait_status(spawn({pub_program, "-h", "127.0.0.1", "-p",
                                 std::to_string(broker_->port()), "-q", "1", "-r", "-t",
                                 "pealwire/default/box/Exeter/bell", "-m", "3 1 1"})),
              0);
    const ring::Run box = run_box(*broker_, 5000, {"/DEBUG"}, [&] {
        broker_->stop();
        broker_->start();
        EXPECT_TRUE(box_present(*broker_, "Exeter"));
    });
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_EQ(onsets_ms(box).size(), 0u) << box.err;
    EXPECT_EQ(box.out.find(" from "), std::string::npos) << box.out;
}

// 64 MB published to the box: the broker never sends it (the box said how much it takes), so
// the box stays small, and goes on ringing what comes after.
TEST_F(LinkBox, AHugeMessageIsNeverSentToTheBox) {
    const std::string huge = dir_.path() + "/huge";
    {
        std::ofstream out(huge, std::ios::binary);
        const std::string block(1 << 20, '3');
        for (int i = 0; i < 64; ++i) out << block;
    }
    const ring::Run box = run_box(*broker_, 15000, {"/DEBUG"}, [&] {
        EXPECT_EQ(wait_status(
                      spawn({pub_program, "-h", "127.0.0.1", "-p", std::to_string(broker_->port()),
                             "-q", "1", "-t", "pealwire/default/box/Exeter/bell", "-f", huge})),
                  0);
        EXPECT_EQ(publish(*broker_, "Exeter", "2"), 0);
    });
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_GT(box.own_peak_kb, 0);
    EXPECT_LT(box.own_peak_kb, ring::peak_bound_kb(32 * 1024, 240 * 1024));
    EXPECT_EQ(onsets_ms(box).size(), 2u) << box.err;
}

// A broker that does not let the sender publish there says so at once, with its reason.
TEST(LinkAcl, ARefusedCodeIsSaidAtOnce) {
    if (access(mosquitto_program, X_OK) != 0) GTEST_SKIP() << "no mosquitto broker";
    ring::TempDir dir;
    const std::string acl = dir.path() + "/acl";
    std::ofstream(acl) << "topic read pealwire/#\n";
    chmod(dir.path().c_str(), 0755);
    chmod(acl.c_str(), 0644);
    const Broker broker(dir.path(), "allow_anonymous true\nacl_file " + acl + "\n");
    ASSERT_TRUE(broker.up());
    const ring::Run send = pealwire({broker.address(), "/TO:Exeter", "3", "1", "1"});
    EXPECT_EQ(send.status, 2);
    EXPECT_NE(send.err.find("Error: The broker refused the code to Exeter: Not authorized"),
              std::string::npos)
        << send.err;
    EXPECT_LT(send.wall_ms, 4000);
}

// A broker that sends a code flagged retained all the same: the box takes it as old and never
// rings it, and says so under /DEBUG; the same code sent live rings.
TEST(LinkHostileBroker, ACodeFlaggedRetainedNeverRings) {
    const std::string topic = "pealwire/default/box/Exeter/bell";
    const std::string payload = "3 1 1";
    const struct {
        const char* what;
        char flags;
        size_t strikes;
    } cases[] = {{"retained", '\x01', 0}, {"live", '\x00', 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A PUBLISH at QoS 0: the topic's length and the topic, no properties, the payload.
        const std::string body = std::string(1, '\0') + static_cast<char>(topic.size()) + topic +
                                 std::string(1, '\0') + payload;
        FakeBroker fake(std::string(1, static_cast<char>('\x30' | c.flags)) +
                        static_cast<char>(body.size()) + body);
        ASSERT_TRUE(fake.up());
        ring::Launch launch;
        launch.program = PEALWIRE_PROGRAM;
        launch.args = {fake.address(), "/BOX:Exeter", "/DEBUG"};
        launch.unset_env = broker_env;
        launch.capture = true;
        launch.end_at_ms = 4000;
        const ring::Run box = ring::run(launch);
        EXPECT_EQ(box.status, 0) << box.err;
        EXPECT_EQ(onsets_ms(box).size(), c.strikes) << box.err;
        EXPECT_EQ(
            box.err.find("DEBUG: link: a retained message dropped, 1 so far") != std::string::npos,
            c.strikes == 0)
            << box.err;
    }
}

// Two boxes send to a third at the same moment: each line rings on its own bell (here the
// recordings /BELL: gives them, of a pitch each), the two codes sound together, mixed, and
// each is heard whole at its sender's rhythm, its strikes never cut by the other's.
TEST_F(LinkBox, TwoLinesAtOnceEachRingWholeOnItsOwnBell) {
    const std::string low = dir_.path() + "/low.wav", high = dir_.path() + "/high.wav";
    std::ofstream(low, std::ios::binary) << ring::tone_wav(1000);
    std::ofstream(high, std::ios::binary) << ring::tone_wav(3000);
    std::atomic<int> pid{0};
    ring::Launch launch = headless_exeter(*broker_);
    launch.args.push_back("/BELL:Crediton=" + low);
    launch.args.push_back("/BELL:Cowley=" + high);
    launch.end_at_ms = 60000;
    launch.pid = &pid;
    ring::Run box;
    std::thread running([&] { box = ring::run(launch); });
    const bool present = box_present(*broker_, "Exeter");
    int crediton_sent = -1, cowley_sent = -1;
    if (present && pid > 0) {
        let_the_device_settle();
        std::thread crediton([&] {
            crediton_sent =
                pealwire({broker_->address(), "/BOX:Crediton", "/TO:Exeter", "/TOS"}).status;
        });
        cowley_sent = pealwire({broker_->address(), "/BOX:Cowley", "/TO:Exeter", "/OPEN"}).status;
        crediton.join();
        // 5 5 5 takes under 5 s from its first strike.
        end_box_after(pid, 6000);
    }
    running.join();
    EXPECT_TRUE(present);
    EXPECT_EQ(crediton_sent, 0);
    EXPECT_EQ(cowley_sent, 0);
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_EQ(count_of(box.out, " from Crediton: 2 1 /TOS"), 1u) << box.out;
    EXPECT_EQ(count_of(box.out, " from Cowley: 5 5 5 /OPEN"), 1u) << box.out;
    const struct {
        const char* line;
        double hz;
        std::vector<int> groups;
    } lines[] = {{"Crediton", 1000, {2, 1}}, {"Cowley", 3000, {5, 5, 5}}};
    std::vector<std::vector<double>> heard;
    for (const auto& line : lines) {
        SCOPED_TRACE(line.line);
        const std::vector<double> levels = ring::tone_levels(box.audio, line.hz);
        std::vector<double> onsets;
        for (size_t frame : ring::tone_strikes(levels)) {
            onsets.push_back(static_cast<double>(frame) * 1000.0 / box.device_rate);
            // Whole: still sounding near its end, whatever the other line struck meanwhile. The
            // highest level over 20 ms, past the millisecond the other's onset may shake it.
            double near_end = 0;
            for (size_t n = frame + ring::rate * 19 / 100; n < frame + ring::rate * 21 / 100; ++n) {
                if (n < levels.size()) near_end = std::max(near_end, levels[n]);
            }
            EXPECT_GT(near_end, 0.9) << onsets.back();
        }
        const std::vector<double> nominal = ring::nominal_starts(line.groups, 260, 75);
        ASSERT_EQ(onsets.size(), nominal.size()) << box.err;
        for (size_t i = 0; i < onsets.size(); ++i) {
            EXPECT_NEAR(onsets[i] - onsets[0], nominal[i], 1.0) << i;
        }
        heard.push_back(onsets);
    }
    // Sent at the same moment, the two codes rang together, not one after the other.
    EXPECT_LT(heard[0].front(), heard[1].back());
    EXPECT_LT(heard[1].front(), heard[0].back());
}
