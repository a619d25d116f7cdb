// The exchange between the user's box and the computer's boxes on virtual time: a trainee who
// answers every code after a set time, and detours from it (a wrong or early code, an
// unreadable one, an answer left out), held against the regulations' order of codes, the
// sections' state and the grade.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bells/code.h"
#include "learn/block_exchange.h"
#include "learn/computer_box.h"

namespace {

constexpr BoxSide rear = BoxSide::rear;
constexpr BoxSide advance = BoxSide::advance;

ShiftTrain plain_train(const std::string& code) {
    ShiftTrain train;
    train.code = code;
    train.first_code = code;
    train.depart_ms = 6000;
    train.rear_run_ms = 20000;
    train.advance_run_ms = 20000;
    train.offer_gap_ms = 3000;
    return train;
}

// Something the trainee does besides answering: when `side` first waits for `code` from the
// user (the `nth` time, from 1), send `extra` to `extra_side` first (unreadable when
// `unreadable`), or hold the answer back `hold_ms` longer.
struct Detour {
    BoxSide side;
    std::string code;
    int nth;
    BoxSide extra_side;
    std::string extra;
    bool unreadable = false;
    int hold_ms = 0;
};

struct Trainee {
    int think_ms = 1500;
    long long idle_until_ms = 0;    // answers nothing before this
    bool works_instruments = true;  // turns the commutator when the hint says
    std::vector<Detour> detours;
};

std::vector<int> groups(const std::string& code) {
    std::vector<int> out;
    size_t at = 0;
    while (at < code.size()) {
        size_t end = code.find(' ', at);
        if (end == std::string::npos) end = code.size();
        out.push_back(std::stoi(code.substr(at, end - at)));
        at = end + 1;
    }
    return out;
}

// The sections' state after each event, by the event's index.
struct ShiftRun {
    Exchange ex;
    std::vector<BlockState> rear_state;
    std::vector<BlockState> advance_state;
};

void snapshot(ShiftRun* run) {
    while (run->rear_state.size() < run->ex.events.size()) {
        run->rear_state.push_back(run->ex.section[0]);
        run->advance_state.push_back(run->ex.section[1]);
    }
}

// Works the shift as `trainee` would until it is over or `limit_ms` has passed.
ShiftRun work_shift(std::vector<ShiftTrain> trains, std::uint64_t seed, Trainee trainee,
                    long long limit_ms = 600000) {
    ShiftRun run{exchange_start(std::move(trains), seed), {}, {}};
    Exchange& ex = run.ex;
    snapshot(&run);
    struct Plan {
        long long at_ms = -1;
        std::string code;
    } plan[box_sides];
    std::vector<int> times_waited(trainee.detours.size(), 0);
    long long t = 0;
    while (t <= limit_ms && !exchange_over(ex)) {
        // The instruments as the hint says, at once.
        for (const ExchangeHint& hint : exchange_hints(ex)) {
            if (!hint.turn || !trainee.works_instruments) continue;
            exchange_user_turn(&ex, hint.side, hint.turn_to, t);
            snapshot(&run);
        }
        const std::vector<ExchangeHint> hints = exchange_hints(ex);
        for (int side = 0; side < box_sides; ++side) {
            const ExchangeHint& hint = hints[static_cast<size_t>(side)];
            if (!hint.user_turn) {
                plan[side] = {};
                continue;
            }
            if (plan[side].at_ms >= 0 && plan[side].code == hint.code) continue;
            long long at = std::max(t, trainee.idle_until_ms) + trainee.think_ms;
            for (size_t d = 0; d < trainee.detours.size(); ++d) {
                const Detour& detour = trainee.detours[d];
                if (detour.side != hint.side || detour.code != hint.code) continue;
                if (++times_waited[d] == detour.nth) at += detour.hold_ms;
            }
            plan[side] = {at, hint.code};
        }
        long long next = exchange_next_due(ex);
        for (const Plan& p : plan) {
            if (p.at_ms >= 0 && (next < 0 || p.at_ms < next)) next = p.at_ms;
        }
        if (next < 0 || next > limit_ms) {
            exchange_run(&ex, std::max(t, limit_ms));
            snapshot(&run);
            break;
        }
        t = std::max(t, next);
        exchange_run(&ex, t);
        snapshot(&run);
        for (int side = 0; side < box_sides; ++side) {
            if (plan[side].at_ms != t) continue;
            const BoxSide to = side == 0 ? rear : advance;
            for (size_t d = 0; d < trainee.detours.size(); ++d) {
                const Detour& detour = trainee.detours[d];
                if (detour.side == to && detour.code == plan[side].code &&
                    times_waited[d] == detour.nth && !detour.extra.empty()) {
                    exchange_user_code(&ex, detour.extra_side, groups(detour.extra),
                                       !detour.unreadable, t);
                    snapshot(&run);
                    times_waited[d] = -1000;  // once
                }
            }
            const std::vector<ExchangeHint> now = exchange_hints(ex);
            if (now[static_cast<size_t>(side)].user_turn &&
                now[static_cast<size_t>(side)].code == plan[side].code) {
                exchange_user_code(&ex, to, groups(plan[side].code), true, t);
                snapshot(&run);
            }
            plan[side] = {};
        }
    }
    return run;
}

// The codes rung on one line, as "box 1" (the computer's box) and "you 1" (the user); the
// user's codes that took no step of the exchange only with `all`.
std::vector<std::string> transcript(const Exchange& ex, BoxSide side, bool all = false) {
    std::vector<std::string> lines;
    for (const ExchangeEvent& e : ex.events) {
        if (e.side != side) continue;
        if (e.kind == ExchangeEvent::Kind::from_box) lines.push_back("box " + e.code);
        if (e.kind == ExchangeEvent::Kind::to_box && (all || !e.text.empty())) {
            lines.push_back("you " + e.code);
        }
    }
    return lines;
}

// The index of the first event of `kind` on `side` with `code`, from `from` on; -1 for none.
int event_at(const Exchange& ex, ExchangeEvent::Kind kind, BoxSide side, const std::string& code,
             int from = 0) {
    for (size_t i = static_cast<size_t>(from); i < ex.events.size(); ++i) {
        const ExchangeEvent& e = ex.events[i];
        if (e.kind == kind && e.side == side && e.code == code) return static_cast<int>(i);
    }
    return -1;
}

int event_text_at(const Exchange& ex, const std::string& text) {
    for (size_t i = 0; i < ex.events.size(); ++i) {
        if (ex.events[i].text == text) return static_cast<int>(i);
    }
    return -1;
}

std::vector<ExchangeFault> faults(const Exchange& ex) {
    std::vector<ExchangeFault> out;
    for (const FaultRecord& f : ex.grade.faults) out.push_back(f.fault);
    return out;
}

using Kind = ExchangeEvent::Kind;

const std::vector<std::string> standard_rear = {"box 1",   "you 1",  "box 3 1 1", "you 3 1 1",
                                                "box 2",   "you 2",  "you 1",     "box 1",
                                                "you 2 1", "box 2 1"};
const std::vector<std::string> standard_advance = {"you 1",   "box 1",  "you 3 1 1", "box 3 1 1",
                                                   "you 2",   "box 2",  "box 1",     "you 1",
                                                   "box 2 1", "you 2 1"};

TEST(BlockExchange, StandardExchangeForOneTrain) {
    const ShiftRun run = work_shift({plain_train("3 1 1")}, 7, Trainee{});
    const Exchange& ex = run.ex;
    ASSERT_TRUE(exchange_over(ex));
    EXPECT_EQ(transcript(ex, rear), standard_rear);
    EXPECT_EQ(transcript(ex, advance), standard_advance);

    // The sections' state as each step is taken.
    const int accepted = event_at(ex, Kind::to_box, rear, "3 1 1");
    const int entering = event_at(ex, Kind::to_box, rear, "2");
    const int out_rear = event_at(ex, Kind::from_box, rear, "2 1");
    const int clear_ahead = event_at(ex, Kind::from_box, advance, "3 1 1");
    const int on_ahead = event_at(ex, Kind::from_box, advance, "2");
    const int out_ahead = event_at(ex, Kind::to_box, advance, "2 1");
    EXPECT_EQ(run.rear_state[static_cast<size_t>(accepted) - 1], BlockState::blocked);
    EXPECT_EQ(run.rear_state[static_cast<size_t>(accepted)], BlockState::clear);
    EXPECT_EQ(run.rear_state[static_cast<size_t>(entering)], BlockState::on_line);
    EXPECT_EQ(run.rear_state[static_cast<size_t>(out_rear)], BlockState::blocked);
    EXPECT_EQ(run.advance_state[static_cast<size_t>(clear_ahead) - 1], BlockState::blocked);
    EXPECT_EQ(run.advance_state[static_cast<size_t>(clear_ahead)], BlockState::clear);
    EXPECT_EQ(run.advance_state[static_cast<size_t>(on_ahead)], BlockState::on_line);
    EXPECT_EQ(run.advance_state[static_cast<size_t>(out_ahead)], BlockState::blocked);

    // Train entering section goes on as the train passes; out of section once its tail lamp
    // has been seen.
    const int passing = event_text_at(ex, "train passing your box");
    const int tail = event_text_at(ex, "train passed complete with tail lamp");
    ASSERT_GE(passing, 0);
    ASSERT_GT(tail, passing);
    EXPECT_GT(event_at(ex, Kind::to_box, advance, "2"), passing);
    EXPECT_GT(event_at(ex, Kind::to_box, rear, "2 1"), tail);
    EXPECT_EQ(
        ex.events[static_cast<size_t>(tail)].at_ms - ex.events[static_cast<size_t>(passing)].at_ms,
        tail_lamp_ms);

    // Graded: every code right, each answered in the trainee's time.
    EXPECT_EQ(ex.grade.right, 10);
    EXPECT_EQ(ex.grade.wrong, 0);
    EXPECT_TRUE(ex.grade.faults.empty());
    EXPECT_TRUE(ex.grade.missed.empty());
    ASSERT_EQ(ex.grade.answers.size(), 10u);
    for (const AnswerTime& answer : ex.grade.answers) EXPECT_EQ(answer.ms, 1500) << answer.code;
}

TEST(BlockExchange, ASecondTrainWaitsForTheSectionInRear) {
    const ShiftRun run = work_shift({plain_train("4"), plain_train("2 3")}, 3, Trainee{});
    const Exchange& ex = run.ex;
    ASSERT_TRUE(exchange_over(ex));
    const int first_out = event_at(ex, Kind::from_box, rear, "2 1");
    const int second_offer = event_at(ex, Kind::from_box, rear, "2 3");
    ASSERT_GE(first_out, 0);
    EXPECT_GT(second_offer, first_out);
    EXPECT_EQ(ex.grade.right, 20);
    EXPECT_TRUE(ex.grade.faults.empty());
}

// The instrument changes the register books, in order, as "sent Line clear" (the user's
// commutator) and "received Line clear" (the repeater), on `line`.
std::vector<std::string> instrument_book(const Exchange& ex, const std::string& line) {
    std::vector<std::string> out;
    for (const ExchangeBooking& b : ex.booked) {
        if (b.entry.line != line || (b.entry.code != "commutator" && b.entry.code != "repeater"))
            continue;
        out.push_back(std::string(b.entry.way == RegisterWay::sent ? "sent " : "received ") +
                      b.entry.meaning);
    }
    return out;
}

// The user's commutator to the rear and the box in advance's, as the regulations turn them
// with the codes; every code booked both ways; nothing noted.
TEST(BlockExchange, TheInstrumentsGoWithTheCodes) {
    const ShiftRun run = work_shift({plain_train("3 1 1")}, 7, Trainee{});
    const Exchange& ex = run.ex;
    ASSERT_TRUE(exchange_over(ex));
    const std::vector<std::string> mine = {"sent Line clear", "sent Train on line",
                                           "sent Line blocked"};
    const std::vector<std::string> repeater = {"received Line clear", "received Train on line",
                                               "received Line blocked"};
    EXPECT_EQ(instrument_book(ex, "Box in rear"), mine);
    EXPECT_EQ(instrument_book(ex, "Box in advance"), repeater);
    EXPECT_EQ(ex.block[0].instruments.commutator, BlockState::blocked);
    int codes = 0;
    for (const ExchangeBooking& b : ex.booked)
        codes += b.entry.code.find_first_of("0123456789") == 0;
    EXPECT_EQ(codes, 20);
    EXPECT_TRUE(ex.grade.notes.empty());
}

// The box in rear sends the train only on the bell and the instrument together: repeated
// without Line clear, the offer is not enough, and the screen says what it waits for.
TEST(BlockExchange, TheBoxInRearWaitsForLineClearOnTheInstrument) {
    Trainee idle;
    idle.works_instruments = false;
    const ShiftRun run = work_shift({plain_train("3 1 1")}, 7, idle, 120000);
    const Exchange& ex = run.ex;
    EXPECT_EQ(event_at(ex, Kind::from_box, rear, "2"), -1);
    EXPECT_GE(event_text_at(ex, "the box in rear waits for Line clear on your instrument"), 0);
    const std::vector<ExchangeHint> hints = exchange_hints(ex);
    EXPECT_TRUE(hints[0].turn);
    EXPECT_EQ(hints[0].turn_to, BlockState::clear);
}

// Train entering section sent to advance before its Line clear: out of turn, and the
// regulations note it against the user, the repeater showing Line blocked.
TEST(BlockExchange, EnteringAgainstTheRepeaterAtLineBlocked) {
    Trainee early;
    early.detours.push_back({advance, "3 1 1", 1, advance, "2"});
    const ShiftRun run = work_shift({plain_train("3 1 1")}, 7, early);
    const Exchange& ex = run.ex;
    ASSERT_TRUE(exchange_over(ex));
    ASSERT_FALSE(ex.grade.notes.empty());
    const InstrumentNote& first = ex.grade.notes[0];
    EXPECT_EQ(first.side, advance);
    EXPECT_EQ(first.note.rule, BlockRule::entering_against_blocked);
    EXPECT_TRUE(first.note.this_box);
    EXPECT_GE(event_text_at(ex, "regulations: train entering section against line blocked"), 0);
}

// Each fault the trainee can make, and what the boxes do about it.
struct FaultCase {
    const char* what;
    Detour detour;
    std::vector<ExchangeFault> graded;
    const char* note;    // an event's text that says so
    const char* missed;  // the code the trainee got wrong: the one due, else the one sent
};

TEST(BlockExchange, FaultsAreGradedAndTheExchangeGoesOn) {
    const FaultCase cases[] = {
        {"line clear given to the rear with the train on line",
         {advance, "2", 1, rear, "3 1 1"},
         {ExchangeFault::accepted_while_occupied},
         "line clear given while the section was not free",
         "3 1 1"},
        {"train out of section before the train passed complete",
         {advance, "2", 1, rear, "2 1"},
         {ExchangeFault::out_before_passed},
         "train out of section sent before the train had passed",
         "2 1"},
        {"a wrong code while the box waits for attending",
         {rear, "1", 1, rear, "2 2"},
         {ExchangeFault::wrong_code},
         "not what the box in rear waits for: no answer",
         "1"},
        {"offering on before accepting from the rear",
         {rear, "3 1 1", 1, advance, "1"},
         {ExchangeFault::out_of_turn},
         "a code sent out of turn",
         "1"},
        {"groups unclear: sent again",
         {rear, "3 1 1", 1, rear, "3 1 1", true},
         {ExchangeFault::unreadable},
         "the box in rear cannot read it: no answer; send it again",
         "3 1 1"},
    };
    for (const FaultCase& c : cases) {
        Trainee trainee;
        trainee.detours = {c.detour};
        const ShiftRun run = work_shift({plain_train("3 1 1")}, 5, trainee);
        const Exchange& ex = run.ex;
        EXPECT_TRUE(exchange_over(ex)) << c.what;
        EXPECT_EQ(faults(ex), c.graded) << c.what;
        EXPECT_GE(event_text_at(ex, c.note), 0) << c.what;
        EXPECT_EQ(ex.grade.right, 10) << c.what;
        EXPECT_EQ(ex.grade.wrong, 1) << c.what;
        EXPECT_EQ(ex.grade.missed, std::vector<std::string>{c.missed}) << c.what;
        // The box did not answer the detour: the line's codes are the standard ones besides it.
        EXPECT_EQ(transcript(ex, rear), standard_rear) << c.what;
        EXPECT_EQ(transcript(ex, advance), standard_advance) << c.what;
        const std::vector<std::string> with_extra = transcript(ex, c.detour.extra_side, true);
        EXPECT_EQ(with_extra.size(), standard_rear.size() + 1) << c.what;
        EXPECT_NE(std::find(with_extra.begin(), with_extra.end(), "you " + c.detour.extra),
                  with_extra.end())
            << c.what;
    }
}

TEST(BlockExchange, CodesSentWhenNoneIsDue) {
    // Before any train: a readable code counts as missed itself, an unreadable one as none.
    Exchange ex = exchange_start({plain_train("3 1 1")}, 1);
    exchange_user_code(&ex, advance, groups("2 1"), true, 100);
    exchange_user_code(&ex, advance, groups("3 1"), false, 200);
    exchange_user_code(&ex, rear, {}, true, 300);
    EXPECT_EQ(ex.grade.wrong, 3);
    EXPECT_EQ(ex.grade.missed, std::vector<std::string>{"2 1"});
}

TEST(BlockExchange, ACodeLeftUnansweredIsRungAgain) {
    // Train entering section from the rear, answered only after 20 s.
    Trainee trainee;
    trainee.detours = {{rear, "2", 1, rear, "", false, 20000}};
    const ShiftRun run = work_shift({plain_train("3 1 1")}, 9, trainee);
    const Exchange& ex = run.ex;
    ASSERT_TRUE(exchange_over(ex));
    EXPECT_EQ(faults(ex), std::vector<ExchangeFault>{ExchangeFault::not_acknowledged});
    const int first = event_at(ex, Kind::from_box, rear, "2");
    const int again = event_at(ex, Kind::from_box, rear, "2", first + 1);
    ASSERT_GE(again, 0);
    EXPECT_EQ(
        ex.events[static_cast<size_t>(again)].at_ms - ex.events[static_cast<size_t>(first)].at_ms,
        unanswered_ms);
    EXPECT_EQ(ex.events[static_cast<size_t>(again)].text, "rung again: not acknowledged");
    // Timed from the first ringing.
    bool found = false;
    for (const AnswerTime& a : ex.grade.answers) {
        if (a.side == rear && a.code == "2") {
            EXPECT_EQ(a.ms, 21500);
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(BlockExchange, NothingDoneForAMinute) {
    Trainee trainee;
    trainee.idle_until_ms = 60000;
    const ShiftRun run = work_shift({plain_train("4")}, 2, trainee, 60000);
    const Exchange& ex = run.ex;
    // Call attention, rung again every 15 s, and nothing else.
    std::vector<long long> rung;
    for (const ExchangeEvent& e : ex.events) {
        if (e.kind == Kind::to_box) ADD_FAILURE() << "the user sent " << e.code;
        if (e.kind == Kind::from_box) {
            EXPECT_EQ(e.code, "1");
            EXPECT_EQ(e.side, rear);
            rung.push_back(e.at_ms);
        }
    }
    ASSERT_GE(rung.size(), 4u);
    for (size_t i = 1; i < rung.size(); ++i) EXPECT_EQ(rung[i] - rung[i - 1], unanswered_ms);
    EXPECT_EQ(ex.grade.faults.size(), rung.size() - 1);
    EXPECT_EQ(ex.section[0], BlockState::blocked);
    const std::vector<ExchangeHint> hints = exchange_hints(ex);
    EXPECT_TRUE(hints[0].user_turn);
    EXPECT_EQ(hints[0].code, "1");
    EXPECT_EQ(hints[0].text, "attending");
    EXPECT_FALSE(hints[1].user_turn);

    // Then the trainee wakes up and the shift goes on to its end.
    const ShiftRun later = work_shift({plain_train("4")}, 2, trainee);
    EXPECT_TRUE(exchange_over(later.ex));
    EXPECT_EQ(later.ex.grade.right, 10);
}

TEST(BlockExchange, RefusedByTheBoxInAdvanceAndOfferedAgainWhenItCanTakeTheTrain) {
    ShiftTrain train = plain_train("1 3 1");
    train.refused_once = true;
    const ShiftRun run = work_shift({train}, 4, Trainee{});
    const Exchange& ex = run.ex;
    ASSERT_TRUE(exchange_over(ex));
    int first_refusal = -1;
    for (size_t i = 0; i < ex.events.size() && first_refusal < 0; ++i) {
        if (ex.events[i].text.rfind("line not clear at the box in advance", 0) == 0)
            first_refusal = static_cast<int>(i);
    }
    ASSERT_GE(first_refusal, 0);
    const long long refused_at = ex.events[static_cast<size_t>(first_refusal)].at_ms;
    const long long until = refused_at + refusal_ms;
    // As the screen's clock writes it, never before the time.
    const long long seconds = (until + 999) / 1000;
    const std::string from = std::to_string(seconds / 60) + (seconds % 60 < 10 ? ":0" : ":") +
                             std::to_string(seconds % 60);
    EXPECT_EQ(ex.events[static_cast<size_t>(first_refusal)].text,
              "line not clear at the box in advance, no answer: offer again from " + from);
    // The refusal's end is said when it comes.
    const int over = event_text_at(ex, "the box in advance can take the train now: offer it again");
    ASSERT_GT(over, first_refusal);
    EXPECT_EQ(ex.events[static_cast<size_t>(over)].at_ms, until);
    const int accepted = event_at(ex, Kind::from_box, advance, "1 3 1");
    ASSERT_GT(accepted, over);
    // A trainee who follows the hints offers twice: the hint never invites an offer the box
    // would refuse again.
    const std::vector<std::string> codes = transcript(ex, advance);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "you 1 3 1"), 2);
    EXPECT_TRUE(ex.grade.faults.empty());
    // The train stood at the home signal until the line ahead was clear.
    EXPECT_GE(event_text_at(ex, "train standing at your home signal"), 0);
    EXPECT_GT(event_text_at(ex, "train passing your box"), accepted);

    // The hint on the line to advance through the refusal: wait, and from when; then offer.
    const struct {
        long long at_ms;
        bool user_turn;
        std::string text;
    } hints_at[] = {
        {refused_at, false, "from " + from + ", when the box in advance can take the train"},
        {until - 1, false, "from " + from + ", when the box in advance can take the train"},
        {until, true, "call attention"},
    };
    for (const auto& h : hints_at) {
        const ShiftRun part = work_shift({train}, 4, Trainee{}, h.at_ms);
        const ExchangeHint hint = exchange_hints(part.ex)[1];
        EXPECT_EQ(hint.user_turn, h.user_turn) << h.at_ms;
        EXPECT_EQ(hint.code, "1") << h.at_ms;
        EXPECT_EQ(hint.text, h.text) << h.at_ms;
    }
}

TEST(BlockExchange, TrainIncorrectlyDescribed) {
    ShiftTrain train = plain_train("3 2");
    train.first_code = "2 3";
    const ShiftRun run = work_shift({train}, 8, Trainee{});
    const Exchange& ex = run.ex;
    ASSERT_TRUE(exchange_over(ex));
    const std::vector<std::string> rear_codes = transcript(ex, rear);
    const std::vector<std::string> expected_rear = {
        "box 1",   "you 1",   "box 2 3", "you 2 3", "box 1",   "you 1",
        "box 5 3", "you 5 3", "box 1",   "you 1",   "box 3 2", "you 3 2",
        "box 2",   "you 2",   "you 1",   "box 1",   "you 2 1", "box 2 1"};
    EXPECT_EQ(rear_codes, expected_rear);
    // Offered on as described first, then cancelled with 5 3 and offered again as it is.
    const std::vector<std::string> advance_codes = transcript(ex, advance);
    const auto wrong = std::find(advance_codes.begin(), advance_codes.end(), "you 2 3");
    const auto cancel = std::find(advance_codes.begin(), advance_codes.end(), "you 5 3");
    const auto right = std::find(advance_codes.begin(), advance_codes.end(), "you 3 2");
    ASSERT_NE(right, advance_codes.end());
    if (wrong != advance_codes.end()) {
        ASSERT_NE(cancel, advance_codes.end());
        EXPECT_LT(wrong, cancel);
        EXPECT_LT(cancel, right);
        EXPECT_EQ(*(cancel + 1), "box 5 3");
    }
    EXPECT_EQ(*(right + 1), "box 3 2");
    EXPECT_TRUE(ex.grade.faults.empty());
    EXPECT_EQ(ex.section[0], BlockState::blocked);
    EXPECT_EQ(ex.section[1], BlockState::blocked);
}

TEST(BlockExchange, ASeedReplaysAShift) {
    auto record = [](std::uint64_t seed) {
        const ShiftRun run = work_shift(shift_trains(seed, 4), seed, Trainee{});
        std::vector<std::string> lines;
        for (const ExchangeEvent& e : run.ex.events) {
            lines.push_back(std::to_string(e.at_ms) + " " + e.code + " " + e.text);
        }
        EXPECT_TRUE(exchange_over(run.ex)) << seed;
        EXPECT_TRUE(run.ex.grade.faults.empty()) << seed;
        return lines;
    };
    EXPECT_EQ(record(42), record(42));
    EXPECT_NE(record(42), record(43));

    // Growing difficulty: the second train refused once, the third wrongly described first.
    const std::vector<ShiftTrain> trains = shift_trains(42, 3);
    EXPECT_FALSE(trains[0].refused_once);
    EXPECT_EQ(trains[0].first_code, trains[0].code);
    EXPECT_TRUE(trains[1].refused_once);
    EXPECT_NE(trains[2].first_code, trains[2].code);
    for (const ShiftTrain& t : trains) EXPECT_FALSE(code_description(t.code).empty()) << t.code;
}

// The box behind the line interface: codes read from their taps' offsets.
TEST(ComputerBox, ReadsCodesByTheirRhythm) {
    // What a box can read: groups told apart by their gaps.
    struct Sent {
        const char* what;
        std::vector<std::int64_t> offsets_ms;
        bool readable;
    };
    const Sent sent[] = {
        {"expert 3 1 1", {0, 260, 520, 1155, 1790}, true},
        {"slow, even 3 1 1", {0, 500, 1000, 2200, 3400}, true},
        {"a beat nearly as long as the pauses", {0, 450, 710, 1345, 1980}, false},
        {"a pause hardly longer than the beats", {0, 260, 520, 900, 1535}, false},
        {"groups run together: heard as one", {0, 300, 600, 1000, 1400}, true},
    };
    for (const Sent& s : sent) {
        std::vector<TapPress> presses;
        for (std::int64_t ms : s.offsets_ms) presses.push_back({ms * 1000, false});
        const TapDecoding heard = decode_taps(presses, 0);
        EXPECT_EQ(code_readable(heard), s.readable) << s.what << ": " << code_text(heard.groups);
    }

    long long now_us = 5000000;
    Exchange ex = exchange_start({plain_train("3 1 1")}, 1);
    ComputerBox box_rear(
        &ex, rear, [&now_us] { return now_us; }, 5000000);
    ComputerBox box_advance(
        &ex, advance, [&now_us] { return now_us; }, 5000000);
    EXPECT_EQ(box_rear.far_box(), "Box in rear");
    EXPECT_EQ(box_rear.far_presence(), LinePresence::present);
    // Call attention arrives a box's answering time after the first offer is due.
    now_us += 6000000;
    std::vector<LineMessage> got = box_rear.receive(now_us);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, LineMessage::Kind::code);
    EXPECT_EQ(got[0].code.groups, std::vector<int>{1});
    EXPECT_GE(got[0].arrived_us, 5000000 + (3000 + box_reply_min_ms) * 1000);
    EXPECT_LE(got[0].arrived_us, 5000000 + (3000 + box_reply_max_ms) * 1000);
    EXPECT_TRUE(box_advance.receive(now_us).empty());
    // Attending, tapped.
    box_rear.send_code({1, {1}, {0}});
    now_us += 3000000;
    got = box_rear.receive(now_us);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code.groups, (std::vector<int>{3, 1, 1}));
    EXPECT_EQ(got[0].code.offsets_us,
              (std::vector<std::int64_t>{0, 260000, 520000, 1155000, 1790000}));
    // Line clear with a beat as long as a pause: not read, not answered.
    box_rear.send_code({2, {3, 1, 1}, {0, 450000, 710000, 1345000, 1980000}});
    EXPECT_EQ(faults(ex), std::vector<ExchangeFault>{ExchangeFault::unreadable});
    EXPECT_EQ(ex.section[0], BlockState::blocked);
    box_rear.send_code({3, {3, 1, 1}, {0, 260000, 520000, 1155000, 1790000}});
    EXPECT_EQ(ex.section[0], BlockState::clear);
    ASSERT_EQ(ex.grade.rhythm.size(), 3u);
    EXPECT_EQ(ex.grade.rhythm[2].code, "3 1 1");
    EXPECT_EQ(ex.grade.rhythm[2].mean_off_ms, 0);
    EXPECT_EQ(ex.grade.rhythm[1].worst_off_ms, 450 - 260);
}

}  // namespace
