// The register's lines and its file.
#include "block/train_register.h"

#include <cstdint>

#include "bells/code_table.h"
#include "util/append_file.h"
#include "util/platform_files.h"
#include "util/read_file.h"

namespace {

// A field as it goes into the line: never empty, never a tab or a line end, so the columns hold.
std::string field(const std::string& text) {
    if (text.empty()) return "-";
    std::string out = text;
    for (char& ch : out) {
        // Each tab or line end is swapped one for one for a space, so "a\tb" becomes "a b" and the
        // length stays the same.
        if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
    }
    return out;
}

const char* way_text(RegisterWay way) {
    // No default case, so a compiler can warn when a new way lacks its word. The words reach the
    // line without passing through field(), so they must hold no tab themselves.
    switch (way) {
        case RegisterWay::sent:
            return "sent";
        case RegisterWay::received:
            return "received";
        case RegisterWay::note:
            return "note";
    }
    return "";
}

// The texts are kept as given, empty ones included; register_line cleans them only when the line
// is built.
RegisterEntry entry_of(const std::string& time, const std::string& line, RegisterWay way,
                       const std::string& code, const std::string& meaning,
                       const std::vector<BlockNote>& notes) {
    RegisterEntry entry;
    entry.time = time;
    entry.line = line;
    entry.way = way;
    entry.code = code;
    entry.meaning = meaning;
    entry.notes = notes;
    return entry;
}

// Whether the file is to be started with the header: missing or empty. Anything else (a file
// that cannot be looked at, one not regular) is left to the append, which says why.
bool wants_header(const std::string& path) {
    RegularFile file;
    std::string error;
    const FileOpen opened = open_regular_file(path.c_str(), &file, &error);
    // A missing or failed open returns before the close below, which is reached only with a file
    // really opened.
    if (opened == FileOpen::missing) return true;
    if (opened != FileOpen::opened) return false;
    const bool empty = file.size == 0;
    close_regular_file(&file);
    return empty;
}

std::string times(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string register_time_text(std::time_t when) {
    // The result points to storage that a later localtime call may overwrite, so it is formatted
    // at once.
    const std::tm* t = std::localtime(&when);
    if (t == nullptr) return "1970-01-01 00:00:00";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", t);
    return text;
}

RegisterEntry register_code(const std::string& time, const std::string& line, RegisterWay way,
                            const std::string& code, const std::vector<BlockNote>& notes) {
    // A code the table does not name is still booked, with an empty meaning.
    const SwitchInfo* row = code_name(code);
    return entry_of(time, line, way, code, row == nullptr ? "" : row->description, notes);
}

RegisterEntry register_instrument(const std::string& time, const std::string& line, RegisterWay way,
                                  const Needle& needle, const std::vector<BlockNote>& notes) {
    // register_add tells an instrument change from a code by these two words, so they must change
    // together in both places.
    return entry_of(time, line, way, way == RegisterWay::received ? "repeater" : "commutator",
                    needle_text(needle), notes);
}

RegisterEntry register_notes(const std::string& time, const std::string& line,
                             const std::vector<BlockNote>& notes) {
    std::string code;
    for (const BlockNote& note : notes) {
        // The last note that names a code wins: "", "3 1 1", "" books "3 1 1". The notes
        // themselves are all kept.
        if (!note.code.empty()) code = note.code;
    }
    return entry_of(time, line, RegisterWay::note, code, "", notes);
}

std::string register_line(const RegisterEntry& entry) {
    std::string notes;
    for (const BlockNote& note : entry.notes) notes += (notes.empty() ? "" : " ") + note.text;
    // The six columns stand in the order of register_header; a column added or moved here must be
    // matched there.
    return field(entry.time) + "\t" + field(entry.line) + "\t" + way_text(entry.way) + "\t" +
           field(entry.code) + "\t" + field(entry.meaning) + "\t" + field(notes) + "\n";
}

std::string register_file_name(const std::string& layout, const std::string& box) {
    return "register." + layout + "." + box + ".tsv";
}

// Touches nothing on disk: the file is first looked at, and created if need be, when register_add
// books an entry.
TrainRegister register_open(const std::string& folder, const std::string& file) {
    TrainRegister book;
    book.folder = folder;
    book.file = file;
    return book;
}

std::string register_state_folder() {
    // One zero byte more than the limit, so that a path of full length still ends in a zero.
    std::vector<char> buf(static_cast<size_t>(path_limit()) + 1, '\0');
    const int length = user_state_folder(buf.data(), path_limit());
    // An empty result makes register_add count entries without writing them.
    if (length <= 0 || length > path_limit()) return "";
    return buf.data();
}

// The summary is counted before the file is tried, so it includes entries whose line could not be
// written.
bool register_add(TrainRegister* book, const RegisterEntry& entry) {
    RegisterSummary& s = book->summary;
    const bool code = entry.code != "commutator" && entry.code != "repeater";
    // Sent "3 1 1" adds to the codes sent, sent "commutator" to the turns; an entry of the way
    // note adds to neither pair, only to the notes below.
    if (entry.way == RegisterWay::sent) ++(code ? s.sent : s.turned);
    if (entry.way == RegisterWay::received) ++(code ? s.received : s.repeater_moves);
    for (const BlockNote& note : entry.notes) {
        ++s.notes;
        if (note.this_box) ++s.notes_this_box;
        // The rule's value is the index, so each BlockRule must lie from 0 up to, but not
        // including, block_rule_count.
        ++s.by_rule[static_cast<int>(note.rule)];
    }
    if (book->folder.empty()) return true;
    const std::string path = book->folder + path_separator() + book->file;
    const std::string line = register_line(entry);
    std::string error;
    // Asked anew for each entry, so a register deleted or emptied while the box works gets its
    // header again. Header and first line go in one append.
    if (append_to_file(book->folder, book->file, wants_header(path) ? register_header + line : line,
                       &error))
        return true;
    // Only the first failure finds the count at 0 and sets the reason; later ones just raise the
    // count, and a later success clears neither.
    if (book->failures++ == 0) book->trouble = "Can't keep the train register: " + error;
    return false;
}

std::vector<std::string> register_summary_lines(const RegisterSummary& s) {
    std::vector<std::string> lines;
    lines.push_back("Train register: " + times(s.sent, "code", "codes") + " sent, " +
                    std::to_string(s.received) + " received; the commutator turned " +
                    times(s.turned, "time", "times") + ", the repeater moved " +
                    times(s.repeater_moves, "time", "times") + ".");
    if (s.notes == 0) {
        lines.push_back("Notes: none.");
        return lines;
    }
    std::string text = "Notes: " + std::to_string(s.notes) + " (" +
                       std::to_string(s.notes_this_box) + " by this box):";
    bool first = true;
    // Rules are listed in the order of their values, those without notes left out. Counts of 0, 2
    // and 1 give "second 2, third 1": `first` changes only once a rule is written, so a skipped
    // one leaves no stray comma.
    for (int rule = 0; rule < block_rule_count; ++rule) {
        if (s.by_rule[rule] == 0) continue;
        text += std::string(first ? " " : ", ") + block_rule_text(static_cast<BlockRule>(rule)) +
                " " + std::to_string(s.by_rule[rule]);
        first = false;
    }
    lines.push_back(text + ".");
    return lines;
}
