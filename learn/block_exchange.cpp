// A shift between two computer boxes: each line's conversation as a script of steps per train,
// the boxes ringing their steps when due, the trains moving on their own timing, and the user's
// codes held against the step each line waits for.
#include "learn/block_exchange.h"

#include <algorithm>
#include <cstring>

#include "bells/code_table.h"
#include "bells/switches.h"

namespace {

// Splitmix64: the same sequence from the same seed everywhere.
std::uint64_t next_random(std::uint64_t* state) {
    // The state is advanced in place, so each draw shifts all later draws from the same state.
    // Adding or removing one changes everything generated after it.
    std::uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A number from low to high, both included: 5000 to 10000 has a span of 5001. The caller must keep
// high no lower than low, or the span is no longer a valid count, and zero would divide by zero.
int random_between(std::uint64_t* state, int low, int high) {
    const std::uint64_t span = static_cast<std::uint64_t>(high - low + 1);
    return low + static_cast<int>(next_random(state) % span);
}

// Builds one script step. By default it has no gate, and sending it early counts as out of turn; a
// step with a stricter condition names its own gate or fault.
ExchangeStep step(bool by_user, const std::string& code, StepRole role,
                  StepGate gate = StepGate::none,
                  ExchangeFault early = ExchangeFault::out_of_turn) {
    ExchangeStep s;
    s.by_user = by_user;
    s.code = code;
    s.role = role;
    s.gate = gate;
    s.early_fault = early;
    return s;
}

// Names for the by_user argument, so that the scripts below read as a dialogue.
constexpr bool box = false;
constexpr bool user = true;

// The box in rear offers a train described as `code`; the user accepts it.
void add_offer_from_rear(std::vector<ExchangeStep>* steps, const std::string& code) {
    steps->push_back(step(box, "1", StepRole::call_attention));
    steps->push_back(step(user, "1", StepRole::attending));
    steps->push_back(step(box, code, StepRole::offer));
    // An acceptance is the offered code repeated, so a user's acceptance is matched against the
    // offer's own code.
    steps->push_back(step(user, code, StepRole::accept));
}

// The whole conversation with the box in rear about one train: 10 steps, or 18 when it is first
// described wrongly. The wrong offer has to be accepted before it is corrected, so the user goes
// through both acceptances.
std::vector<ExchangeStep> rear_script(const ShiftTrain& train) {
    std::vector<ExchangeStep> steps;
    add_offer_from_rear(&steps, train.first_code);
    if (train.first_code != train.code) {
        steps.push_back(step(box, "1", StepRole::call_attention));
        steps.push_back(step(user, "1", StepRole::attending));
        steps.push_back(step(box, "5 3", StepRole::misdescribed));
        steps.push_back(step(user, "5 3", StepRole::misdescribed_ack));
        add_offer_from_rear(&steps, train.code);
    }
    // The gate holds this code until the train has been accepted, the user's instrument shows Line
    // clear and the departure time has run.
    steps.push_back(step(box, "2", StepRole::entering, StepGate::departed));
    steps.push_back(step(user, "2", StepRole::entering_ack));
    steps.push_back(step(user, "1", StepRole::call_attention, StepGate::tail_passed));
    steps.push_back(step(box, "1", StepRole::attending));
    // Sent before the tail lamp has been seen, this code is a graver mistake than a code out of
    // turn, so it carries its own fault.
    steps.push_back(step(user, "2 1", StepRole::out_of_section, StepGate::tail_passed,
                         ExchangeFault::out_before_passed));
    steps.push_back(step(box, "2 1", StepRole::out_of_section_ack));
    return steps;
}

// The user offers the train on as `code`; the box in advance accepts it.
void add_offer_to_advance(std::vector<ExchangeStep>* steps, const std::string& code) {
    // Both of the user's codes wait for the acceptance to the rear. A correction by the box in
    // rear sets accepted_ms back to -1, which shuts this gate again until the train is accepted
    // anew.
    steps->push_back(step(user, "1", StepRole::call_attention, StepGate::accepted));
    steps->push_back(step(box, "1", StepRole::attending));
    steps->push_back(step(user, code, StepRole::offer, StepGate::accepted));
    steps->push_back(step(box, code, StepRole::accept));
}

// The steps after an acceptance by the box in advance. They start with the entering step, which
// redescribe_forward looks for as the end of the offer; no step of that role may come earlier in
// the script.
void add_advance_rest(std::vector<ExchangeStep>* steps) {
    steps->push_back(step(user, "2", StepRole::entering, StepGate::passed));
    steps->push_back(step(box, "2", StepRole::entering_ack));
    steps->push_back(step(box, "1", StepRole::call_attention, StepGate::cleared_advance));
    steps->push_back(step(user, "1", StepRole::attending));
    steps->push_back(step(box, "2 1", StepRole::out_of_section));
    steps->push_back(step(user, "2 1", StepRole::out_of_section_ack));
}

// The conversation with the box in advance, 8 steps from calling attention to the last
// acknowledgement, for a train offered as the given code.
std::vector<ExchangeStep> advance_script(const std::string& code) {
    std::vector<ExchangeStep> steps;
    add_offer_to_advance(&steps, code);
    add_advance_rest(&steps);
    return steps;
}

// A time of the shift as its screen shows it: "1:05".
std::string shift_clock(long long ms) {
    // Rounded up, so the time shown is never earlier than the time meant: 61200 ms becomes 62
    // seconds, "1:02". A negative time shows as "0:00".
    const long long seconds = ms < 0 ? 0 : (ms + 999) / 1000;
    const std::string tens = seconds % 60 < 10 ? "0" : "";
    return std::to_string(seconds / 60) + ":" + tens + std::to_string(seconds % 60);
}

// The index used for the line, block and section arrays alike: 0 is the rear, 1 the advance.
int side_index(BoxSide side) {
    return side == BoxSide::rear ? 0 : 1;
}

BoxSide side_of(int index) {
    return index == 0 ? BoxSide::rear : BoxSide::advance;
}

// When a gate opened for `train`, or -1 while it has not (or cannot yet be told).
long long gate_open_ms(const ShiftTrain& train, StepGate gate) {
    // The result is a time, not a yes or no: it may lie in the future, and the caller compares it
    // with the clock. Zero for no gate means open from the start.
    switch (gate) {
        case StepGate::none:
            return 0;
        case StepGate::accepted:
            return train.accepted_ms;
        case StepGate::departed:
            if (train.accepted_ms < 0 || train.instrument_clear_ms < 0) return -1;
            // The later of the two conditions starts the departure time: accepted at 12000,
            // instrument clear at 13500 and 6000 to depart give 19500.
            return std::max(train.accepted_ms, train.instrument_clear_ms) + train.depart_ms;
        case StepGate::passed:
            return train.passed_ms;
        case StepGate::tail_passed:
            return train.passed_ms < 0 ? -1 : train.passed_ms + tail_lamp_ms;
        case StepGate::cleared_advance:
            if (train.passed_ms < 0 || train.entered_advance_ms < 0) return -1;
            // The run to the next box counts from the later of the passing and the acknowledged
            // entering code, so a user who sends that code late also delays train out of section.
            return std::max(train.passed_ms, train.entered_advance_ms) + train.advance_run_ms;
    }
    return -1;
}

// When a train arrived at, or will pass, the user's box: -1 while it cannot be told.
long long arrival_ms(const ShiftTrain& train) {
    return train.entered_ms < 0 ? -1 : train.entered_ms + train.rear_run_ms;
}
// With Line clear from the advance no later than the arrival, the train runs through at its
// arrival time. Otherwise it has stopped and needs the signal pulled: arrival at 40000 and clear
// at 42000 give 42000 plus home_signal_pull_ms.
long long pass_ms(const ShiftTrain& train) {
    const long long arrives = arrival_ms(train);
    if (arrives < 0 || train.line_clear_ms < 0) return -1;
    return train.line_clear_ms <= arrives ? arrives : train.line_clear_ms + home_signal_pull_ms;
}

// Adds an event to the exchange's list, stamped with ex->now_ms; the clock must therefore be
// brought up to date before anything is noted.
void note(Exchange* ex, ExchangeEvent::Kind kind, BoxSide side, const std::string& code,
          const std::string& text) {
    ExchangeEvent event;
    event.kind = kind;
    event.at_ms = ex->now_ms;
    event.side = side;
    event.code = code;
    event.text = text;
    ex->events.push_back(event);
}

// The box's name as the register writes it, capitalised; side_text gives the form for the middle
// of a sentence.
const char* far_name(int side) {
    return side == 0 ? "Box in rear" : "Box in advance";
}

// What the regulations noted on a line: graded, and said in the exchange.
void keep_notes(Exchange* ex, int side, const std::vector<BlockNote>& notes) {
    for (const BlockNote& n : notes) {
        ex->grade.notes.push_back({side_of(side), n});
        std::string text = std::string("regulations: ") + block_rule_text(n.rule);
        // A note that is not about the user's own box says whose it is, since both kinds end up in
        // the same list.
        if (!n.this_box) text += std::string(", by the ") + side_text(side_of(side));
        note(ex, ExchangeEvent::Kind::note, side_of(side), n.code, text);
    }
}

// Takes the entry by value and moves it into the register under the current time.
void book(Exchange* ex, RegisterEntry entry) {
    ex->booked.push_back({ex->now_ms, std::move(entry)});
}

// Books a code and its notes in one register entry, then passes the notes on to the grade and the
// events. The caller works the notes out first, as they come from the block line's own handling of
// the code.
void book_code(Exchange* ex, int side, RegisterWay way, const std::string& code,
               const std::vector<BlockNote>& notes) {
    book(ex, register_code("", far_name(side), way, code, notes));
    keep_notes(ex, side, notes);
}

// The box on `side` turns its commutator: the user's repeater on that line follows.
void far_turn(Exchange* ex, int side, BlockState to) {
    bool moved = false;
    BlockLine& line = ex->block[side];
    const std::vector<BlockNote> notes = block_far_state(&line, to, ex->now_ms, &moved);
    if (moved) {
        // Only a real movement makes a register entry and an event. The notes are kept below in
        // either case, because a turn without movement can still draw one.
        book(ex, register_instrument("", far_name(side), RegisterWay::received,
                                     repeater_needle(line.instruments), notes));
        note(ex, ExchangeEvent::Kind::instrument, side_of(side), "repeater", block_text(to));
    }
    keep_notes(ex, side, notes);
}

// Notes that fell due on their own by now.
void block_due(Exchange* ex) {
    for (int side = 0; side < box_sides; ++side) {
        const std::vector<BlockNote> notes = block_run(&ex->block[side], ex->now_ms);
        if (notes.empty()) continue;
        book(ex, register_notes("", far_name(side), notes));
        keep_notes(ex, side, notes);
    }
}

// Records a mistake for the grade alone; callers that want the user to see it add a note of their
// own.
void fault(Exchange* ex, ExchangeFault kind, BoxSide side, const std::string& code) {
    ex->grade.faults.push_back({kind, ex->now_ms, side, code});
}

// One stroke of work for a box's code: the bell to sound, the event, the register entry and the
// block rules' view of it. It does not move the script on, so it also serves for ringing a code
// again.
void ring(Exchange* ex, BoxSide side, const std::string& code, const std::string& text) {
    ex->bells.push_back({ex->now_ms, side, code});
    note(ex, ExchangeEvent::Kind::from_box, side, code, text);
    const int at = side_index(side);
    book_code(ex, at, RegisterWay::received, code,
              block_code_received(&ex->block[at], code, ex->now_ms));
}

// The step a line waits at, or null when the line is idle. The pointer leads into the line's own
// steps and dies when next_step clears them or redescribe_forward rewrites them.
const ExchangeStep* current_step(const Exchange& ex, int side) {
    const LineScript& line = ex.line[side];
    if (line.train < 0 || line.at >= static_cast<int>(line.steps.size())) return nullptr;
    return &line.steps[static_cast<size_t>(line.at)];
}

// Whether a step answers the code rung before it.
bool answers(StepRole role) {
    switch (role) {
        case StepRole::attending:
        case StepRole::accept:
        case StepRole::entering_ack:
        case StepRole::out_of_section_ack:
        case StepRole::misdescribed_ack:
            return true;
        default:
            return false;
    }
}

// Moves the line on to its next step, from now.
void next_step(Exchange* ex, int side) {
    LineScript& line = ex->line[side];
    // Must be read before the position moves, as it concerns the step just finished.
    const bool box_rang = !line.steps[static_cast<size_t>(line.at)].by_user;
    ++line.at;
    line.since_ms = ex->now_ms;
    // A leftover ringing time would make the next box step ring at once, without its gate or its
    // delay being looked at.
    line.ring_at_ms = -1;
    line.asked_ms = -1;
    // The script is finished: the line turns idle, which lets run_due give it the next train.
    if (line.at >= static_cast<int>(line.steps.size())) {
        line.train = -1;
        line.steps.clear();
        line.at = 0;
        return;
    }
    // A step that answers a box's code is asked from the moment the box rang it.
    const ExchangeStep& next = line.steps[static_cast<size_t>(line.at)];
    // Only an answer to a box's code has a deadline. A step the user starts, such as an offer, can
    // wait for as long as they like.
    if (box_rang && next.by_user && answers(next.role)) line.asked_ms = ex->now_ms;
}

// A train described anew after the user had begun offering it on: the offer is cancelled with
// 5 3 and made again as the box in rear now describes it.
void redescribe_forward(Exchange* ex, int train_index) {
    LineScript& line = ex->line[1];
    // The line may be idle or still busy with an earlier train. In that case nothing has been
    // offered under the wrong code, and run_due will read the corrected description when this
    // train's turn comes.
    if (line.train != train_index) return;
    const ShiftTrain& train = ex->trains[static_cast<size_t>(train_index)];
    // No offer is under way here, so there is nothing to cancel and the script is simply built
    // again.
    if (line.at == 0) {
        line.steps = advance_script(train.described);
        return;
    }
    size_t from = static_cast<size_t>(line.at);
    // For example, at step 1 the box's attending is still pending, so from is 2 and the old offer
    // and acceptance, steps 2 and 3, are replaced by the eight new steps. With the acceptance
    // pending, from equals upto and the new steps are only inserted.
    if (!line.steps[from].by_user) ++from;  // the box's answer under way still comes
    size_t upto = from;
    while (upto < line.steps.size() && line.steps[upto].role != StepRole::entering) ++upto;
    std::vector<ExchangeStep> fresh;
    // The cancelling steps have no gate, so the user can send them straight away. The new offer
    // behind them waits until the corrected description has been accepted to the rear.
    fresh.push_back(step(user, "1", StepRole::call_attention));
    fresh.push_back(step(box, "1", StepRole::attending));
    fresh.push_back(step(user, "5 3", StepRole::misdescribed));
    fresh.push_back(step(box, "5 3", StepRole::misdescribed_ack));
    add_offer_to_advance(&fresh, train.described);
    // The line's position stays as it is: changes start at or after it, and the entering step and
    // what follows are kept.
    line.steps.erase(line.steps.begin() + static_cast<long>(from),
                     line.steps.begin() + static_cast<long>(upto));
    line.steps.insert(line.steps.begin() + static_cast<long>(from), fresh.begin(), fresh.end());
}

// What a step done does to the sections and the train.
void step_done(Exchange* ex, int side, const ExchangeStep& done) {
    // The line must still hold its train here, so this runs before next_step, which may release
    // it.
    ShiftTrain& train = ex->trains[static_cast<size_t>(ex->line[side].train)];
    const long long now = ex->now_ms;
    if (side == 0) {
        switch (done.role) {
            case StepRole::accept:
                ex->section[0] = BlockState::clear;
                train.accepted_code = done.code;
                // This time opens the offer to the box in advance and is one of the two conditions
                // for departure.
                if (done.code == train.described) train.accepted_ms = now;
                // The bell alone does not bring the train: the departed gate also needs the
                // instrument at Line clear, so the user is told what is missing.
                if (ex->block[0].instruments.commutator != BlockState::clear) {
                    note(ex, ExchangeEvent::Kind::note, BoxSide::rear, "",
                         "the box in rear waits for Line clear on your instrument");
                }
                break;
            case StepRole::misdescribed_ack:
                // The correction takes effect with the user's acknowledgement. Clearing
                // accepted_ms holds the train back until the new description is accepted, and the
                // forward script must be rewritten after described has changed, since it reads it.
                train.described = train.code;
                train.accepted_ms = -1;
                redescribe_forward(ex, ex->line[0].train);
                break;
            case StepRole::entering:
                train.entered_ms = now;
                break;
            case StepRole::entering_ack:
                ex->section[0] = BlockState::on_line;
                break;
            case StepRole::out_of_section_ack:
                ex->section[0] = BlockState::blocked;
                // The gap to the next offer counts from this acknowledgement: at 90000 with a gap
                // of 12000 the next train is offered at 102000. After the last train there is
                // nothing to plan.
                if (ex->next_train < static_cast<int>(ex->trains.size())) {
                    ex->next_offer_ms =
                        now + ex->trains[static_cast<size_t>(ex->next_train)].offer_gap_ms;
                }
                break;
            default:
                break;
        }
    } else {
        switch (done.role) {
            // The box in advance turns its instrument with its codes.
            case StepRole::accept:
                ex->section[1] = BlockState::clear;
                // From here pass_ms can tell when the train goes by; until then it waits at the
                // home signal.
                train.line_clear_ms = now;
                far_turn(ex, side, BlockState::clear);
                break;
            case StepRole::misdescribed_ack:
                ex->section[1] = BlockState::blocked;
                // The permission given for the wrong description is withdrawn, so the train cannot
                // pass on the strength of it.
                train.line_clear_ms = -1;
                far_turn(ex, side, BlockState::blocked);
                break;
            case StepRole::entering_ack:
                ex->section[1] = BlockState::on_line;
                train.entered_advance_ms = now;
                far_turn(ex, side, BlockState::on_line);
                break;
            case StepRole::out_of_section:
                // The instrument drops with the box's own code, while the section is held as
                // occupied until the user has acknowledged it in the next step.
                far_turn(ex, side, BlockState::blocked);
                break;
            case StepRole::out_of_section_ack:
                ex->section[1] = BlockState::blocked;
                break;
            default:
                break;
        }
    }
}

// The box's step due now: rung, or (an acceptance the box in advance withholds) refused.
void box_step(Exchange* ex, int side) {
    LineScript& line = ex->line[side];
    // A copy, because next_step can clear the steps while this one is still needed.
    const ExchangeStep done = line.steps[static_cast<size_t>(line.at)];
    ShiftTrain& train = ex->trains[static_cast<size_t>(line.train)];
    if (side == 1 && done.role == StepRole::accept) {
        // The end of the refusal is fixed once, at the first acceptance that falls due. Later
        // offers are measured against the same time, and once it has passed the acceptance goes
        // through as usual.
        if (train.refused_once && train.refused_until_ms < 0) {
            train.refused_until_ms = ex->now_ms + refusal_ms;
        }
        if (ex->now_ms < train.refused_until_ms) {
            note(ex, ExchangeEvent::Kind::note, side_of(side), "",
                 "line not clear at the box in advance, no answer: offer again from " +
                     shift_clock(train.refused_until_ms));
            // Back to calling attention for a fresh offer.
            line.at -= 3;
            // The three steps back are those of add_offer_to_advance: acceptance, offer,
            // attending, call attention. Moving any of them would break this count.
            line.since_ms = ex->now_ms;
            line.ring_at_ms = -1;
            line.asked_ms = -1;
            return;
        }
    }
    // The box in advance knows its train has passed when it sends train out of section.
    if (side == 1 && done.role == StepRole::out_of_section) block_train_passed(&ex->block[1], true);
    // The order matters: the code is booked before the instrument movement it causes, and the
    // step's effects need the train that next_step may let go.
    ring(ex, side_of(side), done.code, role_text(done.role));
    step_done(ex, side, done);
    next_step(ex, side);
}

// The line to advance waits for the user to call attention for `train`, as after a refusal.
bool waits_for_fresh_offer(const Exchange& ex, int train) {
    // The position alone does not prove a refusal; callers combine this with the train's
    // refused_until_ms.
    const ExchangeStep* current = current_step(ex, 1);
    return current != nullptr && ex.line[1].train == train && current->by_user &&
           current->role == StepRole::call_attention;
}

// When something next happens on a line by itself: a box's planned ringing, or its repeat of an
// unanswered code. It is -1 while the ringing has no time yet or the user may take their time.
long long line_due_ms(const Exchange& ex, int side) {
    const LineScript& line = ex.line[side];
    const ExchangeStep* current = current_step(ex, side);
    if (current == nullptr) return -1;
    if (!current->by_user) return line.ring_at_ms;
    if (line.asked_ms >= 0) return line.asked_ms + unanswered_ms;
    return -1;
}

// The train's next movement on its own, or -1.
long long train_due_ms(const ShiftTrain& train) {
    const long long arrives = arrival_ms(train);
    if (arrives < 0) return -1;
    if (train.passed_ms < 0) {
        const long long passes = pass_ms(train);
        // A train that cannot run straight through has its stop reported first, at its arrival.
        // After that only the passing counts, which is -1 until the box in advance gives Line
        // clear.
        if (!train.standing_reported && (passes < 0 || passes > arrives)) return arrives;
        return passes;
    }
    return train.tail_reported ? -1 : train.passed_ms + tail_lamp_ms;
}

// The earlier of two times where -1 means none; a plain minimum would pick the -1.
long long earliest(long long a, long long b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

// The next moment at which run_due has work, or -1. Whatever is counted here must be settled or
// moved on by run_due at that time, or exchange_run would loop on the same moment for ever.
// Likewise, work left out here would wait for some other event to wake it.
long long due_ms(const Exchange& ex) {
    long long due = -1;
    // A busy line to the rear holds back the next offer, however long its time has passed.
    if (ex.line[0].train < 0 && ex.next_train < static_cast<int>(ex.trains.size())) {
        due = ex.next_offer_ms;
    }
    for (int side = 0; side < box_sides; ++side) due = earliest(due, line_due_ms(ex, side));
    for (const BlockLine& line : ex.block) due = earliest(due, block_next_due(line));
    for (const ShiftTrain& train : ex.trains) {
        due = earliest(due, train_due_ms(train));
        if (train.refused_until_ms >= 0 && !train.refusal_over_reported) {
            due = earliest(due, train.refused_until_ms);
        }
    }
    return due;
}

// Everything due at ex->now_ms.
void run_due(Exchange* ex) {
    // One pass in a fixed order: the block rules, new scripts, trains, ended refusals, the boxes'
    // ringing, then new ringing times. Times come last because the steps before can open gates; a
    // time that is already due is picked up by the next round of exchange_run.
    const long long now = ex->now_ms;
    block_due(ex);
    // New conversations.
    if (ex->line[0].train < 0 && ex->next_train < static_cast<int>(ex->trains.size()) &&
        now >= ex->next_offer_ms) {
        LineScript& line = ex->line[0];
        line.train = ex->next_train++;
        ShiftTrain& train = ex->trains[static_cast<size_t>(line.train)];
        train.described = train.first_code;
        line.steps = rear_script(train);
        line.at = 0;
        line.since_ms = now;
        // The commutator may already stand at Line clear when the train is first offered. No turn
        // would then follow to record it, and the departed gate would stay shut.
        if (ex->block[0].instruments.commutator == BlockState::clear) {
            train.instrument_clear_ms = now;
        }
    }
    // Trains go forward in the order they came, and only after their conversation with the rear
    // has begun. The script may start under a wrong description, which redescribe_forward puts
    // right later.
    if (ex->line[1].train < 0 && ex->next_forward < ex->next_train) {
        LineScript& line = ex->line[1];
        line.train = ex->next_forward++;
        line.steps = advance_script(ex->trains[static_cast<size_t>(line.train)].described);
        line.at = 0;
        line.since_ms = now;
    }
    // The trains.
    for (ShiftTrain& train : ex->trains) {
        const long long arrives = arrival_ms(train);
        if (arrives < 0 || now < arrives) continue;
        const long long passes = pass_ms(train);
        if (train.passed_ms < 0) {
            if (passes >= 0 && now >= passes) {
                // Stamped with the computed moment rather than the clock, so the gates that count
                // from it do not depend on when this pass ran.
                train.passed_ms = passes;
                note(ex, ExchangeEvent::Kind::train, BoxSide::advance, train.code,
                     "train passing your box");
            } else if (!train.standing_reported) {
                // The flag makes this a single report and removes the arrival from train_due_ms.
                train.standing_reported = true;
                note(ex, ExchangeEvent::Kind::train, BoxSide::rear, train.code,
                     "train standing at your home signal");
            }
        } else if (!train.tail_reported && now >= train.passed_ms + tail_lamp_ms) {
            train.tail_reported = true;
            // The line to the rear learns that the whole train is past only now, with the tail
            // lamp, not when its front went by.
            block_train_passed(&ex->block[0], false);
            note(ex, ExchangeEvent::Kind::train, BoxSide::rear, train.code,
                 "train passed complete with tail lamp");
        }
    }
    // A refusal ended: said, so that a trainee waiting on it knows to offer again.
    for (size_t i = 0; i < ex->trains.size(); ++i) {
        ShiftTrain& train = ex->trains[i];
        if (train.refused_until_ms < 0 || train.refusal_over_reported) continue;
        if (now < train.refused_until_ms) continue;
        // Marked even when nobody is waiting for it, since due_ms would otherwise keep returning
        // this time. The note below is given only if the user has to offer again.
        train.refusal_over_reported = true;
        if (waits_for_fresh_offer(*ex, static_cast<int>(i))) {
            note(ex, ExchangeEvent::Kind::note, BoxSide::advance, "",
                 "the box in advance can take the train now: offer it again");
        }
    }
    // The boxes.
    for (int side = 0; side < box_sides; ++side) {
        LineScript& line = ex->line[side];
        const ExchangeStep* current = current_step(*ex, side);
        if (current == nullptr) continue;
        if (current->by_user) {
            if (line.asked_ms >= 0 && now >= line.asked_ms + unanswered_ms) {
                // The step before is the box's own code: asked_ms is set only when a box's ringing
                // led to this step, so there is one.
                const ExchangeStep& asked = line.steps[static_cast<size_t>(line.at - 1)];
                fault(ex, ExchangeFault::not_acknowledged, side_of(side), asked.code);
                ring(ex, side_of(side), asked.code, "rung again: not acknowledged");
                // Starts the wait afresh, so the code is repeated and counted as a fault after
                // each further unanswered_ms. The line's since_ms stays, which keeps the answer
                // time honest.
                line.asked_ms = now;
            }
            continue;
        }
        if (line.ring_at_ms >= 0 && now >= line.ring_at_ms) box_step(ex, side);
    }
    // Times for the boxes' next steps, now that their gates may be known.
    for (int side = 0; side < box_sides; ++side) {
        LineScript& line = ex->line[side];
        const ExchangeStep* current = current_step(*ex, side);
        // A time already drawn is kept. Drawing again on each pass would shift the ringing and use
        // up random numbers, so the same seed would no longer give the same shift.
        if (current == nullptr || current->by_user || line.ring_at_ms >= 0) continue;
        const long long open =
            gate_open_ms(ex->trains[static_cast<size_t>(line.train)], current->gate);
        if (open < 0) continue;
        // The delay counts from when both the step was reached and its gate opened: reached at
        // 20000 and open at 23500, the box rings at 23500 plus the delay.
        line.ring_at_ms = std::max(line.since_ms, open) +
                          random_between(&ex->random, box_reply_min_ms, box_reply_max_ms);
    }
}

// The line must have a train; callers make sure of that through current_step first.
bool gate_open(const Exchange& ex, int side, StepGate gate) {
    const long long open = gate_open_ms(ex.trains[static_cast<size_t>(ex.line[side].train)], gate);
    return open >= 0 && open <= ex.now_ms;
}

// Where the user's commutator on `side` belongs now, as the regulations have it: Line clear with
// the acceptance, Train on line with train entering section acknowledged, Line blocked (normal)
// once train out of section is sent. No train ever comes from the box in advance.
BlockState commutator_wanted(const Exchange& ex, int side) {
    if (side != 0) return BlockState::blocked;
    const ExchangeStep* current = current_step(ex, 0);
    if (current != nullptr) {
        // The instrument is wanted before the bell here: while the user still owes the acceptance,
        // the section itself is not yet clear.
        if (current->by_user && current->role == StepRole::accept &&
            gate_open(ex, 0, current->gate)) {
            return BlockState::clear;
        }
        if (current->role == StepRole::entering_ack) return BlockState::on_line;
        // Train out of section has been sent but not acknowledged, so the section still counts as
        // occupied although the commutator already belongs at Line blocked.
        if (current->role == StepRole::out_of_section_ack) return BlockState::blocked;
    }
    return ex.section[0];
}

}  // namespace

// Makes up the trains of a shift. The same seed gives the same trains, and a longer shift begins
// with those of a shorter one, because count only decides when to stop.
std::vector<ShiftTrain> shift_trains(std::uint64_t seed, int count) {
    std::uint64_t random = seed;
    const std::vector<std::string> codes = block_class_codes();
    std::vector<ShiftTrain> trains;
    for (int i = 0; i < count; ++i) {
        ShiftTrain train;
        train.code = codes[next_random(&random) % codes.size()];
        train.first_code = train.code;
        // The second train is refused once and the third misdescribed, so a shift of three shows
        // both. From the fourth on it is left to chance, one in three and one in four. The first
        // three make no draw here, as the conditions stop early.
        const bool refused = i == 1 || (i >= 3 && next_random(&random) % 3 == 0);
        const bool wrong = i == 2 || (i >= 3 && next_random(&random) % 4 == 0);
        train.refused_once = refused;
        if (wrong) {
            // Described as another class.
            const size_t other = next_random(&random) % (codes.size() - 1);
            const auto at = std::find(codes.begin(), codes.end(), train.code) - codes.begin();
            // Draws from one code fewer and steps over the true one: with five codes and the true
            // one at index 2, draws 0 to 3 give 0, 1, 3 and 4. This needs at least two class
            // codes.
            train.first_code = codes[other >= static_cast<size_t>(at) ? other + 1 : other];
        }
        train.depart_ms = random_between(&random, 5000, 10000);
        train.rear_run_ms = random_between(&random, 15000, 25000);
        train.advance_run_ms = random_between(&random, 15000, 25000);
        train.offer_gap_ms = i == 0 ? 3000 : random_between(&random, 8000, 20000);
        trains.push_back(train);
    }
    return trains;
}

// Sets up a shift that is ready to run. It takes over the trains and keeps its own random state
// for the boxes' reply delays; an empty list gives an exchange that is over at once.
Exchange exchange_start(std::vector<ShiftTrain> trains, std::uint64_t seed) {
    Exchange ex;
    ex.trains = std::move(trains);
    ex.random = seed;
    ex.next_offer_ms = ex.trains.empty() ? 0 : ex.trains[0].offer_gap_ms;
    // Both boxes are there from the start, their instruments at rest.
    for (int side = 0; side < box_sides; ++side) {
        ex.block[side] = block_line(far_name(side), true);
        block_far_presence(&ex.block[side], FarPresence::present);
        // Set directly and not through far_turn, so the position at rest leaves no register entry
        // or event.
        block_far_state(&ex.block[side], BlockState::blocked, 0, nullptr);
    }
    run_due(&ex);
    return ex;
}

// Moves the clock forward from one due moment to the next instead of jumping: up to 60000 with
// work at 41000 and 52500, run_due runs at each of them, so events carry their own times and can
// lead to others on the way.
void exchange_run(Exchange* ex, long long now_ms) {
    for (;;) {
        const long long due = due_ms(*ex);
        if (due < 0 || due > now_ms) break;
        // Work can fall due at a time already past, such as a short delay after a gate that opened
        // earlier. The clock still does not go back.
        ex->now_ms = std::max(ex->now_ms, due);
        run_due(ex);
    }
    ex->now_ms = std::max(ex->now_ms, now_ms);
}

// For a caller that waits: the time to call exchange_run again, or -1 when only the user can move
// things on. Overdue work is given as now.
long long exchange_next_due(const Exchange& ex) {
    const long long due = due_ms(ex);
    return due < 0 ? -1 : std::max(due, ex.now_ms);
}

// Takes a code the user has rung. The shift is first run up to that time, so the code is judged
// against what the boxes and trains had done by then. Right or wrong, it is booked before it is
// judged.
void exchange_user_code(Exchange* ex, BoxSide to, const std::vector<int>& groups, bool readable,
                        long long now_ms) {
    exchange_run(ex, now_ms);
    const int side = side_index(to);
    std::string code;
    // The groups are joined by spaces, so 5 and 3 make "5 3", the form the scripts use; no groups
    // make an empty code.
    for (int count : groups) code += (code.empty() ? "" : " ") + std::to_string(count);
    // A code the box cannot read is booked as sent, but is no code to the regulations.
    book_code(ex, side, RegisterWay::sent, code,
              block_code_sent(&ex->block[side], readable ? code : "", now_ms));
    LineScript& line = ex->line[side];
    const ExchangeStep* current = current_step(*ex, side);
    const bool due = current != nullptr && current->by_user && gate_open(*ex, side, current->gate);
    if (!readable || groups.empty()) {
        // What counts as missed is the code that was wanted, not the one that failed. The line
        // does not move, so the user can send it again.
        if (due) ex->grade.missed.push_back(current->code);
        note(ex, ExchangeEvent::Kind::to_box, to, code, "");
        note(ex, ExchangeEvent::Kind::note, to, "",
             std::string("the ") + side_text(to) + " cannot read it: no answer; send it again");
        fault(ex, ExchangeFault::unreadable, to, code);
        ++ex->grade.wrong;
        return;
    }
    if (due && current->code == code) {
        const ExchangeStep done = *current;
        const long long open = gate_open_ms(ex->trains[static_cast<size_t>(line.train)], done.gate);
        // From when it was first asked for, not from its last ringing again.
        const long long first_asked = std::max(line.since_ms, open);
        // With the step reached at 30000, its gate open at 34000 and the code rung at 36200, the
        // answer took 2200 ms.
        ex->grade.answers.push_back({to, code, done.role, static_cast<int>(now_ms - first_asked)});
        ++ex->grade.right;
        note(ex, ExchangeEvent::Kind::to_box, to, code, role_text(done.role));
        step_done(ex, side, done);
        next_step(ex, side);
        // Draws the time of the box's reply. Until that is done due_ms does not know of it, and
        // the box could stay silent.
        run_due(ex);
        return;
    }
    note(ex, ExchangeEvent::Kind::to_box, to, code, "");
    ++ex->grade.wrong;
    // With nothing wanted at this moment, the code sent is itself the one to practise.
    ex->grade.missed.push_back(due ? current->code : code);
    // A code of this line's exchange sent before its time.
    if (current != nullptr) {
        // Only the user's next two steps are searched, the current one included. While "1" waits
        // for the tail lamp, "2 1" is found as the second with its gate shut, which gives the
        // fault for sending it before the train has passed.
        int users_seen = 0;
        for (size_t at = static_cast<size_t>(line.at); at < line.steps.size() && users_seen < 2;
             ++at) {
            const ExchangeStep& later = line.steps[at];
            if (!later.by_user) continue;
            ++users_seen;
            if (later.code != code) continue;
            if (!gate_open(*ex, side, later.gate)) {
                fault(ex, later.early_fault, to, code);
                note(ex, ExchangeEvent::Kind::note, to, "", fault_text(later.early_fault));
                return;
            }
        }
    }
    // A class code to the rear can only be an acceptance, and the section already has a train
    // accepted or in it.
    if (to == BoxSide::rear && is_class_code(code) && ex->section[0] != BlockState::blocked) {
        fault(ex, ExchangeFault::accepted_while_occupied, to, code);
        note(ex, ExchangeEvent::Kind::note, to, "",
             fault_text(ExchangeFault::accepted_while_occupied));
        return;
    }
    // With a step of the user's pending the code is the wrong one; on an idle line, or while the
    // box is to ring, it is out of turn.
    const bool expected_elsewhere = current != nullptr && current->by_user;
    fault(ex, expected_elsewhere ? ExchangeFault::wrong_code : ExchangeFault::out_of_turn, to,
          code);
    note(ex, ExchangeEvent::Kind::note, to, "",
         std::string("not what the ") + side_text(to) + " waits for: no answer");
}

// Turns the user's commutator on one line and tells whether it moved. As with a code, the shift is
// first run up to the time of the turn.
bool exchange_user_turn(Exchange* ex, BoxSide to, BlockState state, long long now_ms) {
    exchange_run(ex, now_ms);
    const int side = side_index(to);
    bool moved = false;
    const std::vector<BlockNote> notes = block_turn(&ex->block[side], state, now_ms, &moved);
    if (moved) {
        Needle needle;
        needle.known = true;
        needle.state = state;
        book(ex, register_instrument("", far_name(side), RegisterWay::sent, needle, notes));
        note(ex, ExchangeEvent::Kind::instrument, to, "yours", block_text(state));
    }
    keep_notes(ex, side, notes);
    // Line clear on the instrument for the train the box in rear has yet to send.
    const int train = ex->line[0].train;
    if (moved && side == 0 && train >= 0) {
        ShiftTrain& offered = ex->trains[static_cast<size_t>(train)];
        // Once the train has entered the section, the instrument no longer affects its departure.
        // Before that, turning away from Line clear takes the permission back.
        if (offered.entered_ms < 0) {
            offered.instrument_clear_ms = state == BlockState::clear ? now_ms : -1;
        }
        // The departed gate may now have a known time, and the box's next ringing can be planned
        // from it.
        run_due(ex);
    }
    return moved;
}

// One hint for each line, rear first: what to ring or wait for and, separately, whether the
// commutator should be turned. Nothing in the exchange is changed.
std::vector<ExchangeHint> exchange_hints(const Exchange& ex) {
    std::vector<ExchangeHint> hints;
    for (int side = 0; side < box_sides; ++side) {
        ExchangeHint hint;
        hint.side = side_of(side);
        const ExchangeStep* current = current_step(ex, side);
        if (current == nullptr) {
            hint.text =
                side == 0 ? "wait for the box in rear to offer a train" : "nothing to offer on yet";
        } else if (!current->by_user) {
            // The hint's row names the box already; the longest role fits 80 columns so.
            hint.text = std::string("wait for its ") + role_text(current->role);
        } else if (!gate_open(ex, side, current->gate)) {
            // The code is shown ahead of its time, but user_turn stays unset, so it is not
            // presented as due.
            hint.code = current->code;
            switch (current->gate) {
                case StepGate::accepted:
                    hint.text = "once you have accepted the train from the rear";
                    break;
                case StepGate::passed:
                    hint.text = "once the train has passed your box";
                    break;
                case StepGate::tail_passed:
                    hint.text = "once the train has passed complete with tail lamp";
                    break;
                default:
                    hint.text = "later";
                    break;
            }
        } else if (side == 1 && waits_for_fresh_offer(ex, ex.line[1].train) &&
                   ex.trains[static_cast<size_t>(ex.line[1].train)].refused_until_ms > ex.now_ms) {
            // An offer now would be refused again: the hint says when it would not.
            hint.code = current->code;
            hint.text =
                "from " +
                shift_clock(ex.trains[static_cast<size_t>(ex.line[1].train)].refused_until_ms) +
                ", when the box in advance can take the train";
        } else {
            hint.user_turn = true;
            hint.code = current->code;
            hint.text = role_text(current->role);
        }
        // Worked out whatever the bell hint says, as a turn can be wanted while the user waits for
        // a code.
        hint.turn_to = commutator_wanted(ex, side);
        hint.turn = hint.turn_to != ex.block[side].instruments.commutator;
        hints.push_back(hint);
    }
    return hints;
}

// Both lines must be idle and every train handed to both of them. The last train may have begun
// with the rear but not yet been taken up on the line to advance, which the final comparison
// catches.
bool exchange_over(const Exchange& ex) {
    return ex.next_train >= static_cast<int>(ex.trains.size()) && ex.line[0].train < 0 &&
           ex.line[1].train < 0 && ex.next_forward >= ex.next_train;
}

// The description from the code table, or an empty text for a code that is not in it.
std::string code_description(const std::string& code) {
    const SwitchInfo* row = code_name(code);
    return row == nullptr ? "" : row->description;
}

// The wording used in notes to the user. Without a default case, a compiler that warns about
// switches can point out a new fault that has no text.
const char* fault_text(ExchangeFault fault) {
    switch (fault) {
        case ExchangeFault::wrong_code:
            return "a code the box was not waiting for";
        case ExchangeFault::unreadable:
            return "a code the box could not read";
        case ExchangeFault::accepted_while_occupied:
            return "line clear given while the section was not free";
        case ExchangeFault::out_before_passed:
            return "train out of section sent before the train had passed";
        case ExchangeFault::not_acknowledged:
            return "a code left unacknowledged";
        case ExchangeFault::out_of_turn:
            return "a code sent out of turn";
    }
    return "";
}

// These texts also stand after "wait for its " in the hints, so a new one has to read well and fit
// there.
const char* role_text(StepRole role) {
    switch (role) {
        case StepRole::call_attention:
            return "call attention";
        case StepRole::attending:
            return "attending";
        case StepRole::offer:
            return "is line clear?";
        case StepRole::accept:
            return "line clear";
        case StepRole::entering:
            return "train entering section";
        case StepRole::entering_ack:
            return "train entering section acknowledged";
        case StepRole::out_of_section:
            return "train out of section";
        case StepRole::out_of_section_ack:
            return "train out of section acknowledged";
        case StepRole::misdescribed:
            return "train incorrectly described";
        case StepRole::misdescribed_ack:
            return "train incorrectly described acknowledged";
    }
    return "";
}

const char* side_text(BoxSide side) {
    return side == BoxSide::rear ? "box in rear" : "box in advance";
}
