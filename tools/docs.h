// The man page and the shell completions, written from the program's own switch table and help
// page, so that they cannot say other than the program does. Used at build time by make_docs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Every switch a completion offers, in upper case with its "/": the options, then the codes.
std::vector<std::string> completion_switches();

// The long options a completion offers as they are written: --help, --version.
std::vector<std::string> completion_long_options();

// The linked boxes' bounds that the man page states: the code's own, unless a test hands in
// others to see that the page follows them.
struct LinkFigures {
    std::size_t payload_max_bytes = 0;
    std::size_t name_max = 0;
    int code_max_strikes = 0;
    std::int64_t code_max_offset_us = 0;
    std::int64_t stale_us = 0;
    std::int64_t line_pause_us = 0;  // from one code of a line to its next, at the least
    std::int64_t line_wait_us = 0;   // the longest a code waits for its line
    int expiry_s = 0;
    std::int64_t receipt_margin_us = 0;  // beyond when a box should have answered a code
};
LinkFigures link_figures();

// pealwire(1) in the man macros. `version` and `date` go into its title line.
std::string man_page(const std::string& version, const std::string& date,
                     const LinkFigures& figures = link_figures());

// The completion scripts for bash and for zsh.
std::string bash_completion();
std::string zsh_completion();

// Text made safe for a roff text line: backslashes and minus signs escaped, a control character
// at a line's start defused, and each sentence on a line of its own.
std::string roff_text(const std::string& text);
