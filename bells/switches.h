// The one table of the command line's switches: what each does, how the driver knows it, and
// its name, code and words as a user sees them. The rows stand in the help page's order and
// wording; the driver tries them in their match order. The driver, the quiz's answers, /LIST,
// the man page and the shell completions all read these rows; a test holds them to the help
// page's lines, letter for letter. Plain data over nothing, so the driver and the trainer both
// read it from here, under them.
#pragma once

// What the driver does for a switch.
enum class SwitchAction : unsigned char {
    ring,     // ring the row's code
    help,     // show the help page
    list,     // print the listed code switches and end
    quiz,     // the quiz instead of a ring
    tapin,    // the tapper instead of a ring
    shift,    // a shift between the computer's boxes instead of a ring
    by_ear,   // the shift hides each code rung until it is answered
    trains,   // the number of trains a shift works, after the colon
    wav_out,  // render into the file named after the spelling
    debug,
    ding,  // the sounds
    tap,
    clack,
    wait,
    pause,
    echo,
    tempo,    // the sarcastic tempo
    usage,    // print the usage of every switch and end
    version,  // print the program's name and version and end
    devices,  // list the sound output devices and end
    device,   // ring on the output device named after the spelling
    codes,    // read the user's codes from the file named after the spelling
    // Linked boxes: the value after the colon.
    link_to,
    link_box,
    link_broker,
    link_layout,
    link_playout,
    link_bell,       // a line's own recording: the box, '=', the sound file
    link_line,       // the line file
    link_signalman,  // the program works the box
    line_register,   // print the trains of /LAYOUT:'s line from its boxes' registers and end
};

// How an argument is held against a spelling.
enum class SwitchMatch : unsigned char {
    word,          // the whole argument, in any letter case
    prefix,        // the argument's first characters, in any letter case
    prefix_cased,  // the argument's first characters, in the case written
    dashed,        // the whole argument in the case written, only when it began with '-'
};

struct SwitchSpelling {
    const char* text;  // null: the row's name (in the first spelling), or no more spellings
    SwitchMatch match;
};

struct SwitchInfo {
    const char* name;         // as the help page writes it
    const char* code;         // the bell code it rings; "" for an option
    const char* description;  // as the help page gives it on the switch's own line
    const char* more;         // the help page's next line, without its indent, or null
    bool on_help_page;        // false for the switches only the man page describes
    int match_rank;           // the driver tries the rows from rank 0 up; the first match holds
    SwitchAction action = SwitchAction::ring;
    SwitchSpelling spellings[3] = {};  // none given: the name as a whole word
};

// Every switch: the options (sound, tempo, waits, echo, then the ones the help page leaves
// out), the code switches the help page lists, then the code switches it does not.
extern const SwitchInfo switch_table[];
extern const int switch_count;

// The options: the start of the table.
extern const SwitchInfo* const option_switches;
extern const int option_switch_count;

// The train class switches and the mnemonics, as the help page lists them.
extern const SwitchInfo* const code_switches;
extern const int code_switch_count;

// Code switches that work but that the help page does not list: the end of the table.
extern const SwitchInfo* const unlisted_code_switches;
extern const int unlisted_code_switch_count;

// The switch the driver takes `arg` for (its '/' already in place of a '-', which `dashed`
// says was there), or null for an unknown one.
const SwitchInfo* match_switch(const char* arg, bool dashed = false);
