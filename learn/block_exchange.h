// A shift in a signal box between two others, as the block regulations order it: the trains, the
// two sections' state, the conversation on each line step by step, what the computer's boxes ring
// and when, and the grading of what the user sends. Plain functions over plain data on a time the
// caller gives (milliseconds from the shift's start), the computer's choices drawn from a seed, so
// a test can replay a whole shift.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "block/instrument.h"
#include "block/regulations.h"
#include "block/train_register.h"

// The boxes either side of the user's: the box in rear sends trains, the box in advance takes them.
enum class BoxSide : unsigned char { rear, advance };
constexpr int box_sides = 2;

// What a step of the conversation says.
enum class StepRole : unsigned char {
    call_attention,  // 1
    attending,       // 1, in answer
    offer,           // the train's class code: is line clear?
    accept,          // the same code repeated: line clear
    entering,        // 2: train entering section
    entering_ack,    // 2 repeated
    out_of_section,  // 2 1: train out of section
    out_of_section_ack,
    misdescribed,  // 5 3: train incorrectly described
    misdescribed_ack,
};

// When a step may come: at once, or once something has happened to the train.
enum class StepGate : unsigned char {
    none,
    accepted,         // the user has accepted the train from the rear as it is described
    departed,         // the train has left the box in rear (a while after it was accepted)
    passed,           // the train has passed the user's box
    tail_passed,      // it has passed complete with tail lamp
    cleared_advance,  // it has left the section in advance
};

// What the user can do wrong, graded one by one.
enum class ExchangeFault : unsigned char {
    wrong_code,               // readable, but not what the line was waiting for
    unreadable,               // groups unclear: the far box does not answer it
    accepted_while_occupied,  // line clear given to the rear while the section is not free
    out_before_passed,        // train out of section sent before the train has passed
    not_acknowledged,         // a code from a box left unanswered: it rings it again
    out_of_turn,              // a code of the exchange sent before its time
};

struct ExchangeStep {
    bool by_user = false;
    std::string code;  // "1", "3 1 1"
    StepRole role = StepRole::call_attention;
    StepGate gate = StepGate::none;
    ExchangeFault early_fault = ExchangeFault::out_of_turn;  // graded when sent before its gate
};

// One train of the shift as the computer's boxes will work it.
struct ShiftTrain {
    std::string code;           // its class code
    std::string first_code;     // what the box in rear describes it as first (code unless wrong)
    bool refused_once = false;  // the box in advance refuses its first offer
    int depart_ms = 0;          // from acceptance to leaving the box in rear
    int rear_run_ms = 0;        // through the section in rear
    int advance_run_ms = 0;     // through the section in advance
    int offer_gap_ms = 0;       // from the section in rear being free to the next offer (or start)

    // What has happened to it; -1 until it does.
    std::string described;       // as the box in rear describes it now
    std::string accepted_code;   // as the user last accepted it from the rear
    long long accepted_ms = -1;  // accepted as described now
    // The user's instrument on the line to the rear at Line clear for it: the box in rear sends
    // the train only on the bell and the instrument together.
    long long instrument_clear_ms = -1;
    long long entered_ms = -1;  // "train entering section" rung by the box in rear
    long long arrived_ms = -1;  // at the user's home signal
    long long passed_ms = -1;   // past the user's box
    long long entered_advance_ms =
        -1;                           // "train entering section" acknowledged by the box in advance
    long long line_clear_ms = -1;     // the box in advance accepted it
    long long refused_until_ms = -1;  // offers before this are refused
    bool refusal_over_reported = false;
    bool standing_reported = false;
    bool tail_reported = false;
};

// The conversation on one line for one train: the steps in order, the one reached, and since
// when it has been waiting.
struct LineScript {
    int train = -1;  // -1: no train on this line yet
    std::vector<ExchangeStep> steps;
    int at = 0;
    long long since_ms = 0;     // when the step reached became current
    long long ring_at_ms = -1;  // a computer step: when its box rings it
    long long asked_ms = -1;  // a user step answering a box: when the box last rang what it answers
};

// One line of the record the screen shows.
struct ExchangeEvent {
    // instrument: a commutator turned, the user's (`code` "yours") or the box's ("repeater")
    enum class Kind { from_box, to_box, train, note, instrument };
    Kind kind = Kind::note;
    long long at_ms = 0;
    BoxSide side = BoxSide::rear;
    std::string code;  // for a code rung or sent
    std::string text;  // what it means, or what happened
};

// A code the computer's box rings on its line, for the line to hand to the user's box.
struct BoxBell {
    long long at_ms = 0;
    BoxSide side = BoxSide::rear;
    std::string code;
};

// How one code the user tapped came out against the expert's rhythm.
struct TapFigures {
    BoxSide side = BoxSide::rear;
    std::string code;
    int beat_ms = 0;       // the tapper's beat in it; 0 when no group had two taps
    int mean_off_ms = 0;   // mean distance of the gaps from the expert's
    int worst_off_ms = 0;  // the farthest gap, signed
    int gaps = 0;          // none for a code of one strike: it has no rhythm to time
};

