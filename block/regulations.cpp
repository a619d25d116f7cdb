// The rules at both ends. Each code is either the repetition of the one the other end waits to
// have repeated, or new; what a new code or a repetition means follows from the code and from
// which way it went: a train entering section sent is for the section onward, received for the
// one accepted, and so on.
#include "block/regulations.h"

#include <string>

#include "bells/code_table.h"

namespace {

// Turns bell codes and instrument movements on one line into notes of broken or neglected rules. A
// code or instrument event passes first through block_run, which settles the bounds already
// expired, and only then changes the BlockLine, so the instruments are judged as they stood before
// the event. The sending and receiving functions mirror each other: what is sent fills `sent` or
// answers `received`, and the reverse. The flags in AwaitedCode and SectionTrain record what has
// been noted or looked at; block_next_due reads them to find the next bound, and block_run sets
// them to move past it.
const char entering[] = "2";
const char out_of_section[] = "2 1";

// Falls back to the bare code when the table has no row for it, so a note can still be worded for
// an unlisted code.
std::string code_words(const std::string& code) {
    const SwitchInfo* row = code_name(code);
    return row == nullptr ? code : code + " (" + row->description + ")";
}

BlockNote make_note(BlockRule rule, bool this_box, long long at_ms, const std::string& code,
                    const std::string& text) {
    BlockNote note;
    note.rule = rule;
    note.this_box = this_box;
    note.at_ms = at_ms;
    note.code = code;
    note.text = text;
    return note;
}

// Either sign is enough: the bell marks the train before the commutator is turned, and a
// commutator still at train on line counts after train out of section has reset the train.
bool accepted_occupied(const BlockLine& line) {
    return line.accepted.entered || line.instruments.commutator == BlockState::on_line;
}

// A needle that is not known proves nothing, so then only the codes decide.
bool onward_occupied(const BlockLine& line) {
    const Needle needle = repeater_needle(line.instruments);
    return line.onward.entered || (needle.known && needle.state == BlockState::on_line);
}

// Starts from a blank SectionTrain, which also drops a look at the commutator still due from the
// previous train out of section; train on line now belongs to the new train.
void enter(SectionTrain* train, long long now_ms) {
    *train = SectionTrain();
    train->entered = true;
    train->entered_ms = now_ms;
}

// Line clear given by this box, by the bell or by the commutator.
void given_clear(BlockLine* line, long long now_ms, bool occupied, std::vector<BlockNote>* notes) {
    // One acceptance can come here twice, by the bell and then by the commutator; the flag keeps
    // it to one note until the SectionTrain is next reset.
    if (!occupied || line->accepted.clear_noted) return;
    line->accepted.clear_noted = true;
    notes->push_back(make_note(
        BlockRule::clear_while_occupied, true, now_ms, "",
        "Line clear given to " + line->instruments.far_box + " while the section was occupied."));
}

// The far box's counterpart of given_clear, reached by its repetition of a class code or by the
// repeater moving to clear.
void got_clear(BlockLine* line, long long now_ms, bool occupied, std::vector<BlockNote>* notes) {
    if (!occupied || line->onward.clear_noted) return;
    line->onward.clear_noted = true;
    notes->push_back(make_note(
        BlockRule::clear_while_occupied, false, now_ms, "",
        "Line clear from " + line->instruments.far_box + " while the section was occupied."));
}

// `this_box` names the end that failed to repeat: true for a code waiting in `received`, false for
// one in `sent`. The bound of 15000 ms reads as "15 s".
std::string unrepeated_text(const BlockLine& line, const std::string& code, bool this_box) {
    const std::string seconds = std::to_string(block_bound_ms / 1000) + " s";
    if (this_box) {
        return code_words(code) + " from " + line.instruments.far_box + " not repeated within " +
               seconds + ".";
    }
    return line.instruments.far_box + " did not repeat " + code_words(code) + " within " + seconds +
           ".";
}

// An offer left unrepeated is a box refusing the train, which the regulations allow.
bool awaits_note(const AwaitedCode& awaited) {
    // Leaving class codes out here also keeps them out of block_next_due, yet an offer stays in
    // its AwaitedCode, so an acceptance long afterwards still matches it.
    return !awaited.code.empty() && !awaited.noted && !is_class_code(awaited.code);
}

// A code waited on that another new code takes the place of: it was not repeated.
void superseded(const BlockLine& line, const AwaitedCode& awaited, bool this_box, long long now_ms,
                std::vector<BlockNote>* notes) {
    // Callers have already run block_run, so a code whose bound has passed is marked noted and is
    // not noted a second time here.
    if (!awaits_note(awaited)) return;
    notes->push_back(make_note(BlockRule::not_repeated, this_box, now_ms, awaited.code,
                               unrepeated_text(line, awaited.code, this_box)));
}

// When the commutator is looked at after train out of section; -1 for no look due.
long long out_due(const SectionTrain& train) {
    // Zero is a valid time; only a negative out_ms means that no train out of section has been
    // given.
    return train.out_ms >= 0 && !train.out_checked ? train.out_ms + block_bound_ms : -1;
}

}  // namespace

