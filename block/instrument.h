// The block instruments of one line between this box and a far box, as a signalman sees them:
// the commutator of the section this box accepts trains into from the far box, which this box
// turns, and the repeater of the section it sends trains into, which shows the far box's
// commutator as last heard. Plain data and functions on a time the caller gives; the shift and
// the linked boxes both keep their sections here.
#pragma once

#include <string>
#include <vector>

// A section's instrument: normally "line blocked"; "line clear" once a train is accepted;
// "train on line" from "train entering section" until "train out of section".
enum class BlockState : unsigned char { blocked, clear, on_line };

// The far box as this box last heard of it: a repeater is shown only while it is present.
enum class FarPresence : unsigned char { unknown, present, gone };

// What a repeater's needle shows.
struct Needle {
    bool known = false;  // false: the far box is unknown or gone, or has not said
    BlockState state = BlockState::blocked;
};

struct LineInstruments {
    std::string far_box;  // the line's far box, as notes and the register name it
    BlockState commutator = BlockState::blocked;
    long long turned_ms = -1;  // when the commutator was last turned; -1 never
    // The far box's commutator as last heard since it was last present: forgotten when it turns
    // unknown or gone, so a repeater never shows a state from before a cut.
    bool far_heard = false;
    BlockState far_state = BlockState::blocked;
    long long far_heard_ms = -1;
    FarPresence far = FarPresence::unknown;
};

// What the repeater shows now.
Needle repeater_needle(const LineInstruments& line);

// Turns this box's commutator at `now_ms`; true when it moved.
bool commutator_turn(LineInstruments* line, BlockState to, long long now_ms);

// The far box's commutator, as its message said at `now_ms`. A state heard from a box known to
// be gone is dropped (what is retained there is its last run's); heard before the box's
// presence, it is kept and shown once the box is present. True when the needle moved.
bool repeater_heard(LineInstruments* line, BlockState state, long long now_ms);

// The far box's presence, as the link tells it. A box that goes, or turns unknown from present,
// takes its state with it; one still unknown (not yet heard) keeps a state heard already, since
// the broker hands retained messages over in no set order. True when the needle moved.
bool repeater_presence(LineInstruments* line, FarPresence presence);

// The instrument's words: "Line blocked", "Line clear", "Train on line".
const char* block_text(BlockState state);
// The needle's: block_text, or "unknown".
const char* needle_text(const Needle& needle);

// Whether `code` ("3 1 1") is a train's class code of the table: the "is line clear?" offer,
// and, repeated, line clear.
bool is_class_code(const std::string& code);
// The train class codes of the table ("3 1 1"), in its order, each once.
std::vector<std::string> block_class_codes();
