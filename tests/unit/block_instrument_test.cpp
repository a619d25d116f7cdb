// The block instruments of a line and the regulations noted at both of its ends, on virtual
// time: the repeater shown only while the far box is there, and each rule seen by the box that
// breaks it and by the box at the other end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block/instrument.h"
#include "block/regulations.h"

namespace {

TEST(BlockInstrument, TheRepeaterShowsTheFarCommutatorOnlyWhileTheFarBoxIsThere) {
    enum class Op { heard, presence };
    struct Step {
        Op op;
        BlockState state;  // heard
        FarPresence presence;
        bool moved;
        const char* shows;
    };
    const BlockState any = BlockState::blocked;
    const FarPresence none = FarPresence::unknown;
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        // At start the broker hands the retained state and presence over in either order.
        {"state before presence",
         {{Op::heard, BlockState::clear, none, false, "unknown"},
          {Op::presence, any, FarPresence::present, true, "Line clear"}}},
        {"presence before state",
         {{Op::presence, any, FarPresence::present, false, "unknown"},
          {Op::heard, BlockState::on_line, none, true, "Train on line"}}},
        // A box not heard from in time: its state is not shown again when it comes back.
        {"lapsed and back",
         {{Op::presence, any, FarPresence::present, false, "unknown"},
          {Op::heard, BlockState::clear, none, true, "Line clear"},
          {Op::presence, any, FarPresence::unknown, true, "unknown"},
          {Op::presence, any, FarPresence::present, false, "unknown"},
          {Op::heard, BlockState::blocked, none, true, "Line blocked"}}},
        // What a box that has gone left retained is its last run's.
        {"gone, its retained state after",
         {{Op::presence, any, FarPresence::gone, false, "unknown"},
          {Op::heard, BlockState::clear, none, false, "unknown"},
          {Op::presence, any, FarPresence::present, false, "unknown"},
          {Op::heard, BlockState::clear, none, true, "Line clear"}}},
        {"gone, its retained state before",
         {{Op::heard, BlockState::clear, none, false, "unknown"},
          {Op::presence, any, FarPresence::gone, false, "unknown"},
          {Op::presence, any, FarPresence::present, false, "unknown"}}},
        {"the same state again",
         {{Op::presence, any, FarPresence::present, false, "unknown"},
          {Op::heard, BlockState::clear, none, true, "Line clear"},
          {Op::heard, BlockState::clear, none, false, "Line clear"}}},
    };
    for (const auto& c : cases) {
        LineInstruments line;
        long long now = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            now += 1000;
            const bool moved = s.op == Op::heard ? repeater_heard(&line, s.state, now)
                                                 : repeater_presence(&line, s.presence);
            EXPECT_EQ(moved, s.moved) << c.name << ", step " << i;
            EXPECT_STREQ(needle_text(repeater_needle(line)), s.shows) << c.name << ", step " << i;
        }
    }
}

TEST(BlockInstrument, TurningTheCommutatorIsAnEventWithItsTime) {
    LineInstruments line;
    EXPECT_FALSE(commutator_turn(&line, BlockState::blocked, 500));
    EXPECT_EQ(line.turned_ms, -1);
    EXPECT_TRUE(commutator_turn(&line, BlockState::clear, 1500));
    EXPECT_EQ(line.commutator, BlockState::clear);
    EXPECT_EQ(line.turned_ms, 1500);
    EXPECT_FALSE(commutator_turn(&line, BlockState::clear, 2500));
    EXPECT_EQ(line.turned_ms, 1500);
}

// One thing happening on the line at one end, at a time.
enum class Op {
    sent,          // a code this box sends
    received,      // a code from the far box
    turn,          // this box's commutator
    far,           // the far box's commutator heard (the far box present)
    passed,        // the train accepted from the far box has passed this box
    passed_onward  // the train sent on has passed the far box
};

struct Event {
    long long at_ms;
    Op op;
    const char* code;
    BlockState state;
};

Event code(long long at, Op op, const char* c) {
    return {at, op, c, BlockState::blocked};
}
Event instrument(long long at, Op op, BlockState state) {
    return {at, op, "", state};
}
Event train(long long at, Op op) {
    return {at, op, "", BlockState::blocked};
}

