// What the block regulations forbid or leave out, noted at either end of a line: from the codes
// this box sends and receives and the instruments' states. Notes, not locks: nothing is refused,
// the person decides. The same rules hold at both ends, each end seeing its own half: the box
// that sends a train sees its repeater and the codes it sent; the box that accepts it sees its
// commutator and the codes it received. Plain functions on a time the caller gives.
#pragma once

#include <string>
#include <vector>

#include "block/instrument.h"

// A code is repeated, and the commutator turned to train on line after train entering section
// and back to line blocked after train out of section, within this; the shift's boxes ring a
// code again after as long.
constexpr long long block_bound_ms = 15000;

enum class BlockRule : unsigned char {
    entering_against_blocked,  // train entering section sent while the repeater shows blocked
    clear_while_occupied,      // line clear given while the section is occupied
    left_at_clear,             // the commutator left at line clear after train entering section
    out_before_passed,         // train out of section before the train has passed
    not_repeated,              // a code not acknowledged by repetition
    left_on_line,              // the commutator left at train on line after train out of section
};
// How many rules there are, for tables indexed by rule.
constexpr int block_rule_count = 6;

struct BlockNote {
    BlockRule rule = BlockRule::not_repeated;
    bool this_box = true;  // this box did what the rule forbids or leaves out; false: the far box
    long long at_ms = 0;
    std::string code;  // the code it is about; "" for the instrument alone
    std::string text;  // a plain sentence, for the screen, the log and the register
};

// A code that waits to be repeated.
struct AwaitedCode {
    std::string code;  // "": none
    long long since_ms = -1;
    bool noted = false;  // its bound passed and was noted; a late repetition still answers it
};

// A section's train as this box's codes tell it.
struct SectionTrain {
    bool entered = false;  // train entering section given, train out of section not yet
    long long entered_ms = -1;
    bool passed = false;        // told that it has passed (where the box knows it)
    bool left_checked = false;  // the commutator looked at once the bound after entering passed
    bool clear_noted = false;   // line clear while occupied noted for this train
    // Train out of section given for the last train, and when; the commutator looked at once
    // the bound after it passed.
    long long out_ms = -1;
    bool out_checked = false;
};

struct BlockLine {
    LineInstruments instruments;
    // The box is told when trains pass (block_train_passed): only then is train out of section
    // held against it.
    bool knows_trains = false;
    AwaitedCode sent;       // this box's last new code, for the far box to repeat
    AwaitedCode received;   // the far box's, for this box to repeat
    SectionTrain accepted;  // the section trains come in by from the far box: the commutator's
    SectionTrain onward;    // the section this box sends trains into: the repeater's
};

// A line to `far_box`, both instruments at rest.
BlockLine block_line(const std::string& far_box, bool knows_trains);

// Each of these first notes what fell due up to `now_ms` (block_run), then takes the event and
// gives every note in order. A code is "3 1 1"; "" (one the box could not read) is no code.
// One equal to the code the other end waits to have repeated is its repetition; any other is
// new and waits for its own.
std::vector<BlockNote> block_code_sent(BlockLine* line, const std::string& code, long long now_ms);
std::vector<BlockNote> block_code_received(BlockLine* line, const std::string& code,
                                           long long now_ms);
// This box turns its commutator; `moved` (may be null) says whether it moved.
std::vector<BlockNote> block_turn(BlockLine* line, BlockState to, long long now_ms, bool* moved);
// The far box's commutator heard; `moved` says whether the repeater's needle moved.
std::vector<BlockNote> block_far_state(BlockLine* line, BlockState state, long long now_ms,
                                       bool* moved);
// The far box's presence changed; true when the repeater's needle moved.
bool block_far_presence(BlockLine* line, FarPresence presence);
// The train has passed: the one from the far box past this box complete with tail lamp, or
// (`onward`) the one this box sent past the far box, where the box can know it (the shift).
void block_train_passed(BlockLine* line, bool onward);

// Notes what falls due by `now_ms`: codes left unrepeated, a commutator left at line clear after
// train entering section or at train on line after train out of section.
std::vector<BlockNote> block_run(BlockLine* line, long long now_ms);
// When block_run next has something to look at; -1 for nothing.
long long block_next_due(const BlockLine& line);

// A few words for a rule, for a summary: "line clear given while occupied".
const char* block_rule_text(BlockRule rule);
