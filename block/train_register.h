// The train register a box books every code and instrument change in: a text file in the user's
// state folder, one line each, tab-separated with a header line, so that `column -t -s $'\t'`
// lines it up and a spreadsheet opens it (its fields hold spaces and commas, never a tab). The
// lines are plain functions; the file is only ever added to, never through a link put in its
// place, and a file that cannot be written never stops a box.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "block/regulations.h"

// The first line of a new register.
constexpr const char register_header[] = "time\tline\tway\tcode\tmeaning\tnotes\n";

// Which way it went: a code or the commutator's state sent to the far box, a code or the
// repeater's received from it, or a note that fell due on its own (a code left unrepeated).
enum class RegisterWay : unsigned char { sent, received, note };

struct RegisterEntry {
    std::string time;  // register_time_text
    std::string line;  // the far box
    RegisterWay way = RegisterWay::sent;
    std::string code;     // "3 1 1", or "commutator" or "repeater" for an instrument change
    std::string meaning;  // the code's name from the table, or the instrument's state
    std::vector<BlockNote> notes;
};

// The local time as the register books it: "2026-12-17 08:56:24".
std::string register_time_text(std::time_t when);

// An entry for a code, named from the code table ("-" when it names none).
RegisterEntry register_code(const std::string& time, const std::string& line, RegisterWay way,
                            const std::string& code, const std::vector<BlockNote>& notes);
// An entry for the commutator turned (sent) or the repeater moved (received).
RegisterEntry register_instrument(const std::string& time, const std::string& line, RegisterWay way,
                                  const Needle& needle, const std::vector<BlockNote>& notes);
// An entry for notes that fell due on their own, at `time`.
RegisterEntry register_notes(const std::string& time, const std::string& line,
                             const std::vector<BlockNote>& notes);

// The entry's line, with its newline: every field there ("-" when empty), no tab or line end
// inside one.
std::string register_line(const RegisterEntry& entry);

// The register's file for a box of a layout, "register.<layout>.<box>.tsv", and the shift's,
// "register.shift.tsv": names never hold a '.', so no two meet.
std::string register_file_name(const std::string& layout, const std::string& box);
constexpr const char register_shift_file_name[] = "register.shift.tsv";

// What a register holds so far, for the end of a shift or a box.
struct RegisterSummary {
    int sent = 0;  // codes
    int received = 0;
    int turned = 0;          // the commutator
    int repeater_moves = 0;  // the repeater, unknown included
    int notes = 0;
    int notes_this_box = 0;
    int by_rule[block_rule_count] = {};  // indexed by BlockRule
};

struct TrainRegister {
    std::string folder;  // "" books nothing to a file (no state folder), the summary still counts
    std::string file;
    RegisterSummary summary;
    int failures = 0;     // lines that could not be written
    std::string trouble;  // why the first of them could not, for the caller to say once
};

// A register in `folder` (the user's state folder: register_state_folder) named `file`.
TrainRegister register_open(const std::string& folder, const std::string& file);

// The user's state folder, "" when there is none.
std::string register_state_folder();

// Counts the entry and adds its line to the file, the header first when the file is missing or
// empty. False when the line could not be written; the first reason is kept in `trouble`.
bool register_add(TrainRegister* book, const RegisterEntry& entry);

// The summary in a few lines: the codes and the instruments, then the notes by rule.
std::vector<std::string> register_summary_lines(const RegisterSummary& summary);
