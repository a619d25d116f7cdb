// The bell player: turns a bell code such as "3 1 1" into timed strikes.
#pragma once

#include <cstdint>

#include "bells/sink.h"
#include "bells/tempo.h"
#include "util/text.h"

// Rings the first four groups of `code`, as code_counts reads them (bells/code.h), with the WAV
// file at `path`, each strike to `sink`, at `tempo`.
void play_signal(Sink& sink, Tempo tempo, const char* path, const char* code, bool16 debug);

// Rings the four groups strike by strike; a count of 0 or less rings nothing and adds no pause.
// A call made while a ring is under way returns at once.
void play_bell(Sink& sink, Tempo tempo, const char* path, std::int16_t g1, std::int16_t g2,
               std::int16_t g3, std::int16_t g4, bool16 debug);
