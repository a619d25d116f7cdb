// The block instruments on the broker: each box's commutator for each of its lines, retained, so
// that the far box shows it on its repeater and a box that starts or connects again sees the
// line as it stands; and a topic to turn a box's commutator from outside (a real instrument's
// controller, layout software). The payload is one short line: the program's own form,
// "pealwire 1 instrument from=<box> line=<far> state=line-clear", or the state in words as
// people type them ("Line Clear", "normal"). Read as every payload is: bounded, checked, and
// refused whole with its reason.
#pragma once

#include <cstddef>
#include <string>

#include "block/instrument.h"

// The commutator of `box` for the section it accepts trains into from `far`: published there by
// `box`, retained. The set topic beside it turns it; it is taken only as it comes, never retained.
std::string box_instrument_topic(const std::string& layout, const std::string& box,
                                 const std::string& far);
std::string box_instrument_set_topic(const std::string& layout, const std::string& box,
                                     const std::string& far);

// The state's word in the program's own form: "line-blocked", "line-clear", "train-on-line".
const char* instrument_state_word(BlockState state);

// The payload `from` publishes for its commutator on the line to `line`; both box names.
std::string format_instrument_payload(const std::string& from, const std::string& line,
                                      BlockState state);

// What an instrument's topic and payload said.
struct InstrumentMessage {
    bool ok = false;
    bool set = false;    // it came on the set topic: a turn asked for, not a state
    bool typed = false;  // the state came in words, without sender or line
    std::string box;     // whose commutator (from the topic)
    std::string far;     // the line's far box (from the topic)
    std::string from;    // the sender the payload names: `box` for a state, who turned it for a set
    BlockState state = BlockState::blocked;
    const char* error = "";  // for a bad one, why (a fixed text of ours, never the payload's)
};

// Reads a message of layout `layout`: its topic, and `size` bytes at `data` (not
// zero-terminated, may hold anything). A state's sender must be the topic's box; the line named
// must be the topic's far box.
InstrumentMessage read_instrument_message(const std::string& layout, const std::string& topic,
                                          const char* data, std::size_t size);
