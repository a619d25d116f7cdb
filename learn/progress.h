// The trainer's progress across sessions: one line a session (quiz, tapper, shift) added to a
// file in the user's state folder, read back to show the last scores. The line's format and its
// reading are plain functions; a file that cannot be read or written never stops a session.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The file in the state folder.
constexpr const char* progress_file_name = "progress.tsv";
// At most this much of the file's end is read: a huge file costs no more than a small one.
constexpr std::uint64_t progress_read_limit = 256 * 1024;

struct MissedCode {
    std::string code;  // written "3 1 1"
    int times = 0;     // missed
    int asked = -1;    // asked, at least `times`; -1 where the line does not say
};

// One session. A line, tab-separated: date (UTC, 2026-12-17T10:20:00Z), mode (quiz, drill: a
// quiz over some codes only, tapin, shift), right, asked, the codes missed ("3 1 1*2,2 3*1" or
// "-"), the tapper's beat in ms and the mean distance of the gaps from the expert's in ms (each "-"
// when none). A code may carry how often it was asked too ("3 1 1*2/5", and "2 3*0/3" for one never
// missed): the quiz lists every code it asked that way, so that the next quizzes know which codes
// were right; lines without it still read.
struct ProgressEntry {
    std::string date;
    std::string mode;
    int right = 0;
    int asked = 0;
    std::vector<MissedCode> missed;  // with the codes asked and never missed, where the line says
    int beat_ms = -1;                // -1: none
    int mean_off_ms = -1;            // -1: none
};

// The date field for `when`.
std::string progress_date(std::time_t when);

// The time of a date field; false when it is no date of that form.
bool progress_time(const std::string& date, std::time_t* when);

// Each distinct code of `codes` with how often it comes, in the order they first come; a code
// a line cannot carry (empty, a group of 0) is left out.
std::vector<MissedCode> tally_codes(const std::vector<std::string>& codes);

// The line for `entry`, with its newline.
std::string progress_line(const ProgressEntry& entry);

// Reads one line (without its newline); false, leaving `entry` unspecified, when it is damaged.
bool parse_progress_line(const std::string& line, ProgressEntry* entry);

// Every good line of `text`, oldest first; damaged lines are left out. When `cut` is set, the
// text starts within a line, and that first part-line is left out too.
std::vector<ProgressEntry> parse_progress_text(const std::string& text, bool cut);

// "Last sessions: 7 of 10, 5 of 8." for the last `count` sessions of `mode` that asked anything,
// newest last, or "" when there are none.
std::string recent_scores_text(const std::vector<ProgressEntry>& history, const std::string& mode,
                               int count);

// The sessions kept so far, from the user's state folder; none when there is no file. A file
// that cannot be read is reported on standard error, once a run, by the next progress_keep,
// after the session's score: the mode's screen would draw over it at the start.
std::vector<ProgressEntry> progress_history();

// Adds `entry` (its date set now when empty) to the file, unless it asked nothing; a failure is
// reported on standard error, once a run, in place of any trouble reading it, and the session goes
// on. A line that could be written only in part is taken off again.
void progress_keep(ProgressEntry entry);
