// The computer's signalman on virtual time: what its box rings and turns, and when, as the far
// boxes' codes and presence come, on a line A - B - C with a minute's running time through each
// section, each box answering two seconds after a code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block/line_file.h"
#include "block/signalman.h"

namespace {

// Something the far boxes do: a code heard from `far`, or ("+present", "+gone", "+unknown")
// its presence.
struct Heard {
    long long at_ms;
    const char* far;
    const char* code;
};

// Everything the box does up to `until_ms`, one line each: "16000 A 3 1 1" for a code,
// "16000 A Line clear" for the commutator turned.
std::vector<std::string> work(const char* box, const std::vector<Heard>& heard, long long until_ms,
                              Signalman* sm) {
    LineFile line;
    std::string error;
    const bool read = parse_line_text(
        "box A\nsection 60\nbox B\nsection 60\nbox C\ntrain 5 3 1 1\n", "t", &line, &error);
    EXPECT_TRUE(read) << error;
    SignalmanTiming timing;
    timing.answer_ms = 2000;
    timing.offer_again_ms = 15000;
    EXPECT_TRUE(signalman_start(line, box, timing, sm));
    std::vector<std::string> did;
    const auto run = [&](long long to) {
        for (const SignalmanAction& a : signalman_run(sm, to)) {
            const std::string what =
                a.kind == SignalmanAction::Kind::code ? a.code : block_text(a.to);
            did.push_back(std::to_string(a.at_ms) + " " + a.line + " " + what);
        }
    };
    for (const Heard& h : heard) {
        run(h.at_ms);
        const std::string code = h.code;
        if (code == "+present" || code == "+gone" || code == "+unknown") {
            const FarPresence presence = code == "+present" ? FarPresence::present
                                         : code == "+gone"  ? FarPresence::gone
                                                            : FarPresence::unknown;
            signalman_presence(sm, h.far, presence, h.at_ms);
        } else {
            signalman_heard(sm, h.far, code, h.at_ms);
        }
    }
    run(until_ms);
    return did;
}

TEST(Signalman, WorksItsBoxByTheRegulations) {
    const struct {
        const char* name;
        const char* box;
        std::vector<Heard> heard;
        long long until_ms;
        std::vector<std::string> did;
    } cases[] = {
        // A train through the middle box: accepted with Line clear, offered on, Train on line
        // with Train entering section, passed on a minute later, cleared back with Train out of
        // section and Normal; the box in advance's Train out of section answered.
        {"a train through",
         "B",
         {{0, "A", "+present"},
          {0, "C", "+present"},
          {10000, "A", "1"},
          {14000, "A", "3 1 1"},
          {18000, "C", "1"},
          {22000, "C", "3 1 1"},
          {30000, "A", "2"},
          {91000, "A", "1"},
          {92000, "C", "2"},
          {95000, "A", "2 1"},
          {150000, "C", "1"},
          {154000, "C", "2 1"}},
         200000,
         {"12000 A 1", "16000 A 3 1 1", "16000 A Line clear", "16000 C 1", "20000 C 3 1 1",
          "32000 A 2", "32000 A Train on line", "90000 C 2", "90000 A 1", "93000 A 2 1",
          "93000 A Line blocked", "152000 C 1", "156000 C 2 1"}},
        // A second train offered while the first is still in the section: attention answered,
        // the offer not (refused), and accepted once the section is clear; not offered on while
        // the section in advance is occupied.
        {"offered while occupied",
         "B",
         {{0, "A", "+present"},
          {0, "C", "+present"},
          {14000, "A", "3 1 1"},
          {17000, "C", "1"},
          {20000, "A", "2"},
          {21000, "C", "3 1 1"},
          {40000, "A", "1"},
          {44000, "A", "4"},
          {81000, "A", "1"},
          {81000, "C", "2"},
          {84000, "A", "2 1"},
          {86000, "A", "1"},
          {90000, "A", "4"}},
         110000,
         {"16000 A 3 1 1", "16000 A Line clear", "16000 C 1", "19000 C 3 1 1", "22000 A 2",
          "22000 A Train on line", "42000 A 1", "80000 C 2", "80000 A 1", "83000 A 2 1",
          "83000 A Line blocked", "88000 A 1", "92000 A 4", "92000 A Line clear"}},
        // The box in advance refuses: no repetition of the offer; called and offered again
        // after the wait, and the train goes on once it is accepted.
        {"refused in advance",
         "B",
         {{0, "A", "+present"},
          {0, "C", "+present"},
          {14000, "A", "3 1 1"},
          {18000, "C", "1"},
          {30000, "A", "2"},
          {36000, "C", "1"},
          {40000, "C", "3 1 1"}},
         91000,
         {"16000 A 3 1 1", "16000 A Line clear", "16000 C 1", "20000 C 3 1 1", "32000 A 2",
          "32000 A Train on line", "35000 C 1", "38000 C 3 1 1", "90000 C 2", "90000 A 1"}},
        // Described anew (5 3) once offered on and accepted: the acceptance taken back on both
        // lines, and the train as it is described again offered on afresh.
        {"misdescribed",
         "B",
         {{0, "A", "+present"},
          {0, "C", "+present"},
          {10000, "A", "3 1 1"},
          {13000, "C", "1"},
          {16000, "C", "3 1 1"},
          {20000, "A", "5 3"},
          {21000, "C", "1"},
          {24000, "C", "5 3"},
          {30000, "A", "4"}},
         33000,
         {"12000 A 3 1 1", "12000 A Line clear", "12000 C 1", "15000 C 3 1 1", "20000 C 1",
          "22000 A 5 3", "22000 A Line blocked", "23000 C 5 3", "32000 A 4", "32000 A Line clear",
          "32000 C 1"}},
        // Described anew while the offer on is still unanswered: once accepted, cancelled.
        {"misdescribed while offered on",
         "B",
         {{0, "A", "+present"},
          {0, "C", "+present"},
          {10000, "A", "3 1 1"},
          {13000, "C", "1"},
          {15500, "A", "5 3"},
          {16000, "C", "3 1 1"},
          {19000, "C", "1"},
          {22000, "C", "5 3"}},
         40000,
         {"12000 A 3 1 1", "12000 A Line clear", "12000 C 1", "15000 C 3 1 1", "17500 A 5 3",
          "17500 A Line blocked", "18000 C 1", "21000 C 5 3"}},
        // 5 3 once the train is in the section takes nothing back: answered, the commutator
        // left at Train on line.
        {"misdescribed once entered",
         "B",
         {{0, "A", "+present"}, {10000, "A", "3 1 1"}, {14000, "A", "2"}, {20000, "A", "5 3"}},
         23000,
         {"12000 A 3 1 1", "12000 A Line clear", "16000 A 2", "16000 A Train on line",
          "22000 A 5 3"}},
        // The box in advance not there: the train accepted, but nothing said to it until it is.
        {"advance not there yet",
         "B",
         {{0, "A", "+present"}, {10000, "A", "3 1 1"}, {50000, "C", "+present"}},
         51000,
         {"12000 A 3 1 1", "12000 A Line clear", "50000 C 1"}},
        // The box in advance gone behind a cut before it repeated: its code is not rung again
        // into nothing, but as soon as it is heard again.
        {"advance gone",
         "B",
         {{0, "A", "+present"},
          {0, "C", "+present"},
          {10000, "A", "3 1 1"},
          {13000, "C", "+unknown"},
          {40000, "C", "+present"}},
         41000,
         {"12000 A 3 1 1", "12000 A Line clear", "12000 C 1", "40000 C 1"}},
        // A code unrepeated is rung again after the bound.
        {"not repeated",
         "B",
         {{0, "A", "+present"}, {0, "C", "+present"}, {10000, "A", "3 1 1"}},
         28000,
         {"12000 A 3 1 1", "12000 A Line clear", "12000 C 1", "27000 C 1"}},
        // The first box offers its timetable's train at its time and sends it at once when
        // accepted.
        {"the first box",
         "A",
         {{0, "B", "+present"}, {6000, "B", "1"}, {9000, "B", "3 1 1"}, {11500, "B", "2"}},
         20000,
         {"5000 B 1", "8000 B 3 1 1", "11000 B 2"}},
        // The last box takes the train off the line: Train out of section once it has passed.
        {"the last box",
         "C",
         {{0, "B", "+present"},
          {1000, "B", "1"},
          {4000, "B", "3 1 1"},
          {10000, "B", "2"},
          {71000, "B", "1"},
          {74000, "B", "2 1"}},
         90000,
         {"3000 B 1", "6000 B 3 1 1", "6000 B Line clear", "12000 B 2", "12000 B Train on line",
          "70000 B 1", "73000 B 2 1", "73000 B Line blocked"}},
    };
    for (const auto& c : cases) {
        Signalman sm;
        EXPECT_EQ(work(c.box, c.heard, c.until_ms, &sm), c.did) << c.name;
        // A good signalman: nothing the regulations hold against this box.
        // Nor a train out of section held against the box in advance: when a train passes
        // that box is not known here.
        for (const BlockNote& note : sm.notes) {
            EXPECT_FALSE(note.this_box) << c.name << ": " << note.text;
            EXPECT_NE(note.rule, BlockRule::out_before_passed) << c.name << ": " << note.text;
        }
    }
}

}  // namespace
