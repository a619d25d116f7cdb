// A line of boxes the program works, end to end: three headless boxes on a real mosquitto, each
// given the same line file, the first offering a timetable of two trains; both reach the end,
// each code on each line answered by its repetition in the order the regulations have it, and
// every code booked in the registers of both its ends.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/broker_process.h"
#include "tests/support/ring_capture.h"

namespace {

using Broker = ring::BrokerProcess;

const std::vector<std::string> broker_env = {
    "PEALWIRE_BROKER", "PEALWIRE_BROKER_USER", "PEALWIRE_BROKER_PASSWORD",
    "PEALWIRE_BROKER_PASSWORD_FILE", "PEALWIRE_BROKER_CAFILE"};

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The codes of one line in the box's log as they went, oldest first: "> 1" sent to `far`,
// "< 1" heard from it.
std::vector<std::string> conversation(const std::string& log, const std::string& far) {
    std::vector<std::string> codes;
    std::istringstream lines(log);
    const std::string to = " to " + far + ": ";
    const std::string from = " from " + far + ": ";
    for (std::string line; std::getline(lines, line);) {
        for (const auto& [mark, way] : {std::pair{to, "> "}, std::pair{from, "< "}}) {
            const size_t at = line.find(mark);
            if (at == std::string::npos) continue;
            // The code's groups, up to the name that follows them.
            const std::string rest = line.substr(at + mark.size());
            codes.push_back(way + rest.substr(0, rest.find(" /")));
        }
    }
    return codes;
}

// How many lines of a register book `way` on the line to `far`.
size_t booked(const std::string& reg, const std::string& far, const std::string& way) {
    size_t n = 0;
    std::istringstream lines(reg);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\t" + far + "\t" + way + "\t") == std::string::npos) continue;
        if (line.find("\tcommutator\t") == std::string::npos &&
            line.find("\trepeater\t") == std::string::npos)
            ++n;
    }
    return n;
}

TEST(LinkLine, ThreeBoxesTheProgramWorksRunATimetableOfTwoTrains) {
    if (access(ring::mosquitto_program, X_OK) != 0) GTEST_SKIP() << "no mosquitto broker";
    ring::TempDir dir;
    Broker broker(dir.path());
    ASSERT_TRUE(broker.up());
    const std::string state = dir.path() + "/state";
    const std::string line_file = dir.path() + "/down.line";
    std::ofstream(line_file) << "box Cowley\nsection 1\nbox Crediton\nsection 1.5\nbox Exeter\n"
                                "train 0:01 3 1 1\ntrain 0:02 4\n";
    const std::vector<std::string> boxes = {"Cowley", "Crediton", "Exeter"};
    std::vector<ring::Run> runs(boxes.size());
    std::vector<std::atomic<int>> pids(boxes.size());
    std::vector<std::thread> threads;
    // The last box first, so each box's far boxes are there, or soon are.
    for (size_t i = boxes.size(); i-- > 0;) {
        threads.emplace_back([&, i] {
            ring::Launch launch;
            launch.program = PEALWIRE_PROGRAM;
            launch.args = {broker.address(), "/BOX:" + boxes[i], "/LINE:" + line_file, "/SIGNALMAN",
                           "/DEBUG"};
            launch.unset_env = broker_env;
            // No sound device: a worked box opens none, and any would fail here.
            launch.set_env = {"XDG_STATE_HOME=" + state, "SDL_AUDIODRIVER=none"};
            launch.end_at_ms = 150000;  // a backstop: each is ended below
            launch.pid = &pids[i];
            runs[i] = ring::run(launch);
        });
    }
    const auto reg = [&](const std::string& box) {
        return file_text(state + "/pealwire/register.default." + box + ".tsv");
    };
    // Done once the second train's Train out of section is answered on both lines and each
    // answer is booked at its far end.
    const auto done = [&] {
        for (size_t i = 0; i + 1 < boxes.size(); ++i) {
            if (booked(reg(boxes[i]), boxes[i + 1], "sent") < 10 ||
                booked(reg(boxes[i + 1]), boxes[i], "received") < 10)
                return false;
        }
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until && !done())
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto& pid : pids) {
        if (pid > 0) kill(pid, SIGTERM);
    }
    for (auto& thread : threads) thread.join();
    // Each train as the box that offers it sees its line to the box that accepts it: attention,
    // the offer accepted, Train entering section, and the far box's Train out of section, each
    // code answered by its repetition before the next.
    const std::vector<std::string> train = {"> 1", "< 1", "> CODE", "< CODE", "> 2",
                                            "< 2", "< 1", "> 1",    "< 2 1",  "> 2 1"};
    std::vector<std::string> offered;
    for (const char* code : {"3 1 1", "4"}) {
        for (const std::string& step : train)
            offered.push_back(step.substr(2) == "CODE" ? step.substr(0, 2) + code : step);
    }
    std::vector<std::string> accepted;
    for (const std::string& step : offered)
        accepted.push_back((step[0] == '>' ? "< " : "> ") + step.substr(2));
    for (size_t i = 0; i + 1 < boxes.size(); ++i) {
        const ring::Run& rear = runs[i];
        const ring::Run& advance = runs[i + 1];
        EXPECT_EQ(conversation(rear.out, boxes[i + 1]), offered) << rear.out;
        EXPECT_EQ(conversation(advance.out, boxes[i]), accepted) << advance.out;
        // Booked at both ends, as sent and as received.
        EXPECT_EQ(booked(reg(boxes[i]), boxes[i + 1], "sent"), 10u);
        EXPECT_EQ(booked(reg(boxes[i]), boxes[i + 1], "received"), 10u);
        EXPECT_EQ(booked(reg(boxes[i + 1]), boxes[i], "sent"), 10u);
        EXPECT_EQ(booked(reg(boxes[i + 1]), boxes[i], "received"), 10u);
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(runs[i].status, 0) << runs[i].err;
        EXPECT_NE(runs[i].err.find("DEBUG: signalman: 2 trains passed " + boxes[i] + "\n"),
                  std::string::npos)
            << runs[i].err;
        // Nothing the regulations hold against any box, and no sound opened.
        EXPECT_EQ(runs[i].out.find(" note: "), std::string::npos) << runs[i].out;
        EXPECT_NE(runs[i].err.find("DEBUG: register: Notes: none.\n"), std::string::npos)
            << runs[i].err;
        EXPECT_EQ(runs[i].err.find("Error"), std::string::npos) << runs[i].err;
    }
    // The sections' instruments worked with the codes: Line clear, Train on line, Normal.
    const std::string crediton = runs[1].out;
    const size_t clear = crediton.find(" Cowley commutator: Line clear\n");
    const size_t on_line = crediton.find(" Cowley commutator: Train on line\n", clear);
    EXPECT_NE(clear, std::string::npos) << crediton;
    EXPECT_NE(crediton.find(" Cowley commutator: Line blocked\n", on_line), std::string::npos)
        << crediton;
}

