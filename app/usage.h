// The usage that --help prints and the version that --version prints, both made from the
// switch table, and the exit statuses, which the man page reads from here too.
#pragma once

#include <string>
#include <vector>

#include "bells/switches.h"

// What one exit status means, as a sentence or two.
struct ExitStatus {
    int status;
    const char* meaning;
};
extern const ExitStatus exit_statuses[];
extern const int exit_status_count;

// The program's version, as the build names it.
extern const char* const program_version;

// A switch's description cut to its first clause (before the first ": ", "; " or ". " outside
// brackets and switch names), for a listing of one line a switch.
std::string switch_summary(const SwitchInfo& row);

// The whole usage: the command's forms, every switch of the table with its summary, then
// `own_codes` (the user's, from the file `own_source` names) with theirs, what happens to an
// unknown switch, the exit statuses and a few examples; lines of at most 79 columns.
std::string usage_text(const std::vector<const SwitchInfo*>& own_codes = {},
                       const std::string& own_source = "");
