// The switches as a user sees them: their names, the codes they ring and what they are for, in
// the help page's order and wording. The man page, the shell completions and /LIST are made
// from these rows; a test holds them to the help page's lines, letter for letter.
#pragma once

struct SwitchInfo {
    const char* name;         // as the help page writes it
    const char* code;         // the bell code it rings; "" for an option
    const char* description;  // as the help page gives it on the switch's own line
    const char* more;         // the help page's next line, without its indent, or null
    bool on_help_page;        // false for the switches only the man page describes
};

// The options: sound, tempo, waits, echo, then the switches the help page leaves out.
extern const SwitchInfo option_switches[];
extern const int option_switch_count;

// The train class switches and the mnemonics, as the help page lists them.
extern const SwitchInfo code_switches[];
extern const int code_switch_count;

// Code switches that work but that the help page does not list.
extern const SwitchInfo unlisted_code_switches[];
extern const int unlisted_code_switch_count;

// Writes every listed code switch to standard output as "switch<TAB>code<TAB>description"
// lines. False when standard output could not take them.
bool print_code_list();
