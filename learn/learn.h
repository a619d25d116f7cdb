// Learning the codes at the console: a quiz that rings a code and asks what it was, and a
// tapper that listens to a code tapped on the keyboard. Both ring through the bell player (so
// the sound and tempo switches apply), draw with the console layer, and give the terminal
// back as they found it on every way out.
#pragma once

#include <cstdint>

#include "util/text.h"

// The quiz with the sound at `wav_path`, its choice of codes fixed by `seed`, until Esc. The
// exit status: 0, or 2 at once, with a line on standard output, when standard input is no
// keyboard.
int run_quiz(const char* wav_path, bool16 debug, std::uint64_t seed);

// The tapper with the sound at `wav_path`, code after code, until Esc. The exit status as
// for run_quiz.
int run_tapin(const char* wav_path, bool16 debug);
