// The signalman's box: each line's codes said in turn, each waiting for its repetition; codes
// heard answered after a signalman's pause; the train moved by the line file's running times.
#include "block/signalman.h"

#include <algorithm>

namespace {

const char call_attention[] = "1";
const char entering[] = "2";
const char out_of_section[] = "2 1";
const char misdescribed[] = "5 3";

long long later(long long a, long long b) {
    return a < 0 ? b : b < 0 ? a : std::max(a, b);
}
long long earlier(long long a, long long b) {
    return a < 0 ? b : b < 0 ? a : std::min(a, b);
}

SignalmanLine* line_to(Signalman* sm, const std::string& far) {
    if (far.empty()) return nullptr;
    if (sm->rear.far == far) return &sm->rear;
    if (sm->advance.far == far) return &sm->advance;
    return nullptr;
}

void keep_notes(Signalman* sm, const std::vector<BlockNote>& notes) {
    sm->notes.insert(sm->notes.end(), notes.begin(), notes.end());
}

void say(Signalman* sm, SignalmanLine* line, const std::string& code, long long at,
         std::vector<SignalmanAction>* out) {
    SignalmanAction action;
    action.at_ms = at;
    action.line = line->far;
    action.code = code;
    out->push_back(action);
    keep_notes(sm, block_code_sent(&line->block, code, at));
}

void turn(Signalman* sm, SignalmanLine* line, BlockState to, long long at,
          std::vector<SignalmanAction>* out) {
    bool moved = false;
    keep_notes(sm, block_turn(&line->block, to, at, &moved));
    if (!moved) return;
    SignalmanAction action;
    action.kind = SignalmanAction::Kind::turn;
    action.at_ms = at;
    action.line = line->far;
    action.to = to;
    out->push_back(action);
}

bool talk_done(const SignalmanLine& line) {
    return line.at >= line.talk.size();
}

void talk_add(SignalmanLine* line, std::vector<std::string> codes) {
    if (talk_done(*line)) {
        line->talk.clear();
        line->at = 0;
    }
    line->talk.insert(line->talk.end(), codes.begin(), codes.end());
}

// When the line has something for the box to say; -1 for nothing, or a far box not present.
long long line_due(const Signalman& sm, const SignalmanLine& line) {
    if (sm.stepped_back) return -1;
    if (line.far.empty() || line.block.instruments.far != FarPresence::present) return -1;
    long long due = -1;
    if (!line.answers.empty()) {
        due = line.answers.front().due_ms;
    } else if (!talk_done(line)) {
        if (!line.awaiting) {
            due = line.free_ms;
        } else {
            const bool offer = is_class_code(line.talk[line.at]);
            due = line.sent_ms + (offer ? sm.timing.offer_again_ms : block_bound_ms);
        }
    }
    return due < 0 ? -1 : std::max(due, sm.now_ms);
}

// The train's next move: -1 for none.
long long train_due(const Signalman& sm) {
    const SignalmanTrain& train = sm.train;
    if (train.code.empty()) {
        if (!sm.rear.far.empty() || sm.next_train >= sm.timetable.size()) return -1;
        return std::max(sm.timetable[sm.next_train].at_ms, sm.now_ms);
    }
    const bool last = sm.advance.far.empty();
    if (!last && train.accepted_ms >= 0 && !train.offered && !sm.advance.onward_occupied &&
        talk_done(sm.advance))
        return sm.now_ms;
    if (train.ready_ms >= 0 && (last || train.onward_ms >= 0))
        return std::max(later(train.ready_ms, train.onward_ms), sm.now_ms);
    return -1;
}

// The train passes the box at `at`: Train entering section on, Train out of section back.
void train_passes(Signalman* sm) {
    if (!sm->advance.far.empty()) {
        talk_add(&sm->advance, {entering});
        sm->advance.onward_occupied = true;
    }
    if (!sm->rear.far.empty()) {
        block_train_passed(&sm->rear.block, false);
        talk_add(&sm->rear, {call_attention, out_of_section});
    } else {
        ++sm->next_train;
    }
    sm->train = SignalmanTrain();
    ++sm->trains_passed;
}

void train_step(Signalman* sm, long long at) {
    SignalmanTrain& train = sm->train;
    if (train.code.empty()) {
        train.code = sm->timetable[sm->next_train].code;
        train.accepted_ms = at;
        train.ready_ms = at;
        return;
    }
    const bool last = sm->advance.far.empty();
    if (!last && train.accepted_ms >= 0 && !train.offered && !sm->advance.onward_occupied &&
        talk_done(sm->advance)) {
        train.offered = true;
        talk_add(&sm->advance, {call_attention, train.code});
        sm->advance.free_ms = std::max(sm->advance.free_ms, at);
        return;
    }
    train_passes(sm);
}

void line_step(Signalman* sm, SignalmanLine* line, long long at,
               std::vector<SignalmanAction>* out) {
    if (!line->answers.empty()) {
        const SignalmanLine::Answer answer = line->answers.front();
        line->answers.erase(line->answers.begin());
        say(sm, line, answer.code, at, out);
        if (answer.turn) turn(sm, line, answer.to, at, out);
        // Offered on once Line clear is given for it.
        const bool acceptance = is_class_code(answer.code) && line == &sm->rear;
        if (acceptance && sm->train.code == answer.code && sm->train.accepted_ms < 0)
            sm->train.accepted_ms = at;
        line->free_ms = std::max(line->free_ms, at + sm->timing.answer_ms);
        return;
    }
    const std::string code = line->talk[line->at];
    if (line->awaiting && is_class_code(code)) {
        // Refused: called again from attention, unless the train is no longer so described.
        line->awaiting = false;
        if (line == &sm->advance && sm->offer_void) {
            line->talk.clear();
            line->at = 0;
            sm->offer_void = false;
            return;
        }
        while (line->at > 0 && line->talk[line->at] != call_attention) --line->at;
        line->free_ms = at;
        return;
    }
    // A code not repeated is rung again; a new one goes out.
    const bool again = line->awaiting;
    say(sm, line, code, at, out);
    line->awaiting = true;
    line->sent_ms = at;
    if (!again && code == out_of_section && line == &sm->rear)
        turn(sm, line, BlockState::blocked, at, out);
}

void answer(Signalman* sm, SignalmanLine* line, const std::string& code, long long now,
            bool with_turn = false, BlockState to = BlockState::blocked) {
    // A far box says something new only once its last code is repeated: one heard while the
    // person still owes answers rings that code again, or calls attention afresh after a
    // refusal. What was owed before it is owed no longer.
    if (sm->stepped_back) line->answers.clear();
    SignalmanLine::Answer a;
    a.code = code;
    a.due_ms = now + sm->timing.answer_ms;
    a.turn = with_turn;
    a.to = to;
    line->answers.push_back(a);
}

// The repetition of the box's own code heard.
void repeated(Signalman* sm, SignalmanLine* line, const std::string& code, long long now) {
    line->awaiting = false;
    ++line->at;
    if (line == &sm->advance && is_class_code(code)) {
        if (sm->offer_void) {
            // Accepted as it was described before the box in rear said otherwise: cancelled.
            sm->offer_void = false;
            talk_add(line, {call_attention, misdescribed});
        } else {
            sm->train.onward_ms = now;
        }
    }
    if (talk_done(*line)) {
        line->talk.clear();
        line->at = 0;
    }
}

void heard_from_rear(Signalman* sm, const std::string& code, long long now) {
    SignalmanLine* rear = &sm->rear;
    SignalmanTrain& train = sm->train;
    if (is_class_code(code)) {
        // Accepted while no train is held and the section is at rest; the same train offered
        // again before it came is accepted again. Otherwise refused: no answer.
        const bool again = train.code == code && train.ready_ms < 0;
        if (train.code.empty() || again) {
            if (!again) {
                train = SignalmanTrain();
                train.code = code;
            }
            answer(sm, rear, code, now, true, BlockState::clear);
        }
        return;
    }
    if (code == entering) {
        if (!train.code.empty() && train.ready_ms < 0) train.ready_ms = now + rear->run_ms;
        answer(sm, rear, code, now, true, BlockState::on_line);
        return;
    }
    if (code == misdescribed) {
        // Only an acceptance not yet used is taken back: a train in the section stays there.
        const bool taken_back = !train.code.empty() && train.ready_ms < 0;
        if (taken_back) {
            const bool offered = train.offered;
            const bool accepted = train.onward_ms >= 0;
            train = SignalmanTrain();
            if (accepted) {
                talk_add(&sm->advance, {call_attention, misdescribed});
            } else if (offered) {
                sm->offer_void = true;
            }
        }
        answer(sm, rear, code, now, taken_back, BlockState::blocked);
        return;
    }
    answer(sm, rear, code, now);
}

}  // namespace

