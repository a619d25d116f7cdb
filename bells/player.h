// The bell player: turns a bell code such as "3 1 1" into timed strikes.
#pragma once

#include <cstdint>

#include "bells/strike.h"
#include "util/text.h"

// Milliseconds after every strike; normal_tempo's at the start (bells/tempo.h).
extern std::int32_t strike_interval_ms;

// After each group the player sleeps this long five times; normal_tempo's at the start.
extern std::int32_t group_gap_unit_ms;

// Where the player sends each strike: the sound service, unless a render records them.
extern bool16 (*strike_sink)(const StrikeRequest& strike);

// Rings the first four groups of `code`, as code_counts reads them (bells/code.h), with the WAV
// file at `path`.
void play_signal(const char* path, const char* code, bool16 debug);

// Rings the four groups strike by strike; a count of 0 or less rings nothing and adds no pause.
// A call made while a ring is under way returns at once.
void play_bell(const char* path, std::int16_t g1, std::int16_t g2, std::int16_t g3, std::int16_t g4,
               bool16 debug);