BlockLine block_line(const std::string& far_box, bool knows_trains) {
    BlockLine line;
    line.instruments.far_box = far_box;
    line.knows_trains = knows_trains;
    return line;
}

// The far box's waiting code is tested first, and a match returns before the code's own meaning is
// considered. If the far box sent "2" and this box now sends "2", that only empties `received`;
// without the early return it would also mark a train entering the onward section. This box's own
// code in `sent` goes on waiting meanwhile.
std::vector<BlockNote> block_code_sent(BlockLine* line, const std::string& code, long long now_ms) {
    std::vector<BlockNote> notes = block_run(line, now_ms);
    // An idle AwaitedCode holds "", so an unread code let through would pass for a repetition.
    if (code.empty()) return notes;
    const std::string& far = line->instruments.far_box;
    if (line->received.code == code) {
        // The far box's code repeated: for a class code, the train accepted, line clear.
        line->received = AwaitedCode();
        if (is_class_code(code)) given_clear(line, now_ms, accepted_occupied(*line), &notes);
        return notes;
    }
    // The same code rung again waits afresh; another takes the place of the one waited on.
    if (line->sent.code != code) superseded(*line, line->sent, false, now_ms, &notes);
    // A fresh since_ms restarts the bound: a code sent at 1000 falls due at 16000, but rung again
    // at 9000 it falls due at 24000.
    line->sent = AwaitedCode{code, now_ms, false};
    if (code == entering) {
        const Needle needle = repeater_needle(line->instruments);
        if (needle.known && needle.state == BlockState::blocked) {
            notes.push_back(make_note(BlockRule::entering_against_blocked, true, now_ms, code,
                                      "Train entering section sent to " + far +
                                          " while the repeater showed Line blocked."));
        }
        enter(&line->onward, now_ms);
    } else if (code == out_of_section) {
        // Train out of section goes back to the box in rear, so it concerns the accepted train. It
        // is noted too when no train entering section was recorded at all.
        if (line->knows_trains && !(line->accepted.entered && line->accepted.passed)) {
            notes.push_back(
                make_note(BlockRule::out_before_passed, true, now_ms, code,
                          "Train out of section sent to " + far + " before the train had passed."));
        }
        // The reset ends the occupation told by the codes; setting out_ms afterwards starts the
        // bound for putting the commutator back. In the other order the reset would wipe it.
        line->accepted = SectionTrain();
        line->accepted.out_ms = now_ms;
    }
    return notes;
}

