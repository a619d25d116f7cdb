// A bell code as text and as time: the one reading of "3 1 1", "3-1-1" or "3,1.1" that the
// player, the command line's warnings, the quiz and the link all share, its text, and when its
// strikes fall at a tempo. Names of codes come from the codes in force (bells/code_table.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bells/tempo.h"

// What may stand between the groups of a code; a run of them counts as one.
constexpr const char* code_separators = "- ,./";

// The player rings the first four groups; a code of its own has 1 to 99 strikes a group.
constexpr int code_max_groups = 4;
constexpr int group_max_strikes = 99;

// The groups of `text` as written, split at code_separators: every one, past the fourth too.
std::vector<std::string> code_tokens(const char* text);

// The strikes the player rings for one group: the number the group starts with (past 32 bits
// it wraps), cut to its low 16 bits read as signed, so 65537 rings one strike and 32769, read as
// -32767, none.
std::int16_t group_strikes(const char* token);

// The four counts the player rings for `text` (or for its `tokens`), by group_strikes; 0 where
// a group is missing.
std::array<std::int16_t, code_max_groups> code_counts(const char* text);
std::array<std::int16_t, code_max_groups> code_counts(const std::vector<std::string>& tokens);

// The groups that ring, in order: code_counts' counts above 0 ("1 0 2" is {1, 2}).
std::vector<int> code_groups(const char* text);

// The groups as a code is written and shown: "3 1 1".
std::string code_text(const std::vector<int>& groups);

// Each strike's offset from the first for `groups` at `tempo`, as the player rings them: a
// strike interval within a group, a group gap between groups. Groups of 0 or less add nothing.
std::vector<std::int64_t> code_offsets_us(const std::vector<int>& groups, Tempo tempo);