bool signalman_start(const LineFile& line, const std::string& box, const SignalmanTiming& timing,
                     Signalman* signalman) {
    const int index = line_box_index(line, box);
    if (index < 0) return false;
    Signalman sm;
    sm.box = box;
    sm.timing = timing;
    const size_t i = static_cast<size_t>(index);
    if (i > 0) {
        sm.rear.far = line.boxes[i - 1];
        sm.rear.run_ms = line.run_ms[i - 1];
        sm.rear.block = block_line(sm.rear.far, true);
    } else {
        sm.timetable = line.trains;
    }
    if (i + 1 < line.boxes.size()) {
        sm.advance.far = line.boxes[i + 1];
        // The box is not told when a train passes the box in advance, so its train out of
        // section is not held against that box.
        sm.advance.block = block_line(sm.advance.far, false);
    }
    *signalman = sm;
    return true;
}

std::vector<SignalmanAction> signalman_run(Signalman* sm, long long now_ms) {
    std::vector<SignalmanAction> out;
    if (now_ms < sm->now_ms) return out;
    for (;;) {
        const long long due = signalman_next_due(*sm);
        if (due < 0 || due > now_ms) break;
        sm->now_ms = due;
        keep_notes(sm, block_run(&sm->rear.block, due));
        keep_notes(sm, block_run(&sm->advance.block, due));
        if (train_due(*sm) == due) {
            train_step(sm, due);
        } else if (line_due(*sm, sm->advance) == due) {
            // Train entering section onward before Train out of section back.
            line_step(sm, &sm->advance, due, &out);
        } else {
            line_step(sm, &sm->rear, due, &out);
        }
    }
    sm->now_ms = now_ms;
    keep_notes(sm, block_run(&sm->rear.block, now_ms));
    keep_notes(sm, block_run(&sm->advance.block, now_ms));
    return out;
}