// Mirrors block_code_sent with the sections exchanged: train entering section now fills the
// accepted section, train out of section frees the onward one. With "3 1 1" waiting in `sent`,
// hearing "3 1 1" empties it and counts as line clear from the far box; heard with nothing
// waiting, it is the far box's offer and goes into `received`.
std::vector<BlockNote> block_code_received(BlockLine* line, const std::string& code,
                                           long long now_ms) {
    std::vector<BlockNote> notes = block_run(line, now_ms);
    if (code.empty()) return notes;
    const std::string& far = line->instruments.far_box;
    if (line->sent.code == code) {
        line->sent = AwaitedCode();
        if (is_class_code(code)) got_clear(line, now_ms, onward_occupied(*line), &notes);
        return notes;
    }
    if (line->received.code != code) superseded(*line, line->received, true, now_ms, &notes);
    line->received = AwaitedCode{code, now_ms, false};
    if (code == entering) {
        // The commutator is this box's own, so its state is read directly, without the `known`
        // test a repeater needs.
        if (line->instruments.commutator == BlockState::blocked) {
            notes.push_back(make_note(BlockRule::entering_against_blocked, false, now_ms, code,
                                      "Train entering section from " + far +
                                          " while this box's instrument showed Line blocked."));
        }
        enter(&line->accepted, now_ms);
    } else if (code == out_of_section) {
        // Held against the far box, and only where this box is told of trains passing there;
        // otherwise `passed` would stay false and each such code would be noted.
        if (line->knows_trains && !(line->onward.entered && line->onward.passed)) {
            notes.push_back(
                make_note(BlockRule::out_before_passed, false, now_ms, code,
                          "Train out of section from " + far + " before the train had passed."));
        }
        line->onward = SectionTrain();
        line->onward.out_ms = now_ms;
    }
    return notes;
}

std::vector<BlockNote> block_turn(BlockLine* line, BlockState to, long long now_ms, bool* moved) {
    std::vector<BlockNote> notes = block_run(line, now_ms);
    // Taken before the turn, because turning from train on line to clear removes the very state
    // that shows the section occupied.
    const bool occupied = accepted_occupied(*line);
    const bool turned = commutator_turn(&line->instruments, to, now_ms);
    if (moved != nullptr) *moved = turned;
    if (turned && to == BlockState::clear) given_clear(line, now_ms, occupied, &notes);
    return notes;
}

std::vector<BlockNote> block_far_state(BlockLine* line, BlockState state, long long now_ms,
                                       bool* moved) {
    std::vector<BlockNote> notes = block_run(line, now_ms);
    // Read before the new state is taken in, for the same reason as in block_turn: afterwards the
    // needle may already show clear.
    const bool occupied = onward_occupied(*line);
    const bool changed = repeater_heard(&line->instruments, state, now_ms);
    if (moved != nullptr) *moved = changed;
    const Needle needle = repeater_needle(line->instruments);
    if (changed && needle.known && needle.state == BlockState::clear)
        got_clear(line, now_ms, occupied, &notes);
    return notes;
}

bool block_far_presence(BlockLine* line, FarPresence presence) {
    return repeater_presence(&line->instruments, presence);
}

void block_train_passed(BlockLine* line, bool onward) {
    SectionTrain& train = onward ? line->onward : line->accepted;
    // Ignored unless train entering section was recorded, so a report that comes too early does
    // not count for the next train.
    if (train.entered) train.passed = true;
}

