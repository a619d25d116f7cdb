// The line file: the boxes of a line in order, the running time through each section between
// two of them, and the timetable of the trains the first box offers. Every box of the line reads
// the same file, so each knows its neighbours and when a train it accepted reaches it. Plain
// text, read here into plain data; a bad line is named by the file and its line.
#pragma once

#include <string>
#include <vector>

// The most a line file may hold: far more than any line, and small enough to read at once.
constexpr long long line_file_limit = 1 << 20;
constexpr int line_boxes_max = 1000;
constexpr int line_trains_max = 10000;

// A train of the timetable: the first box offers it `at_ms` after the start, by its class code.
struct TimetableTrain {
    long long at_ms = 0;
    std::string code;  // "3 1 1"
};

struct LineFile {
    std::vector<std::string> boxes;  // in order: trains run from the first to the last
    // The running time through the section from boxes[i] to boxes[i + 1]: from the train
    // entering it at boxes[i] until it passes boxes[i + 1].
    std::vector<long long> run_ms;
    std::vector<TimetableTrain> trains;  // by time, the file's order kept for equal times
};

// Reads the text of a line file; `name` is how an error names the file. False, with the first
// fault as "<name>, line 3: ..." (or one for the file as a whole), for a file that is not one.
bool parse_line_text(const std::string& text, const std::string& name, LineFile* line,
                     std::string* error);

// Reads the line file at `path`: a regular file of at most line_file_limit bytes.
bool read_line_file(const std::string& path, LineFile* line, std::string* error);

// The place of `box` on the line, -1 when it is none of its boxes.
int line_box_index(const LineFile& line, const std::string& box);

// A time as the file writes it, "1:30" or "0:02.5", for messages.
std::string line_time_text(long long ms);
