// A person takes the middle box of a line from the computer's signalman and gives it back, at
// each step of a train's passage, on virtual time: the line A - B - C worked by three signalmen,
// each code crossing at once; while B is the person's, a script sends its codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "block/line_file.h"
#include "block/signalman.h"

namespace {

// A code one box sent another, or ("=Line clear") its commutator on the line to it turned.
struct Said {
    long long at_ms;
    std::string from, to, code;
    bool operator==(const Said& o) const {
        return at_ms == o.at_ms && from == o.from && to == o.to && code == o.code;
    }
};

std::string text(const Said& s) {
    return std::to_string(s.at_ms) + " " + s.from + ">" + s.to + " " + s.code;
}

std::vector<std::string> texts(const std::vector<Said>& said) {
    std::vector<std::string> out;
    for (const Said& s : said) out.push_back(text(s));
    return out;
}

BlockState turned_to(const std::string& said) {
    for (BlockState state : {BlockState::blocked, BlockState::clear, BlockState::on_line}) {
        if (said == std::string("=") + block_text(state)) return state;
    }
    ADD_FAILURE() << said;
    return BlockState::blocked;
}

struct LineRun {
    std::vector<Said> said;           // every code of the line, in order
    std::vector<SignalmanOwed> owed;  // what B owed as it was taken
    int trains_off = 0;
    std::vector<std::string> notes;  // the regulations against a box
};

// The line run to `until_ms`; B the person's from `take_ms` (-1: never) to `give_ms`, sending
// `person`'s codes at their times.
LineRun run_line(long long take_ms, long long give_ms, const std::vector<Said>& person,
                 long long until_ms) {
    LineFile line;
    std::string error;
    EXPECT_TRUE(parse_line_text("box A\nsection 60\nbox B\nsection 60\nbox C\ntrain 5 3 1 1\n", "t",
                                &line, &error))
        << error;
    SignalmanTiming timing;
    timing.answer_ms = 2000;
    timing.offer_again_ms = 15000;
    Signalman boxes[3];
    const char* names[3] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(signalman_start(line, names[i], timing, &boxes[i]));
        for (const std::string& far : signalman_lines(boxes[i]))
            signalman_presence(&boxes[i], far, FarPresence::present, 0);
    }
    const auto box = [&](const std::string& name) { return &boxes[name[0] - 'A']; };
    Signalman* b = box("B");
    LineRun run;
    size_t next_person = 0;
    bool taken = false, given = false;
    const auto cross = [&](const Said& s) {
        run.said.push_back(s);
        signalman_heard(box(s.to), s.from, s.code, s.at_ms);
    };
    for (;;) {
        long long now = until_ms;
        for (const Signalman& sm : boxes) {
            const long long due = signalman_next_due(sm);
            if (due >= 0) now = std::min(now, due);
        }
        if (next_person < person.size()) now = std::min(now, person[next_person].at_ms);
        if (take_ms >= 0 && !taken) now = std::min(now, take_ms);
        if (taken && !given) now = std::min(now, give_ms);
        if (now >= until_ms) break;
        if (take_ms >= 0 && !taken && now == take_ms) {
            signalman_step_back(b, now);
            run.owed = signalman_owed(*b);
            taken = true;
        }
        if (taken && !given && now == give_ms) {
            signalman_resume(b, now);
            given = true;
        }
        while (next_person < person.size() && person[next_person].at_ms == now) {
            const Said& s = person[next_person++];
            if (s.code[0] == '=') {
                signalman_turned(b, s.to, turned_to(s.code), now);
                run.said.push_back(s);
            } else {
                signalman_sent(b, s.to, s.code, now);
                cross(s);
            }
        }
        for (int i = 0; i < 3; ++i) {
            for (const SignalmanAction& a : signalman_run(&boxes[i], now)) {
                if (a.kind == SignalmanAction::Kind::code) {
                    cross(Said{a.at_ms, names[i], a.line, a.code});
                } else {
                    run.said.push_back(
                        Said{a.at_ms, names[i], a.line, std::string("=") + block_text(a.to)});
                }
            }
        }
    }
    run.trains_off = boxes[2].trains_passed;
    for (const Signalman& sm : boxes) {
        for (const BlockNote& note : sm.notes) {
            if (note.this_box) run.notes.push_back(sm.box + ": " + note.text);
        }
    }
    return run;
}

// The codes one box sent on one line, in order, without their times.
std::vector<std::string> conversation(const std::vector<Said>& said, const std::string& from,
                                      const std::string& to) {
    std::vector<std::string> codes;
    for (const Said& s : said) {
        if (s.from == from && s.to == to && s.code[0] != '=') codes.push_back(s.code);
    }
    return codes;
}

