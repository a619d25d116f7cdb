// The codes in force: the code switches of the one switch table with the user's own rows over
// them, built once at start. The driver's match, /LIST, the quiz and the tapper's naming of
// what was tapped all read it, so a user's code works wherever a code of the table does. The
// table itself stays as it is.
#pragma once

#include <string>
#include <vector>

#include "bells/switches.h"

// One row of a codes file, as /LIST prints it: switch, code and description.
struct UserCode {
    std::string name;
    std::string code;  // groups separated by single spaces
    std::string description;
    int line = 0;  // in its file, from 1
};

// The most codes one file may hold: far more than any railway's own, and few enough that
// every list of codes stays quick to go through.
constexpr int user_code_limit = 5000;

// Reads a codes file's text in /LIST's format: `switch<TAB>code<TAB>description` lines, lines
// that begin with '#', blank lines, and line ends of "\n" or "\r\n". A code is 1 to 4 groups
// of 1 to 99 strikes; a switch is '/' and letters or digits, not one of the program's switches
// that are not codes, and not given twice; user_code_limit codes at most. False at the first
// bad line, with its number in `bad_line` and what is wrong with it in `error`.
bool parse_user_codes(const std::string& text, std::vector<UserCode>* codes, int* bad_line,
                      std::string* error);

// Puts `codes` (as parse_user_codes gives them) over the table: a row for a code switch of the
// table replaces its code and description, any other adds a switch. A row that says what the
// table says already changes nothing. `source` names the file, for /LIST. Replaces the rows
// set before.
void set_user_codes(const std::vector<UserCode>& codes, const std::string& source);

// The code switches a user sees listed, in order: the table's listed ones that the user has
// not replaced, then the user's rows in their file's order.
const std::vector<const SwitchInfo*>& listed_codes();

// Whether `row` is one of the user's.
bool is_user_code(const SwitchInfo* row);

// The file the user's rows came from; "" when there are none.
const std::string& user_codes_source();

// The switch that names `code` ("3 1 1"), wherever a code is named: the first listed code in
// force that rings it (the user's own rows among them), else the first of the table's unlisted
// ones the user has not replaced, else the first of the table's rows the user has replaced (the
// railway's name for the code stays known); null when none rings it.
const SwitchInfo* code_name(const std::string& code);

// A code named as a box's log shows it: code_name's switch and description ("/4 Class 4 - Block
// train"), or "" when no switch names it.
std::string code_switch_text(const std::string& code);

// The switch the driver takes `arg` for, as match_switch does, with the user's rows: a user's
// switch is its whole name in any letter case.
const SwitchInfo* match_code_switch(const char* arg, bool dashed = false);
