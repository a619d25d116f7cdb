// The usage and the version, made from the switch table, and the exit statuses.
#include "app/usage.h"

#include <cstring>
#include <string>

#ifndef PEALWIRE_VERSION
#error "the build names the version"
#endif

// Builds the usage as one string and leaves the printing to the caller. Each row of the switch
// table goes through switch_line, which pads name and code into columns, takes the description's
// first clause from switch_summary and has wrapped fold it under itself. The introduction and the
// exit statuses are folded by wrapped too. Nothing is kept between calls.
const char* const program_version = PEALWIRE_VERSION;

// Neighbouring literals join into one string, so each piece but the last must end in its own
// space. usage_text folds the text again, so these line breaks do not show there.
const ExitStatus exit_statuses[] = {
    {0,
     "The code was rung, or there was nothing to ring; or the help page, the usage, the version "
     "or the list was shown; or the quiz, the tapper or the shift ended with Esc, or the shift "
     "with its last train."},
    {1, "More than five numbers were given."},
    {2,
     "The sound file was not found, or its path (or the program's own) does not fit the "
     "system's limit, or the program's own path is unknown, or standard output or the list "
     "could not be written, or the quiz, the tapper or the shift was started without a keyboard "
     "(standard input not a terminal, or no controlling terminal); or /WAV:- was given with "
     "standard output on a terminal; or the device that /DEVICE: names is not there or does "
     "not open, or /DEVICES cannot list the devices; or a codes file cannot be read or has a "
     "bad line; or a code sent with /TO: was not taken by the broker, or a link switch is "
     "bad, or the MQTT client library is missing."},
    {3,
     "The broker took a code sent with /TO:, and a box it was sent to did not ring it whole: no "
     "box of that name answered within the code's length, the playout delay and 2 s, or the "
     "box had left the line, or it dropped the code and said why."},
};
const int exit_status_count = static_cast<int>(sizeof exit_statuses / sizeof exit_statuses[0]);

namespace {

constexpr size_t width = 79;
// With two spaces before and one after, a code starts in column 16, counted from 0, and the
// summary after it in column 24.
constexpr size_t name_width = 13;
constexpr size_t code_width = 7;

// `text` broken at spaces into lines of at most `width` columns, the first starting after
// `lead` and the others indented by `indent` spaces.
std::string wrapped(const std::string& lead, const std::string& text, size_t indent) {
    std::string out = lead;
    size_t column = lead.size();
    size_t at = 0;
    bool first_word = true;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        // The 1 is the space before the word: at column 70 a word of 8 ends at 79 and stays, one
        // of 9 goes down. A word is never split, so one longer than its line runs past the width.
        if (!first_word && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first_word) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first_word = false;
    }
    return out + "\n";
}

// A text that fills its column still gets one space, so it never touches what follows; the rest of
// that line then starts further right.
std::string padded(const std::string& text, size_t size) {
    return text.size() >= size ? text + " " : text + std::string(size - text.size(), ' ');
}

std::string switch_line(const SwitchInfo& row) {
    std::string lead = "  " + padded(row.name, name_width) + " ";
    size_t indent = 2 + name_width + 1;
    if (row.code[0] != '\0') {
        lead += padded(row.code, code_width) + " ";
        indent += code_width + 1;
    }
    return wrapped(lead, switch_summary(row), indent);
}

std::string switch_lines(const SwitchInfo* rows, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += switch_line(rows[i]);
    return text;
}

// The user's own codes under the file they came from; "" when there are none.
std::string own_code_lines(const std::vector<const SwitchInfo*>& own_codes,
                           const std::string& source) {
    if (own_codes.empty()) return "";
    // The file last, where a long path breaks no sentence.
    std::string text = "\n" + wrapped("",
                                      "Your own codes, in place of the table's of the same "
                                      "switch, from " +
                                          source + ":",
                                      0);
    for (const SwitchInfo* row : own_codes) text += switch_line(*row);
    return text;
}

}  // namespace

std::string switch_summary(const SwitchInfo& row) {
    const std::string text = row.description;
    int depth = 0;
    // Comparing i + 1 with the size keeps text[i + 1] in range and gives an empty text no pass. A
    // mark that ends the text is therefore never a cut.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        // A mark counts only with a space after it, so "3.5" stays whole; a bracket left open
        // keeps all the text after it.
        if (depth > 0 || (c != ':' && c != ';' && c != '.') || text[i + 1] != ' ') continue;
        // The colon of a switch such as /DEVICE: ends no clause.
        const size_t word = text.rfind(' ', i);
        // In "Use /DEVICE: to pick; then ring" the word before the colon starts with '/', so the
        // scan goes on and cuts at the semicolon. With no space before it, the word starts at 0.
        if (c == ':' && text[word == std::string::npos ? 0 : word + 1] == '/') continue;
        return text.substr(0, i);
    }
    return text;
}

std::string usage_text(const std::vector<const SwitchInfo*>& own_codes,
                       const std::string& own_source) {
    std::string text;
    text += "Usage: pealwire [count ...] [/switch ...]\n";
    text += wrapped("",
                    "Rings a British Railways block bell code: up to four groups of strikes, "
                    "given as numbers (3 1 1, or 3-1-1 in one argument) or by the switch "
                    "of a code (/CLOSE).",
                    0);
    text += wrapped("",
                    "Switches begin with / or - and ignore letter case. An unknown switch "
                    "is ignored, with a warning on standard error. /? or -h shows the "
                    "paged help page.",
                    0);
    text += "\nOptions:\n";
    text += switch_lines(option_switches, option_switch_count);
    text += "\nCodes:\n";
    text += switch_lines(code_switches, code_switch_count);
    // Rows the user has replaced are still printed here as the table has them; the user's own
    // follow under their own heading.
    text += switch_lines(unlisted_code_switches, unlisted_code_switch_count);
    text += own_code_lines(own_codes, own_source);
    text += "\nExit status:\n";
    for (int i = 0; i < exit_status_count; ++i) {
        // Two spaces, one digit and two spaces make the 5 columns by which the lines below are
        // indented.
        text += wrapped("  " + std::to_string(exit_statuses[i].status) + "  ",
                        exit_statuses[i].meaning, 5);
    }
    text += "\nExamples:\n";
    // These lines do not go through wrapped, so their width has to be kept by hand.
    text += "  pealwire 7 5 5               closing a signal box\n";
    text += "  pealwire /close /echo        the same code by its name, printed as it rings\n";
    text += "  pealwire 1 5 5 /tap          on the tapper instead of the bell\n";
    text += "  pealwire 2 1 /sarcastic      at the slow tempo\n";
    text += "  pealwire /devices            the sound devices, for /device:\n";
    text += "  pealwire /device:usb /close  on the speaker whose name holds usb\n";
    text += "  pealwire /codes:local.tsv /dmu  a code of your own, from that file\n";
    text += "  pealwire /list | grep -i block\n";
    return text;
}