// The middle box of a line the program works handed to a person and back in the middle of the
// first train: the person's box (headless, its codes sent by the command line) takes Crediton
// over as the train is offered to it, sends what it is told is owed and leaves, ended or killed
// (its last will gives the box back); both trains reach the end, and the boxes either side see
// each line's codes as if no one had taken the box: none lost, none twice.
TEST(LinkLine, APersonTakesTheMiddleBoxAndGivesItBack) {
    if (access(ring::mosquitto_program, X_OK) != 0) GTEST_SKIP() << "no mosquitto broker";
    // How the person leaves: ended (given back by its word), or killed (by its last will).
    for (const int leave : {SIGTERM, SIGKILL}) {
        ring::TempDir dir;
        Broker broker(dir.path());
        ASSERT_TRUE(broker.up());
        const std::string state = dir.path() + "/state";
        const std::string line_file = dir.path() + "/down.line";
        std::ofstream(line_file) << "box Cowley\nsection 3\nbox Crediton\nsection 3\nbox Exeter\n"
                                    "train 0:02 3 1 1\ntrain 0:04 4\n";
        const std::vector<std::string> boxes = {"Cowley", "Crediton", "Exeter"};
        std::vector<ring::Run> runs(boxes.size());
        std::vector<std::atomic<int>> pids(boxes.size());
        std::vector<std::thread> threads;
        for (size_t i = boxes.size(); i-- > 0;) {
            threads.emplace_back([&, i] {
                ring::Launch launch;
                launch.program = PEALWIRE_PROGRAM;
                launch.args = {broker.address(), "/BOX:" + boxes[i], "/LINE:" + line_file,
                               "/SIGNALMAN", "/DEBUG"};
                launch.unset_env = broker_env;
                launch.set_env = {"XDG_STATE_HOME=" + state, "SDL_AUDIODRIVER=none"};
                launch.end_at_ms = 150000;
                launch.pid = &pids[i];
                runs[i] = ring::run(launch);
            });
        }
        const auto reg = [&](const std::string& box) {
            return file_text(state + "/pealwire/register.default." + box + ".tsv");
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        const auto wait_for = [&](const std::function<bool()>& ready) {
            while (std::chrono::steady_clock::now() < until && !ready())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return ready();
        };
        // The first train offered to Crediton: the person takes the box.
        ASSERT_TRUE(wait_for([&] {
            return reg("Crediton").find("\tCowley\treceived\t3 1 1\t") != std::string::npos;
        }));
        const std::string person_err = dir.path() + "/person.err";
        const int person =
            ring::spawn({"/usr/bin/env", "-u", "PEALWIRE_BROKER",
                         "XDG_STATE_HOME=" + dir.path() + "/person", "SDL_AUDIODRIVER=dummy",
                         PEALWIRE_PROGRAM, broker.address(), "/BOX:Crediton", "/LINE:" + line_file},
                        person_err);
        ASSERT_GT(person, 0);
        ASSERT_TRUE(wait_for([&] {
            return file_text(person_err).find("Crediton is taken over from the signalman") !=
                   std::string::npos;
        })) << file_text(person_err);
        // The person sends what is owed, each code as the box, as it is told.
        std::istringstream said(file_text(person_err));
        std::vector<std::string> sent;
        for (std::string line; std::getline(said, line);) {
            const std::string owed = "owed to ";
            if (line.compare(0, owed.size(), owed) != 0) continue;
            const size_t colon = line.find(": ");
            const std::string far = line.substr(owed.size(), colon - owed.size());
            const std::string rest = line.substr(colon + 2);
            const std::string code = rest.substr(0, rest.find(" /"));
            ring::Launch send;
            send.program = PEALWIRE_PROGRAM;
            send.args = {broker.address(), "/BOX:Crediton", "/TO:" + far, code};
            send.unset_env = broker_env;
            send.set_env = {"SDL_AUDIODRIVER=dummy"};
            const ring::Run run = ring::run(send);
            EXPECT_EQ(run.status, 0) << run.err;
            sent.push_back(far + " " + code);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(person, leave);
        ring::wait_status(person);
        // Done once the second train's Train out of section is answered on both lines, as the
        // boxes either side book it.
        const auto done = [&] {
            for (const char* way : {"sent", "received"}) {
                if (booked(reg("Cowley"), "Crediton", way) < 10 ||
                    booked(reg("Exeter"), "Crediton", way) < 10)
                    return false;
            }
            return true;
        };
        wait_for(done);
        for (auto& pid : pids) {
            if (pid > 0) kill(pid, SIGTERM);
        }
        for (auto& thread : threads) thread.join();
        const std::string how = leave == SIGTERM ? "ended" : "killed";
        const std::vector<std::string> train = {"> 1", "< 1", "> CODE", "< CODE", "> 2",
                                                "< 2", "< 1", "> 1",    "< 2 1",  "> 2 1"};
        std::vector<std::string> offered;
        for (const char* code : {"3 1 1", "4"}) {
            for (const std::string& step : train)
                offered.push_back(step.substr(2) == "CODE" ? step.substr(0, 2) + code : step);
        }
        std::vector<std::string> accepted;
        for (const std::string& step : offered)
            accepted.push_back((step[0] == '>' ? "< " : "> ") + step.substr(2));
        EXPECT_EQ(conversation(runs[0].out, "Crediton"), offered)
            << how << ", the person sent " << testing::PrintToString(sent) << "\n"
            << runs[0].out << runs[1].out << runs[1].err;
        EXPECT_EQ(conversation(runs[2].out, "Crediton"), accepted) << how << "\n" << runs[2].out;
        EXPECT_NE(runs[1].err.find("Crediton is taken over by a person: the signalman steps "
                                   "back\n"),
                  std::string::npos)
            << runs[1].err;
        EXPECT_NE(runs[1].err.find("Crediton is given back: the signalman works it again\n"),
                  std::string::npos)
            << runs[1].err;
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(runs[i].status, 0) << runs[i].err;
            EXPECT_NE(runs[i].err.find("DEBUG: signalman: 2 trains passed " + boxes[i] + "\n"),
                      std::string::npos)
                << how << "\n"
                << runs[i].err;
        }
    }
}

// What cannot make a worked box, or a box on a line, ends it before it connects, with an Error:
// line and the status 2.
TEST(LinkLine, ALineThatCannotBeWorkedFails) {
    ring::TempDir dir;
    const std::string good = dir.path() + "/good.line";
    const std::string bad = dir.path() + "/bad.line";
    std::ofstream(good) << "box Cowley\nsection 90\nbox Exeter\n";
    std::ofstream(bad) << "box Cowley\nbox Exeter\n";
    const std::string needs =
        "Error: /SIGNALMAN needs the box to work (/BOX:) and its line (/LINE:)\n";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"/SIGNALMAN"}, needs},
        {{"/BOX:Exeter", "/SIGNALMAN"}, needs},
        {{"/BOX:Exeter", "/LINE:", "/SIGNALMAN"}, "Error: /LINE: needs a line file\n"},
        {{"/BOX:Exeter", "/LINE:" + dir.path() + "/none", "/SIGNALMAN"},
         "Error: Can't open line file " + dir.path() + "/none: "},
        {{"/BOX:Bow", "/LINE:" + good, "/SIGNALMAN"},
         "Error: The box Bow is not on the line of " + good + "\n"},
        {{"/BOX:Exeter", "/LINE:" + bad, "/SIGNALMAN"},
         "Error: " + bad + ", line 2: a section must come between the boxes Cowley and Exeter\n"},
        {{"/BOX:Exeter", "/TO:Cowley", "/LINE:" + good, "/SIGNALMAN"},
         "Error: /SIGNALMAN takes the box's lines from /LINE:, not from /TO:\n"},
        // A box a person works reads the line too.
        {{"/BOX:Bow", "/LINE:" + good}, "Error: The box Bow is not on the line of " + good + "\n"},
    };
    for (const auto& c : cases) {
        ring::Launch launch;
        launch.program = PEALWIRE_PROGRAM;
        launch.args = c.args;
        launch.args.insert(launch.args.begin(), "/BROKER:127.0.0.1:1");
        launch.unset_env = broker_env;
        launch.set_env = {"SDL_AUDIODRIVER=dummy"};
        const ring::Run run = ring::run(launch);
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

}  // namespace
