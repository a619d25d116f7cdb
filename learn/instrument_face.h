// A line's block instruments as a signalman knows them, a row of text each, and the keys that
// turn a commutator: what the shift and the box at a terminal both draw and read.
#pragma once

#include <string>

#include "block/instrument.h"

// The keys that turn a commutator, in either letter case: the shift's rear line and advance
// line, a box's first line and another. Laid out as the instrument's face: Line clear to the
// left, Line blocked upright, Train on line to the right.
constexpr char instrument_turn_keys[2][3] = {{'Q', 'W', 'E'}, {'I', 'O', 'P'}};
constexpr int instrument_turn_rows = 2;

// What the key at `at` (0 to 2) of a row of instrument_turn_keys turns the commutator to.
BlockState instrument_key_state(int at);
// The place in its row of the key that turns to `state`.
int instrument_key_of(BlockState state);

// An instrument's face: the needle upright for Line blocked, to the left for Line clear, to the
// right for Train on line, and "?" while the far box is not known; then its words:
// "[LC \ TOL] Line clear".
std::string instrument_face(const Needle& needle);

// A line's two instruments on one row: `label` padded or cut to `label_width`, this box's
// commutator with the keys that turn it (`keys`, "QWE"; "" for none), then the repeater. At
// most `label_width` + instrument_row_fixed characters.
std::string instrument_row(const std::string& label, int label_width, const std::string& keys,
                           const LineInstruments& line);
constexpr int instrument_row_fixed = 71;