std::vector<Said> between(const std::vector<Said>& said, const std::string& from, long long from_ms,
                          long long to_ms) {
    std::vector<Said> out;
    for (const Said& s : said) {
        if (s.from == from && s.at_ms >= from_ms && s.at_ms < to_ms) out.push_back(s);
    }
    return out;
}

TEST(SignalmanHandover, TakenAtEachStepAndGivenBack) {
    const long long until_ms = 300000;
    // The line worked by the program throughout: B's codes are what every handover must come to.
    const LineRun ref = run_line(-1, -1, {}, until_ms);
    ASSERT_EQ(ref.trains_off, 1);
    ASSERT_EQ(conversation(ref.said, "B", "A").size(), 5u)
        << testing::PrintToString(texts(ref.said));
    // Each step of the train's passage at B, when the person takes it, with what B then owes.
    const struct {
        const char* step;
        long long take_ms;
        std::vector<std::string> owed;  // "A 3 1 1"; "C 1 awaited" for one sent, not yet repeated
        // B's codes to A when the person leaves the box for 40 s (when not the signalman's own).
        std::vector<std::string> left_to_a;
    } steps[] = {
        // No train yet: nothing owed.
        {"before the offer", 1000, {}, {}},
        // A's offer heard as the person takes the box: its acceptance is owed.
        // Left unanswered, A calls attention again after 15 s: attention answered twice.
        {"offered", 9001, {"A 3 1 1"}, {"1", "1", "3 1 1", "2", "1", "2 1"}},
        // Accepted, and called attention to C: its repetition awaited, the offer to follow.
        {"accepted", 11001, {"C 1 awaited", "C 3 1 1"}, {}},
        // The train entering B's section, and C answering: Train entering section repeated to A
        // and the offer to C owed.
        {"entered", 13001, {"A 2", "C 3 1 1"}, {}},
        // Passed on to C and attention called at A: both awaited, Train out of section owed.
        {"passed", 73001, {"A 1 awaited", "A 2 1", "C 2 awaited"}, {}},
    };
    // What the person does while the box is theirs: every code the signalman would have sent,
    // at its time, with its turns, for 30 s; nothing for 5 s, before any far box rings a code
    // again; the first code owed with its turns and then nothing, for 5 s; nothing for 40 s,
    // while the far boxes ring their codes again.
    enum class Person { all, none, first, left };
    const struct {
        Person person;
        long long for_ms;
    } persons[] = {
        {Person::all, 30000}, {Person::none, 5000}, {Person::first, 5000}, {Person::left, 40000}};
    for (const auto& step : steps) {
        for (const auto& p : persons) {
            const long long give_ms = step.take_ms + p.for_ms;
            std::vector<Said> script = between(ref.said, "B", step.take_ms, give_ms);
            if (p.person == Person::none || p.person == Person::left) script.clear();
            if (p.person == Person::first) {
                // The first code, and the commutator turned with it.
                std::vector<Said> first;
                for (const Said& s : script) {
                    const bool code = s.code[0] != '=';
                    if (s.at_ms == script.front().at_ms && (!code || first.empty()))
                        first.push_back(s);
                }
                script = first;
            }
            const std::string name =
                std::string(step.step) + ", person " + std::to_string(static_cast<int>(p.person));
            const LineRun run = run_line(step.take_ms, give_ms, script, until_ms);
            std::vector<std::string> owed;
            for (const SignalmanOwed& o : run.owed)
                owed.push_back(o.line + " " + o.code + (o.awaiting ? " awaited" : ""));
            EXPECT_EQ(owed, step.owed) << name;
            // Nothing of B's lost or sent twice, person's and signalman's together.
            // Nothing of B's lost or sent twice, person's and signalman's together; a code
            // the far box rang again answered once.
            for (const char* far : {"A", "C"}) {
                std::vector<std::string> expected = conversation(ref.said, "B", far);
                if (p.person == Person::left && far[0] == 'A' && !step.left_to_a.empty())
                    expected = step.left_to_a;
                EXPECT_EQ(conversation(run.said, "B", far), expected) << name << " to " << far;
            }
            // A person who sent what the signalman would have: the line runs as if no one had
            // taken the box, to the millisecond.
            if (p.person == Person::all) {
                EXPECT_EQ(texts(run.said), texts(ref.said)) << name;
            }
            EXPECT_EQ(run.trains_off, 1) << name;
            // The regulations hold codes left unanswered against the box, rightly.
            if (p.person != Person::left) {
                EXPECT_EQ(run.notes, std::vector<std::string>()) << name;
            }
        }
    }
}

}  // namespace