long long signalman_next_due(const Signalman& sm) {
    return earlier(train_due(sm), earlier(line_due(sm, sm.rear), line_due(sm, sm.advance)));
}

void signalman_heard(Signalman* sm, const std::string& far, const std::string& code,
                     long long now_ms) {
    SignalmanLine* line = line_to(sm, far);
    if (line == nullptr) return;
    sm->now_ms = std::max(sm->now_ms, now_ms);
    keep_notes(sm, block_code_received(&line->block, code, now_ms));
    line->free_ms = std::max(line->free_ms, now_ms + sm->timing.answer_ms);
    if (line->awaiting && code == line->talk[line->at]) {
        repeated(sm, line, code, now_ms);
        return;
    }
    // A code that cannot be read is not answered: its sender rings it again.
    if (code.empty()) return;
    if (line == &sm->rear) {
        heard_from_rear(sm, code, now_ms);
        return;
    }
    if (code == out_of_section) line->onward_occupied = false;
    answer(sm, line, code, now_ms);
}

void signalman_repeater(Signalman* sm, const std::string& far, BlockState state, long long now_ms) {
    SignalmanLine* line = line_to(sm, far);
    if (line == nullptr) return;
    keep_notes(sm, block_far_state(&line->block, state, now_ms, nullptr));
}

void signalman_presence(Signalman* sm, const std::string& far, FarPresence presence,
                        long long now_ms) {
    SignalmanLine* line = line_to(sm, far);
    if (line == nullptr) return;
    sm->now_ms = std::max(sm->now_ms, now_ms);
    block_far_presence(&line->block, presence);
}

