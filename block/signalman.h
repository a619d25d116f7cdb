// The computer's signalman: works one box of a line (block/line_file.h) as a good signalman
// would, by the block regulations. It answers every code, accepts a train from the box in rear
// when the section it comes by is clear (and so refuses it, by not repeating the offer, while it
// is not), offers it on to the box in advance, turns its commutator with its codes (Line clear
// with the acceptance, Train on line with Train entering section, Normal with Train out of
// section), and rings Train entering section and Train out of section as the line file's
// running times move the train. The first box of the line offers the timetable's trains. Plain
// data and functions on a time the caller gives, so a test replays a line on virtual time; the
// caller carries the codes and the commutator's state to the far boxes.
#pragma once

#include <string>
#include <vector>

#include "block/line_file.h"
#include "block/regulations.h"

// How the signalman works.
struct SignalmanTiming {
    int answer_ms = 2000;  // from a code heard to the box's own code on that line
    // An offer left unrepeated this long is a refusal: the box calls attention and offers again.
    int offer_again_ms = static_cast<int>(block_bound_ms);
};

// What the box does: a code rung to a far box, or its commutator on the line to one turned.
struct SignalmanAction {
    enum class Kind { code, turn };
    Kind kind = Kind::code;
    long long at_ms = 0;
    std::string line;                     // the far box
    std::string code;                     // a code: "3 1 1"
    BlockState to = BlockState::blocked;  // a turn
};

// A train as the box knows it.
struct SignalmanTrain {
    std::string code;            // "": none
    long long accepted_ms = -1;  // when the box gave Line clear for it (the first box: its time)
    long long ready_ms = -1;     // a train from the rear: when it arrives here; -1 until it enters
    long long onward_ms = -1;    // when the box in advance accepted it; -1 not yet
    bool offered = false;        // offered on (the offer under way or accepted)
};

// One of the box's two lines.
struct SignalmanLine {
    std::string far;  // "" for none: the first box has no box in rear, the last none in advance
    BlockLine block;  // its instruments, the far box's presence and the regulations kept on them
    long long run_ms = 0;  // the line to the rear: the running time through its section
    // The codes the box has to say on it in turn, each waiting for its repetition.
    std::vector<std::string> talk;
    size_t at = 0;
    bool awaiting = false;  // talk[at] sent at `sent_ms`, its repetition not yet heard
    long long sent_ms = -1;
    long long free_ms = 0;  // the box's next code on this line, not before
    // Codes heard to repeat, each with a turn of the commutator that goes with it.
    struct Answer {
        std::string code;
        long long due_ms = 0;
        bool turn = false;
        BlockState to = BlockState::blocked;
    };
    std::vector<Answer> answers;
    // The section in advance is occupied from Train entering section sent until Train out of
    // section heard; a train offered on waits for it to be free.
    bool onward_occupied = false;
};

struct Signalman {
    std::string box;
    SignalmanTiming timing;
    SignalmanLine rear;
    SignalmanLine advance;
    // The train accepted from the rear, or (the first box) the timetable's next, until it passes.
    SignalmanTrain train;
    // The offer under way on the line in advance is for a train the box in rear has since
    // described anew: once answered it is cancelled (5 3), once refused dropped.
    bool offer_void = false;
    std::vector<TimetableTrain> timetable;  // the first box's
    size_t next_train = 0;
    int trains_passed = 0;         // past this box (at the last box: off the line)
    std::vector<BlockNote> notes;  // what the regulations noted, at this end of either line
    long long now_ms = 0;
    // A person works the box: the signalman says nothing, but keeps its state as a shadow from
    // what it hears and what the person sends as the box, to take the box up again as it stands.
    bool stepped_back = false;
};

// The signalman of `box` on `line` at time 0, its far boxes' presence unknown; false when the
// box is none of the line's.
bool signalman_start(const LineFile& line, const std::string& box, const SignalmanTiming& timing,
                     Signalman* signalman);

// Each of these takes what the link heard at `now_ms`, after signalman_run up to then.
// A code heard from `far` ("" for one that could not be read): answered, or acted on, by
// signalman_run.
void signalman_heard(Signalman* signalman, const std::string& far, const std::string& code,
                     long long now_ms);
// The far box's commutator, as its repeater shows it; for the regulations alone: the box goes by
// the bell.
void signalman_repeater(Signalman* signalman, const std::string& far, BlockState state,
                        long long now_ms);
// The far box's presence: the box says nothing to a box that is not present, and takes it up
// again when it is.
void signalman_presence(Signalman* signalman, const std::string& far, FarPresence presence,
                        long long now_ms);

// What falls due up to `now_ms` (never backwards), in order, each at the time it fell due.
std::vector<SignalmanAction> signalman_run(Signalman* signalman, long long now_ms);
// When signalman_run next has something to do; -1 for nothing until something is heard.
long long signalman_next_due(const Signalman& signalman);

// The box's lines' far boxes: the box in rear first; none for a line that is not there.
std::vector<std::string> signalman_lines(const Signalman& signalman);

// A person takes the box over: from now on signalman_run sends and turns nothing, and the
// signalman follows the person's codes (signalman_sent) and commutator (signalman_turned). The
// train still moves by the line file's times. signalman_resume works the box again as it stands:
// it sends exactly what the person left unsent, an answer owed or a code of its own.
void signalman_step_back(Signalman* signalman, long long now_ms);
void signalman_resume(Signalman* signalman, long long now_ms);
// A code the person sent as the box to `far`, at `now_ms`.
void signalman_sent(Signalman* signalman, const std::string& far, const std::string& code,
                    long long now_ms);
// The box's commutator on the line to `far` as the person turned it.
void signalman_turned(Signalman* signalman, const std::string& far, BlockState state,
                      long long now_ms);

// What the box owes on its lines, in the order the signalman would say it: the answers to codes
// heard, then its own codes, the first of which may be sent already and awaiting its repetition.
struct SignalmanOwed {
    std::string line;  // the far box
    std::string code;
    bool awaiting = false;  // sent, its repetition not yet heard
};
std::vector<SignalmanOwed> signalman_owed(const Signalman& signalman);