// Each pass settles one bound and sets its flag, so the next pass finds a later one or another at
// the same time. The limit is inclusive: a code sent at 1000 is noted at 16000, even if its
// repetition arrives at that moment. Called first at 20000, the note still carries 16000.
std::vector<BlockNote> block_run(BlockLine* line, long long now_ms) {
    std::vector<BlockNote> notes;
    // In the order they fell due, so that a note's time is when it fell due.
    for (;;) {
        const long long due = block_next_due(*line);
        if (due < 0 || due > now_ms) break;
        const std::string& far = line->instruments.far_box;
        if (awaits_note(line->sent) && line->sent.since_ms + block_bound_ms == due) {
            line->sent.noted = true;
            notes.push_back(make_note(BlockRule::not_repeated, false, due, line->sent.code,
                                      unrepeated_text(*line, line->sent.code, false)));
        } else if (awaits_note(line->received) && line->received.since_ms + block_bound_ms == due) {
            line->received.noted = true;
            notes.push_back(make_note(BlockRule::not_repeated, true, due, line->received.code,
                                      unrepeated_text(*line, line->received.code, true)));
        } else if (line->accepted.entered && !line->accepted.left_checked &&
                   line->accepted.entered_ms + block_bound_ms == due) {
            // Set whatever the commutator shows: the look is made once, and without the flag the
            // same bound would stay due and the loop would not end.
            line->accepted.left_checked = true;
            if (line->instruments.commutator == BlockState::clear) {
                notes.push_back(make_note(
                    BlockRule::left_at_clear, true, due, "",
                    "The instrument was left at Line clear after train entering section from " +
                        far + "."));
            }
        } else if (line->onward.entered && !line->onward.left_checked &&
                   line->onward.entered_ms + block_bound_ms == due) {
            line->onward.left_checked = true;
            const Needle needle = repeater_needle(line->instruments);
            if (needle.known && needle.state == BlockState::clear) {
                notes.push_back(
                    make_note(BlockRule::left_at_clear, false, due, "",
                              far + " left its instrument at Line clear after train entering "
                                    "section."));
            }
        } else if (out_due(line->accepted) == due) {
            line->accepted.out_checked = true;
            if (line->instruments.commutator == BlockState::on_line) {
                notes.push_back(make_note(
                    BlockRule::left_on_line, true, due, "",
                    "The instrument was left at Train on line after train out of section to " +
                        far + "."));
            }
        } else {
            // Reached by elimination, as the only source in block_next_due not tested above. A new
            // source there needs its own branch here, or this one would take it and the loop would
            // never advance.
            line->onward.out_checked = true;
            const Needle needle = repeater_needle(line->instruments);
            if (needle.known && needle.state == BlockState::on_line) {
                notes.push_back(
                    make_note(BlockRule::left_on_line, false, due, "",
                              far + " left its instrument at Train on line after train out of "
                                    "section."));
            }
        }
    }
    return notes;
}

// The earliest of up to six bounds: two codes, two trains entered and two trains out. Its
// conditions must match the branches of block_run.
long long block_next_due(const BlockLine& line) {
    long long due = -1;
    auto consider = [&due](long long at) {
        if (due < 0 || at < due) due = at;
    };
    if (awaits_note(line.sent)) consider(line.sent.since_ms + block_bound_ms);
    if (awaits_note(line.received)) consider(line.received.since_ms + block_bound_ms);
    if (line.accepted.entered && !line.accepted.left_checked)
        consider(line.accepted.entered_ms + block_bound_ms);
    if (line.onward.entered && !line.onward.left_checked)
        consider(line.onward.entered_ms + block_bound_ms);
    // The test keeps -1 out of `consider`, which would take it for the earliest time and hide the
    // real ones.
    if (out_due(line.accepted) >= 0) consider(out_due(line.accepted));
    if (out_due(line.onward) >= 0) consider(out_due(line.onward));
    return due;
}

// The texts are string literals, so the pointer stays valid and is not to be freed; a value
// outside the enum gives "".
const char* block_rule_text(BlockRule rule) {
    switch (rule) {
        case BlockRule::entering_against_blocked:
            return "train entering section against line blocked";
        case BlockRule::clear_while_occupied:
            return "line clear given while occupied";
        case BlockRule::left_at_clear:
            return "instrument left at line clear";
        case BlockRule::out_before_passed:
            return "train out of section before the train had passed";
        case BlockRule::not_repeated:
            return "a code not repeated";
        case BlockRule::left_on_line:
            return "instrument left at train on line";
    }
    return "";
}