struct Expected {
    BlockRule rule;
    bool this_box;
    long long at_ms;
    const char* text;
};

const Op sent = Op::sent;
const Op received = Op::received;
const BlockState blocked = BlockState::blocked;
const BlockState clear = BlockState::clear;
const BlockState on_line = BlockState::on_line;

// The notes of a line's events, then of the run to `end_ms`.
std::vector<BlockNote> run_line(bool knows_trains, const std::vector<Event>& events,
                                long long end_ms) {
    BlockLine line = block_line("Exeter", knows_trains);
    std::vector<BlockNote> notes;
    auto add = [&notes](const std::vector<BlockNote>& more) {
        notes.insert(notes.end(), more.begin(), more.end());
    };
    for (const Event& e : events) {
        switch (e.op) {
            case Op::sent:
                add(block_code_sent(&line, e.code, e.at_ms));
                break;
            case Op::received:
                add(block_code_received(&line, e.code, e.at_ms));
                break;
            case Op::turn:
                add(block_turn(&line, e.state, e.at_ms, nullptr));
                break;
            case Op::far:
                block_far_presence(&line, FarPresence::present);
                add(block_far_state(&line, e.state, e.at_ms, nullptr));
                break;
            case Op::passed:
                add(block_run(&line, e.at_ms));
                block_train_passed(&line, false);
                break;
            case Op::passed_onward:
                add(block_run(&line, e.at_ms));
                block_train_passed(&line, true);
                break;
        }
    }
    add(block_run(&line, end_ms));
    return notes;
}

