// The tapper at the console: it listens to a code tapped on the keyboard and rings it back. It
// rings through the bell player (so the sound and tempo switches apply), draws with the console
// layer, and gives the terminal back as it found it on every way out.
#pragma once

#include "bells/sink.h"
#include "bells/tempo.h"
#include "util/text.h"

// The tapper with the sound at `wav_path`, rung back to `sink` at `tempo` and its taps set
// against that tempo, code after code, until Esc. The exit status: 0, or 2 at once, with a line
// on standard output, when standard input is no keyboard.
int run_tapin(Sink& sink, Tempo tempo, const char* wav_path, bool16 debug);
