// A shift at the console: the user's box between the computer's box in rear and box in advance,
// the exchange tapped on two keys and graded. It rings through the bell player (each box with its
// own sound), draws with the console layer, and gives the terminal back as it found it on every
// way out.
#pragma once

#include <cstdint>

#include "bells/sink.h"
#include "bells/tempo.h"
#include "learn/instrument_face.h"
#include "util/text.h"

// The tapper keys, in either letter case: one for each line, and the hint.
constexpr char shift_rear_key = 'Z';
constexpr char shift_advance_key = 'M';
constexpr char shift_hint_key = 'H';
// The keys that turn the user's commutator on each line (rear, advance): instrument_turn_keys.

// How many trains a shift works, unless told, and at most.
constexpr int shift_train_count = 2;
constexpr int shift_train_limit = 20;

// A shift with the box in rear's bell at `rear_wav` and the box in advance's at `advance_wav`,
// both rung to `sink` at `tempo`, its trains and the boxes' choices fixed by `seed`, until every
// train has passed or Esc: `trains` trains, and with `by_ear` each code the boxes ring shown as
// "?" until the user has sent a code on its line after it. Every code and instrument change is
// booked in the train register, register.shift.tsv in the state folder. The exit status: 0, or 2 at
// once, with a line on standard output, when standard input is no keyboard.
int run_shift(Sink& sink, Tempo tempo, const char* rear_wav, const char* advance_wav, bool16 debug,
              std::uint64_t seed, int trains = shift_train_count, bool by_ear = false);