TEST(BlockRegulations, EachRuleIsNotedAtTheEndThatSeesIt) {
    const struct {
        const char* name;
        bool knows_trains;
        std::vector<Event> events;
        std::vector<Expected> notes;
    } cases[] = {
        // A train sent on, worked as the regulations order: nothing to note.
        {"sending, by the book",
         true,
         {instrument(0, Op::far, blocked), code(0, sent, "1"), code(1000, received, "1"),
          code(2000, sent, "3 1 1"), code(3000, received, "3 1 1"),
          instrument(3000, Op::far, clear), code(10000, sent, "2"), code(11000, received, "2"),
          instrument(11000, Op::far, on_line), train(29000, Op::passed_onward),
          code(30000, received, "1"), code(31000, sent, "1"), code(32000, received, "2 1"),
          code(33000, sent, "2 1"), instrument(33000, Op::far, blocked)},
         {}},
        // The same train accepted at the other end.
        {"accepting, by the book",
         true,
         {code(0, received, "1"), code(1000, sent, "1"), code(2000, received, "3 1 1"),
          code(3000, sent, "3 1 1"), instrument(3000, Op::turn, clear), code(10000, received, "2"),
          code(11000, sent, "2"), instrument(11000, Op::turn, on_line), train(29000, Op::passed),
          code(30000, sent, "1"), code(31000, received, "1"), code(32000, sent, "2 1"),
          code(33000, received, "2 1"), instrument(33000, Op::turn, blocked)},
         {}},

        {"train entering section sent against line blocked",
         false,
         {instrument(0, Op::far, blocked), code(5000, sent, "2"), code(6000, received, "2")},
         {{BlockRule::entering_against_blocked, true, 5000,
           "Train entering section sent to Exeter while the repeater showed Line blocked."}}},
        // A repeater that shows nothing cannot be held against the sender.
        {"train entering section sent, the repeater unknown",
         false,
         {code(5000, sent, "2"), code(6000, received, "2")},
         {}},
        {"train entering section received against line blocked",
         false,
         {code(5000, received, "2"), code(6000, sent, "2")},
         {{BlockRule::entering_against_blocked, false, 5000,
           "Train entering section from Exeter while this box's instrument showed Line "
           "blocked."}}},

        // A second train accepted by the bell while the first is in the section.
        {"line clear given by the bell while occupied",
         false,
         {instrument(0, Op::turn, clear), code(1000, received, "2"), code(2000, sent, "2"),
          instrument(2000, Op::turn, on_line), code(20000, received, "4"), code(21000, sent, "4"),
          instrument(21000, Op::turn, clear)},
         {{BlockRule::clear_while_occupied, true, 21000,
           "Line clear given to Exeter while the section was occupied."}}},
        // Train out of section given, the commutator turned back to line clear straight from
        // train on line: the instrument still says the section is occupied.
        {"line clear turned while occupied",
         false,
         {instrument(0, Op::turn, clear), code(1000, received, "2"), code(2000, sent, "2"),
          instrument(2000, Op::turn, on_line), code(20000, sent, "2 1"),
          code(21000, received, "2 1"), instrument(25000, Op::turn, clear)},
         {{BlockRule::clear_while_occupied, true, 25000,
           "Line clear given to Exeter while the section was occupied."}}},
        {"line clear given after train out of section",
         false,
         {instrument(0, Op::turn, clear), code(1000, received, "2"), code(2000, sent, "2"),
          instrument(2000, Op::turn, on_line), code(20000, sent, "2 1"),
          code(21000, received, "2 1"), instrument(21000, Op::turn, blocked),
          code(30000, received, "4"), code(31000, sent, "4"), instrument(31000, Op::turn, clear)},
         {}},
        {"line clear received by the bell while occupied",
         false,
         {instrument(0, Op::far, clear), code(1000, sent, "2"), code(2000, received, "2"),
          instrument(2000, Op::far, on_line), code(20000, sent, "4"), code(21000, received, "4")},
         {{BlockRule::clear_while_occupied, false, 21000,
           "Line clear from Exeter while the section was occupied."}}},
        // By the bell and on the repeater: one line clear, noted once.
        {"line clear received both ways while occupied",
         false,
         {instrument(0, Op::far, clear), code(1000, sent, "2"), code(2000, received, "2"),
          instrument(2000, Op::far, on_line), code(20000, sent, "4"), code(21000, received, "4"),
          instrument(21000, Op::far, clear)},
         {{BlockRule::clear_while_occupied, false, 21000,
           "Line clear from Exeter while the section was occupied."}}},
        {"line clear seen on the repeater while occupied",
         false,
         {instrument(0, Op::far, clear), code(1000, sent, "2"), code(2000, received, "2"),
          instrument(2000, Op::far, on_line), instrument(20000, Op::far, clear)},
         {{BlockRule::clear_while_occupied, false, 20000,
           "Line clear from Exeter while the section was occupied."}}},

        {"the commutator left at line clear",
         false,
         {instrument(0, Op::turn, clear), code(1000, received, "2"), code(2000, sent, "2")},
         {{BlockRule::left_at_clear, true, 16000,
           "The instrument was left at Line clear after train entering section from Exeter."}}},
        {"the commutator turned in time",
         false,
         {instrument(0, Op::turn, clear), code(1000, received, "2"), code(2000, sent, "2"),
          instrument(15999, Op::turn, on_line)},
         {}},
        {"the far commutator left at line clear",
         false,
         {instrument(0, Op::far, clear), code(1000, sent, "2"), code(2000, received, "2")},
         {{BlockRule::left_at_clear, false, 16000,
           "Exeter left its instrument at Line clear after train entering section."}}},

        {"train out of section sent before the train passed",
         true,
         {instrument(0, Op::turn, clear), code(1000, received, "2"), code(2000, sent, "2"),
          instrument(2000, Op::turn, on_line), code(5000, sent, "2 1"), code(6000, received, "2 1"),
          instrument(6000, Op::turn, blocked)},
         {{BlockRule::out_before_passed, true, 5000,
           "Train out of section sent to Exeter before the train had passed."}}},
        // A box that is not told of its trains cannot know.
        {"train out of section sent, trains not known",
         false,
         {instrument(0, Op::turn, clear), code(1000, received, "2"), code(2000, sent, "2"),
          instrument(2000, Op::turn, on_line), code(5000, sent, "2 1"), code(6000, received, "2 1"),
          instrument(6000, Op::turn, blocked)},
         {}},
        {"train out of section received before the train passed",
         true,
         {instrument(0, Op::far, clear), code(1000, sent, "2"), code(2000, received, "2"),
          instrument(2000, Op::far, on_line), code(5000, received, "2 1"), code(6000, sent, "2 1"),
          instrument(6000, Op::far, blocked)},
         {{BlockRule::out_before_passed, false, 5000,
           "Train out of section from Exeter before the train had passed."}}},

        // Train out of section given, and the commutator not put back to Line blocked (normal)
        // within the bound: the section looks occupied to the box in rear, which cannot offer
        // the next train against it. Noted where the commutator is, by its box...
        {"the commutator left at train on line",
         true,
         {instrument(0, Op::turn, clear), code(1000, received, "2"), code(2000, sent, "2"),
          instrument(2000, Op::turn, on_line), train(29000, Op::passed), code(30000, sent, "2 1"),
          code(31000, received, "2 1")},
         {{BlockRule::left_on_line, true, 45000,
           "The instrument was left at Train on line after train out of section to Exeter."}}},
        // ...and on the repeater at the box that sent the train.
        {"the far commutator left at train on line",
         true,
         {instrument(0, Op::far, clear), code(1000, sent, "2"), code(2000, received, "2"),
          instrument(2000, Op::far, on_line), train(29000, Op::passed_onward),
          code(30000, received, "2 1"), code(31000, sent, "2 1")},
         {{BlockRule::left_on_line, false, 45000,
           "Exeter left its instrument at Train on line after train out of section."}}},

        {"a code sent and not repeated",
         false,
         {code(0, sent, "1")},
         {{BlockRule::not_repeated, false, 15000,
           "Exeter did not repeat 1 (Call attention) within 15 s."}}},
        {"a code received and not repeated",
         false,
         {code(0, received, "1")},
         {{BlockRule::not_repeated, true, 15000,
           "1 (Call attention) from Exeter not repeated within 15 s."}}},
        // An offer left unrepeated is the train refused.
        {"an offer refused", false, {code(0, sent, "3 1 1"), code(0, received, "4")}, {}},
        // Repeated after its bound: one note, and the repetition still answers it.
        {"repeated late",
         false,
         {code(0, received, "1"), code(16000, sent, "1")},
         {{BlockRule::not_repeated, true, 15000,
           "1 (Call attention) from Exeter not repeated within 15 s."}}},
        // Rung again, it waits afresh.
        {"rung again",
         false,
         {code(0, sent, "1"), code(15000, sent, "1")},
         {{BlockRule::not_repeated, false, 15000,
           "Exeter did not repeat 1 (Call attention) within 15 s."},
          {BlockRule::not_repeated, false, 30000,
           "Exeter did not repeat 1 (Call attention) within 15 s."}}},
        // Another code sent takes the place of the one waited on.
        {"passed over",
         false,
         {code(0, sent, "1"), code(4000, sent, "2 2 3"), code(5000, received, "2 2 3")},
         {{BlockRule::not_repeated, false, 4000,
           "Exeter did not repeat 1 (Call attention) within 15 s."}}},
        // A code the box could not read is no code: it passes nothing over.
        {"unreadable",
         false,
         {code(0, sent, "1"), code(1000, sent, ""), code(2000, received, "1")},
         {}},
    };
    for (const auto& c : cases) {
        const std::vector<BlockNote> notes = run_line(c.knows_trains, c.events, 100000);
        ASSERT_EQ(notes.size(), c.notes.size()) << c.name;
        for (size_t i = 0; i < notes.size(); ++i) {
            const Expected& want = c.notes[i];
            EXPECT_EQ(notes[i].rule, want.rule) << c.name << ", note " << i;
            EXPECT_EQ(notes[i].this_box, want.this_box) << c.name << ", note " << i;
            EXPECT_EQ(notes[i].at_ms, want.at_ms) << c.name << ", note " << i;
            EXPECT_EQ(notes[i].text, want.text) << c.name << ", note " << i;
        }
    }
}

TEST(BlockRegulations, WhatFallsDueIsAskedForInTime) {
    BlockLine line = block_line("Exeter", false);
    EXPECT_EQ(block_next_due(line), -1);
    block_code_received(&line, "1", 1000);
    EXPECT_EQ(block_next_due(line), 16000);
    EXPECT_TRUE(block_run(&line, 15999).empty());
    EXPECT_EQ(block_run(&line, 16000).size(), 1u);
    EXPECT_EQ(block_next_due(line), -1);
}

}  // namespace
