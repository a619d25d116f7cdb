// The instruments' faces, drawn in plain characters so that any terminal shows them.
#include "learn/instrument_face.h"

namespace {

// Each of the three keys of a row, in its order.
const BlockState key_states[3] = {BlockState::clear, BlockState::blocked, BlockState::on_line};

}  // namespace

// The index is not checked, so the caller must pass 0, 1 or 2.
BlockState instrument_key_state(int at) {
    return key_states[at];
}

// Searches the table that instrument_key_state reads, so the two stay inverses if the order of the
// keys changes.
int instrument_key_of(BlockState state) {
    for (int at = 0; at < 3; ++at) {
        if (key_states[at] == state) return at;
    }
    // A state not in the table falls to the middle key, the one for Line blocked.
    return 1;
}

std::string instrument_face(const Needle& needle) {
    char pointer = '?';
    if (needle.known) {
        pointer = needle.state == BlockState::clear     ? '\\'
                  : needle.state == BlockState::on_line ? '/'
                                                        : '|';
    }
    return std::string("[LC ") + pointer + " TOL] " + needle_text(needle);
}

std::string instrument_row(const std::string& label, int label_width, const std::string& keys,
                           const LineInstruments& line) {
    // A box knows its own commutator, so it is drawn as a needle that is always known; the
    // repeater may show "?".
    Needle mine;
    mine.known = true;
    mine.state = line.commutator;
    // Resizing cuts long text as well as padding short text, which keeps the columns aligned from
    // row to row.
    const auto padded = [](std::string text, std::size_t width) {
        text.resize(width, ' ');
        return text;
    };
    return padded(label, static_cast<std::size_t>(label_width)) + " yours " + padded(keys, 3) +
           " " + padded(instrument_face(mine), 26) + " repeater " +
           instrument_face(repeater_needle(line));
}
