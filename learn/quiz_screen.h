// The quiz at the console: it rings a code and asks what it was. It rings through the bell
// player (so the sound and tempo switches apply), draws with the console layer, and gives the
// terminal back as it found it on every way out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bells/sink.h"
#include "bells/tempo.h"
#include "util/text.h"

// The quiz with the sound at `wav_path`, rung to `sink` at `tempo`, its choice of codes fixed by
// `seed`, until Esc. The exit status: 0, or 2 at once, with a line on standard output, when
// standard input is no keyboard. Codes in `only` restrict its questions, as quiz_start takes them.
int run_quiz(Sink& sink, Tempo tempo, const char* wav_path, bool16 debug, std::uint64_t seed,
             const std::vector<std::string>& only = {});