std::vector<std::string> signalman_lines(const Signalman& sm) {
    std::vector<std::string> lines;
    if (!sm.rear.far.empty()) lines.push_back(sm.rear.far);
    if (!sm.advance.far.empty()) lines.push_back(sm.advance.far);
    return lines;
}

void signalman_step_back(Signalman* sm, long long now_ms) {
    signalman_run(sm, now_ms);
    sm->stepped_back = true;
}

void signalman_resume(Signalman* sm, long long now_ms) {
    signalman_run(sm, now_ms);
    sm->stepped_back = false;
}

namespace {

// The first of the line's own codes from its next on that is `code`: the person may leave out
// a call attention; -1 for none.
long long talk_find(const SignalmanLine& line, const std::string& code) {
    for (size_t i = line.at; i < line.talk.size(); ++i) {
        if (line.talk[i] == code) return static_cast<long long>(i);
    }
    return -1;
}

// The person went ahead of the signalman's own time with a code of the train's: the train moves
// as the code says, so that the code is one of the box's own.
void person_ahead(Signalman* sm, SignalmanLine* line, const std::string& code, long long now) {
    SignalmanTrain& train = sm->train;
    if (line == &sm->advance && is_class_code(code) && !train.offered) {
        if (train.code.empty()) {
            // The first box: the timetable's next train, offered before its time.
            if (!sm->rear.far.empty() || sm->next_train >= sm->timetable.size()) return;
            train.accepted_ms = train.ready_ms = now;
            train.code = code;
        }
        // Offered on before it was accepted from the rear, as a signalman may.
        if (train.code != code) return;
        train.offered = true;
        talk_add(line, {call_attention, code});
        return;
    }
    // The train passed the box sooner than the running time: on at the box in advance, or off
    // the line at the last box.
    const bool passes_on = line == &sm->advance && code == entering;
    const bool passes_last = line == &sm->rear && sm->advance.far.empty() && code == out_of_section;
    if ((passes_on || passes_last) && !train.code.empty()) train_passes(sm);
}

}  // namespace

void signalman_sent(Signalman* sm, const std::string& far, const std::string& code,
                    long long now_ms) {
    SignalmanLine* line = line_to(sm, far);
    if (line == nullptr || code.empty()) return;
    signalman_run(sm, now_ms);
    keep_notes(sm, block_code_sent(&line->block, code, now_ms));
    line->free_ms = std::max(line->free_ms, now_ms + sm->timing.answer_ms);
    // An answer owed, the first of that code.
    auto owed = std::find_if(line->answers.begin(), line->answers.end(),
                             [&](const SignalmanLine::Answer& a) { return a.code == code; });
    if (owed != line->answers.end()) {
        line->answers.erase(owed);
        const bool acceptance = is_class_code(code) && line == &sm->rear;
        if (acceptance && sm->train.code == code && sm->train.accepted_ms < 0)
            sm->train.accepted_ms = now_ms;
        return;
    }
    long long at = talk_find(*line, code);
    if (at < 0) {
        person_ahead(sm, line, code, now_ms);
        at = talk_find(*line, code);
    }
    // Anything else is the person's own: the signalman has nothing to match it with.
    if (at < 0) return;
    line->at = static_cast<size_t>(at);
    line->awaiting = true;
    line->sent_ms = now_ms;
}

void signalman_turned(Signalman* sm, const std::string& far, BlockState state, long long now_ms) {
    SignalmanLine* line = line_to(sm, far);
    if (line == nullptr) return;
    signalman_run(sm, now_ms);
    bool moved = false;
    keep_notes(sm, block_turn(&line->block, state, now_ms, &moved));
}

std::vector<SignalmanOwed> signalman_owed(const Signalman& sm) {
    std::vector<SignalmanOwed> owed;
    for (const SignalmanLine* line : {&sm.rear, &sm.advance}) {
        for (const SignalmanLine::Answer& a : line->answers)
            owed.push_back(SignalmanOwed{line->far, a.code, false});
        for (size_t i = line->at; i < line->talk.size(); ++i)
            owed.push_back(
                SignalmanOwed{line->far, line->talk[i], i == line->at && line->awaiting});
    }
    return owed;
}