struct FaultRecord {
    ExchangeFault fault = ExchangeFault::wrong_code;
    long long at_ms = 0;
    BoxSide side = BoxSide::rear;
    std::string code;  // what was sent, or what went unanswered
};

struct AnswerTime {
    BoxSide side = BoxSide::rear;
    std::string code;
    StepRole role = StepRole::attending;
    int ms = 0;  // from when it was due to when it was complete
};

// What the regulations noted on one of the user's box's lines.
struct InstrumentNote {
    BoxSide side = BoxSide::rear;
    BlockNote note;
};

struct ExchangeGrade {
    int right = 0;  // codes that moved the exchange on
    int wrong = 0;  // every other code sent
    std::vector<FaultRecord> faults;
    std::vector<AnswerTime> answers;
    std::vector<TapFigures> rhythm;
    // For each code graded wrong, the code the user got wrong: the one its line waited for
    // from the user then, else the code sent; nothing for an unreadable code sent when the
    // line waited for none.
    std::vector<std::string> missed;
    // Each code and instrument change held against the block regulations at the user's box;
    // a note's this_box is the user's doing, otherwise the far box's end noted it.
    std::vector<InstrumentNote> notes;
};

// A line for the train register, its time still to be written: when it happened.
struct ExchangeBooking {
    long long at_ms = 0;
    RegisterEntry entry;
};

struct Exchange {
    std::vector<ShiftTrain> trains;
    BlockState section[box_sides] = {BlockState::blocked, BlockState::blocked};
    // The user's box's instruments on each line, with the regulations kept on them: on the line
    // to the rear the user's commutator shows the section in rear; on the line to advance the
    // repeater shows the box in advance's commutator, which that box turns as it works.
    BlockLine block[box_sides];
    std::vector<ExchangeBooking> booked;  // for the train register, not yet taken
    LineScript line[box_sides];
    int next_train = 0;    // the next train the box in rear offers
    int next_forward = 0;  // the next train offered on to the box in advance
    long long next_offer_ms = 0;
    std::vector<BoxBell> bells;         // rung by the computer's boxes, not yet taken
    std::vector<ExchangeEvent> events;  // everything, oldest first
    ExchangeGrade grade;
    std::uint64_t random = 0;
    long long now_ms = 0;
};

// The computer's timing.
constexpr int box_reply_min_ms = 1000;  // a box answers this long after a code, up to
constexpr int box_reply_max_ms = 2500;
// A box rings again a code left unanswered this long: when the regulations note it unrepeated.
constexpr int unanswered_ms = static_cast<int>(block_bound_ms);
constexpr int tail_lamp_ms = 4000;         // from a train passing to its tail lamp seen
constexpr int home_signal_pull_ms = 3000;  // a train at the home signal moves off once clear
constexpr int refusal_ms = 30000;          // how long a refusal holds

// `count` trains of growing difficulty (the second refused by the box in advance at its first
// offer, and at every offer for refusal_ms from then, the third wrongly described at first,
// later ones either now and then), their classes and timing drawn from `seed`.
std::vector<ShiftTrain> shift_trains(std::uint64_t seed, int count);

// A shift at time 0 over `trains`; `seed` draws the boxes' answer delays.
Exchange exchange_start(std::vector<ShiftTrain> trains, std::uint64_t seed);

// Runs the computer's boxes and the trains up to `now_ms` (never backwards): codes fall due and
// are rung (into exchange->bells and the events), trains move, codes left unanswered are rung
// again and graded.
void exchange_run(Exchange* exchange, long long now_ms);

// The earliest time after `exchange->now_ms` at which exchange_run has something to do; -1 for
// none (the shift is over, or waits on the user alone).
long long exchange_next_due(const Exchange& exchange);

// Takes the code the user sent to `side` at `now_ms`, complete: `groups` as the far box reads
// them, `readable` false when it cannot. Graded; moves the exchange on when it is the step due.
void exchange_user_code(Exchange* exchange, BoxSide side, const std::vector<int>& groups,
                        bool readable, long long now_ms);

// The user turns the commutator on the line to `side` to `to` at `now_ms`: booked, noted and
// held against the regulations. False when it was there already.
bool exchange_user_turn(Exchange* exchange, BoxSide side, BlockState to, long long now_ms);

// What the user may send next on each line, as hints: the step, or none (the line waits for
// a box or a train, or for a refusal to end: then the step and from when, "from 1:05").
struct ExchangeHint {
    BoxSide side = BoxSide::rear;
    bool user_turn = false;  // false: waiting, `text` says for what
    std::string code;
    std::string text;
    // The user's commutator on this line wants turning first: to `turn_to`.
    bool turn = false;
    BlockState turn_to = BlockState::blocked;
};
std::vector<ExchangeHint> exchange_hints(const Exchange& exchange);

// Every train has gone through both sections and both lines are at rest.
bool exchange_over(const Exchange& exchange);

// What the switch that names a code says of it ("Call attention"), the user's own words where
// the user's codes name it (code_name in bells/code_table.h); "" when no switch does.
std::string code_description(const std::string& code);

// Short words for the things graded and said.
const char* fault_text(ExchangeFault fault);
const char* role_text(StepRole role);
const char* side_text(BoxSide side);  // "box in rear"
