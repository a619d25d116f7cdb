// What the command line leaves out, said on standard error: an argument that is neither a
// number nor a switch, with the nearest switch when one is close, and the groups of a code
// past the fourth. Standard output and the exit status are never touched, so scripts that
// pass unknown switches work on as before.
#pragma once

#include <string>
#include <vector>

// An argument as a warning shows it, also into a file: its control characters written as a
// terminal is shown them (shown_controls in util/text.h), its line ends and tabs too, so the
// warning stays one line.
std::string shown_argument(const std::string& text);

// The number of single-character edits (insertion, deletion, change, swap of two neighbours)
// that make `a` into `b`, letter case ignored.
int spelling_distance(const std::string& a, const std::string& b);

// The name in `names` nearest to `written` (a switch as typed, with '/' or '-' before it),
// or "" when none is near enough to be what was meant: at most two edits, and fewer than half
// its letters. The first of equals wins.
std::string nearest_switch(const std::string& written, const std::vector<std::string>& names);

// Whether a positional argument is read as numbers: each of its groups (separated by any of
// "- ,./") holds a digit. An empty argument counts as one: it rings nothing, and nothing is
// said of it.
bool reads_as_number(const char* arg);

// The groups of `code` that the player leaves out: those past the fourth.
std::vector<std::string> groups_past_fourth(const char* code);

// Whether `code` strikes at all: one of its first four groups counts more than 0.
bool code_strikes(const char* code);
