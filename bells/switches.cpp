// The one switch table, and the driver's way of knowing a switch from it.
#include "bells/switches.h"

#include <cstring>
#include <iterator>
#include <vector>

// In the help page's order; the spelling of the descriptions is the help page's, typos
// included. The driver tries the help switches and the modes first, then the options and the
// codes.
constexpr SwitchInfo switch_table[] = {
    // The options.
    {"/DING", "", "Use bell sound (ding.wav)", nullptr, true, 6, SwitchAction::ding},
    {"/TAP", "", "Use tapper sound (tap.wav)", nullptr, true, 7, SwitchAction::tap},
    {"/CLACK", "", "Use clack (lever frame) sound (clack.wav)", nullptr, true, 8,
     SwitchAction::clack},
    {"/WAIT", "", "Wait 60 seconds before executing", nullptr, true, 9, SwitchAction::wait},
    {"/PAUSE", "", "Pause for 5 seconds before ringing a bell code", nullptr, true, 10,
     SwitchAction::pause},
    {"/ECHO", "", "Echo the codes being rung-out to the console", nullptr, true, 11,
     SwitchAction::echo},
    {"/SARCASTIC",
     "",
     "Sarcastic bell intervals. Used by old-timers who use it to",
     "show their objection to working \"straight-up\"",
     true,
     59,
     SwitchAction::tempo,
     {{"/SARC", SwitchMatch::prefix}}},
    {"/SLOW",
     "",
     "Same as /SARC",
     nullptr,
     true,
     60,
     SwitchAction::tempo,
     {{nullptr, SwitchMatch::prefix}}},
    {"/DEBUG", "",
     "Print the sound file's path and the player's calls; say on standard error which audio "
     "device opened, or why none did, and which sound file could not be decoded",
     nullptr, false, 5, SwitchAction::debug},
    {"/WAV:",
     "",
     "Write the ring into the WAV file named after the colon instead of playing it (/WAV:- for "
     "standard output): 16-bit PCM at the sound file's own rate and channels, every strike at "
     "its exact frame, as long as the live ring; no sound device is opened and no wait is kept",
     nullptr,
     false,
     4,
     SwitchAction::wav_out,
     {{nullptr, SwitchMatch::prefix}}},
    {"/LIST", "",
     "Print every code switch as a line of switch, code and description, separated by tabs, "
     "and end",
     nullptr, false, 1, SwitchAction::list},
    {"/QUIZ", "",
     "Learn the codes by ear: ring a code chosen at random and ask for it, in digits or as a "
     "switch; say which it was, and ring it again on request; a code missed comes round sooner. "
     "Across sessions, from the progress kept, codes missed lately come up to four times as "
     "often and codes always right lately down to a quarter as often, each answer counting "
     "half as much for every week since. Esc ends, with the score and the codes most often "
     "missed",
     nullptr, false, 2, SwitchAction::quiz},
    {"/TAPIN", "",
     "Learn to send: tap a code on the space bar, as on a tapper; after a pause of two seconds "
     "say which code it was and how far each gap was from the tapper's own beat (a bar chart) "
     "and from the expert's rhythm, and ring it back at that rhythm. Esc ends",
     nullptr, false, 3, SwitchAction::tapin},
    {"/SHIFT", "",
     "Work a shift: the computer plays the box in rear and the box in advance, each on its own "
     "bell; answer each on its own tapper key (Z to the rear, M to advance) in the block "
     "regulations' order; H shows what is due next. Esc ends, with the grade: codes right and "
     "wrong, signals out of order or left unanswered, each answer's time and the rhythm",
     nullptr, false, 75, SwitchAction::shift},
    {"/BYEAR", "",
     "With /SHIFT: show a code the computer's boxes ring as ? until you have answered it, to "
     "work by ear",
     nullptr, false, 76, SwitchAction::by_ear},
    {"/TRAINS:",
     "",
     "With /SHIFT: the number of trains the shift works, 1 to 20 (default 2); the third is "
     "wrongly described at first, and the later ones are refused or wrongly described now and "
     "then",
     nullptr,
     false,
     77,
     SwitchAction::trains,
     {{nullptr, SwitchMatch::prefix}}},
    {"/H",
     "",
     "Show the help page (also /? and //H)",
     nullptr,
     false,
     0,
     SwitchAction::help,
     {{nullptr, SwitchMatch::word}, {"/?", SwitchMatch::word}, {"//H", SwitchMatch::prefix_cased}}},
    // A Unix user's first two tries; "/HELP" stays unknown, as it always was.
    {"--help",
     "",
     "Print every switch with what it does, and the exit statuses, and end",
     nullptr,
     false,
     65,
     SwitchAction::usage,
     {{"/-help", SwitchMatch::dashed}, {"/help", SwitchMatch::dashed}}},
    {"--version",
     "",
     "Print the program's name and version, and end",
     nullptr,
     false,
     66,
     SwitchAction::version,
     {{"/-version", SwitchMatch::dashed}}},
    {"/DEVICES", "",
     "List the sound output devices of the audio driver in use, one a line, by the names that "
     "/DEVICE: takes, and end",
     nullptr, false, 67, SwitchAction::devices},
    {"/DEVICE:",
     "",
     "Ring on the sound output device named after the colon: its whole name as /DEVICES lists "
     "it, or a part of it that no other device's name holds, in any letter case. A device that "
     "matches none or several, or does not open, is an error before anything rings",
     nullptr,
     false,
     68,
     SwitchAction::device,
     {{nullptr, SwitchMatch::prefix}}},
    {"/CODES:",
     "",
     "Read the user's own codes from the file named after the colon instead of codes.tsv in "
     "the user's folder: lines of switch, code and description separated by tabs, as /LIST "
     "prints them",
     nullptr,
     false,
     69,
     SwitchAction::codes,
     {{nullptr, SwitchMatch::prefix}}},
    // Linked boxes.
    {"/TO:",
     "",
     "Send the code to the box named after the colon through the MQTT broker and end, once the "
     "broker has it (status 0; 2 when it could not be delivered); given more than once, to each "
     "box",
     nullptr,
     false,
     70,
     SwitchAction::link_to,
     {{nullptr, SwitchMatch::prefix}}},
    {"/BOX:",
     "",
     "This program is the box named after the colon: without a code, ring every code other "
     "boxes send it, at the sender's rhythm, and write a line for each on standard output, "
     "until SIGTERM, SIGINT or SIGHUP; with /TO: and a code, the name the code is sent from",
     nullptr,
     false,
     71,
     SwitchAction::link_box,
     {{nullptr, SwitchMatch::prefix}}},
    {"/BROKER:",
     "",
     "The MQTT broker's address: host, host:port, mqtt://host:port or mqtts://host:port (TLS, "
     "verified); else PEALWIRE_BROKER, else localhost:1883",
     nullptr,
     false,
     72,
     SwitchAction::link_broker,
     {{nullptr, SwitchMatch::prefix}}},
    {"/LAYOUT:",
     "",
     "The layout the boxes belong to, which keeps several layouts apart on one broker "
     "(default: default)",
     nullptr,
     false,
     73,
     SwitchAction::link_layout,
     {{nullptr, SwitchMatch::prefix}}},
    {"/PLAYOUT:",
     "",
     "Milliseconds between a code's first strike arriving and its ringing, which network "
     "jitter up to it cannot move (0 to 2000, default 150)",
     nullptr,
     false,
     74,
     SwitchAction::link_playout,
     {{nullptr, SwitchMatch::prefix}}},
    {"/BELL:",
     "",
     "The line from the box named before the = rings the recording named after it "
     "(/BELL:Cowley=cowley.wav), looked for where the sounds are unless it names a folder; "
     "given more than once, one for each line. "
     "Without it each line of a box rings a line bell of its own, line1.wav to line4.wav, or "
     "the sound that /DING, /TAP or /CLACK chose. A recording not found is an error before "
     "the box starts",
     nullptr,
     false,
     78,
     SwitchAction::link_bell,
     {{nullptr, SwitchMatch::prefix}}},
    {"/LINE:",
     "",
     "The line file named after the colon, which gives the boxes of a line in order, the "
     "running time through each section and the first box's timetable; a box on the line "
     "takes its /TO: lines from it",
     nullptr,
     false,
     79,
     SwitchAction::link_line,
     {{nullptr, SwitchMatch::prefix}}},
    {"/SIGNALMAN", "",
     "With /BOX: and /LINE:, the program works the box on the broker as a signalman would: it "
     "answers every code, accepts and offers trains on, turns its commutators and sends Train "
     "entering section and Train out of section as the line file's running times move the "
     "trains; the first box offers the timetable's. It rings nothing",
     nullptr, false, 80, SwitchAction::link_signalman},
    {"/REGISTER", "",
     "Print the trains of the layout's line as they ran, from the train registers of its boxes "
     "in the state folder, and end: a line for each train's offer, acceptance, entering and "
     "leaving of each section, in time order, with the date, the time, the train's number "
     "along the line, its class and code, the section's two boxes and the event, parted by "
     "tabs under a header, no field holding a space, so that column -t lines them up. With "
     "/LAYOUT: that layout's boxes",
     nullptr, false, 81, SwitchAction::line_register},
    // The code switches: train classes, then the mnemonics.
    {"/0", "2 3", "Class 0 - Light engine", nullptr, true, 12},
    {"/1", "4", "Class 1 - Express passenger", nullptr, true, 13},
    {"/2", "3 1", "Class 2 - Stopping passenger", nullptr, true, 14},
    {"/3", "1 3 1", "Class 3 - Parcels", nullptr, true, 15},
    {"/4", "3 1 1", "Class 4 - Block train", nullptr, true, 16},
    {"/5", "2 2 1", "Class 5 - Empty stock", nullptr, true, 17},
    {"/6", "5", "Class 6 - 60 mph freight", nullptr, true, 18},
    {"/7", "4 1", "Class 7 - 45 mph freight", nullptr, true, 19},
    {"/8", "3 2", "Class 8 - 35 mph freight (partially-fitted)", nullptr, true, 20},
    {"/9", "1 4", "Class 9 - 25 mph Unfitted freight/ballast train", nullptr, true, 22},
    {"/9a", "1 2 2", "Class 9 - Ditto", nullptr, true, 21},
    {"/AHB", "8 4", "AHB Crossing on local control, trains cautioned", nullptr, true, 23},
    {"/APPROACH", "1 2 1", "Train approach (where authorised)", nullptr, true, 25},
    {"/ARRIVED", "2 1 3", "Engine arrived when running round", nullptr, true, 24},
    {"/ASSIST", "2 2", "Train assisting in rear (per locomotive)", nullptr, true, 26},
    {"/ATTEND", "1 2", "Pick up circuit telephone (unofficial)", nullptr, true, 28},
    {"/ATTENDBLOCK", "1 1", "Pick up block circuit phone (official)", nullptr, true, 29},
    {"/ATTENTION", "1", "Call attention", nullptr, true, 27},
    {"/BBISH", "2 4", "Blockiug-back inside home signal", nullptr, true, 33},
    {"/BBOSH", "3 3", "Blocking-back outside home signal", nullptr, true, 31},
    {"/BLOCK", "3 2 5", "Block train, Freightliner", nullptr, true, 30},
    {"/CANCEL", "3 5", "Cancelling signal", nullptr, true, 34},
    {"/CLEAR", "3 3 5", "Train drawn clear of section when running round", nullptr, true, 35},
    {"/CLOSE", "7 5 5", "Closing signalbox where there is no block-switch", nullptr, true, 36},
    {"/CLOSESWITCH", "5 5 7", "Closing signalbox where there is a block-switch", nullptr, true, 37},
    {"/DANGER", "6", "Obstruction danger", nullptr, true, 38},
    {"/DRAWN", "3 2 3", "Train drawn clear of section", nullptr, true, 39},
    {"/DSD", "8 2", "Distant defective signal (remember the regulation typo?)", nullptr, true, 40},
    {"/EBV", "1 1 3", "Engine and break van", nullptr, true, 41},
    {"/EBVR", "2 3 1", "Engine and brakevan assisting in rear",
     "Example. 1 1 3, 2 2, 2 2, 2 3 1 (BV + 4 x Cl20 + BV)", true, 42},
    {"/HSD", "2 8", "Home signal defective", nullptr, true, 43},
    {"/INCORRECT", "5 3", "Train incorrectly described", nullptr, true, 44},
    {"/LAMP", "9", "Train passed without tail lamp (to box in advance)", nullptr, true, 52},
    {"/LAMPREAR", "4 5", "Train passed without tail lamp (to box in rear)", nullptr, true, 53},
    {"/LONGTIME", "6 2", "Train long time in section", nullptr, true, 54},
    {"/OFFICERS", "2 2 3", "Officer's special or train stopping in section", nullptr, true, 45},
    {"/OPEN", "5 5 5", "Opening signalbox", nullptr, true, 46},
    {"/POLICE", "1 1 6", "Police assistance required", nullptr, true, 55},
    {"/ROYAL", "4 4 4", "Royal train", nullptr, true, 56},
    {"/RUNAWAYRD", "4 5 5", "Train running away in right direction", nullptr, true, 57},
    {"/RUNAWAYWD", "2 5 5", "Train running away in wrong direction", nullptr, true, 58},
    {"/SHUNT", "1 5 5", "Shunt train for following train to pass", nullptr, true, 51},
    {"/STAND", "3 3 4", "Train or vehicles at a stand", nullptr, true, 47},
    {"/STOP", "7", "Stop and examine train", nullptr, true, 61},
    {"/TES", "2", "Train entering section", nullptr, true, 48},
    {"/TEST", "16", "Testing telegraph bells", nullptr, true, 62},
    {"/TOS", "2 1", "Train out of section", nullptr, true, 50},
    {"/TROLLEY", "2 1 2", "Trolley on line", nullptr, true, 49},
    {"/WARN", "3 5 5", "Warning arrangement", nullptr, true, 63},
    {"/WITHDRAWN", "2 5", "Train withdrawn when runing round in section", nullptr, true, 64},
    // Code switches that the help page does not list.
    {"/BBISG", "1 4", "The same code as /9", nullptr, false, 32},
};
// The count follows the table by itself when a row is added; it is 82 with the rows above. The
// cast keeps it an int like the row indexes and match ranks it is compared with, so no loop mixes
// signed and unsigned.
constexpr int switch_count = static_cast<int>(sizeof switch_table / sizeof switch_table[0]);

namespace {

// The first row from `from` on that is a code switch (listed: on the help page, or not).
constexpr int first_code_row(int from, bool listed) {
    // The scan works at compile time because the table is constexpr. Finding no such row is no
    // error: the result is then switch_count, one past the last row, which makes the part that
    // would begin there empty.
    int at = from;
    // The bound is tested before the row is read. In a constant expression a read past the table
    // would not compile, so the order of the two tests matters.
    while (at < switch_count && !(switch_table[at].action == SwitchAction::ring &&
                                  switch_table[at].on_help_page == listed)) {
        ++at;
    }
    return at;
}
// This gives 31, the row of "/0": the 31 rows before it all name an action of their own. It is an
// index as well as the number of options, since the options start at row 0.
constexpr int first_listed_code = first_code_row(0, true);
// The search starts at the first listed code, not at row 0, so the unlisted part can't come out in
// front of the listed one. It stops at row 81, "/BBISG", the only code row with on_help_page
// false.
constexpr int first_unlisted_code = first_code_row(first_listed_code, false);

// The table's three parts each hold only their own kind of row.
constexpr bool parts_apart() {
    // The two boundaries above only say where the first row of each kind stands. This walk proves
    // that no row of another kind follows inside a part, which the pointer and count pairs further
    // down depend on: their users get a plain run of rows and no means of telling a stray one.
    for (int at = 0; at < switch_count; ++at) {
        const SwitchInfo& row = switch_table[at];
        // A code row rings and has digits to ring; an option does neither. A row that rings but
        // has an empty code, or has an action of its own and a code as well, is neither kind and
        // fails wherever it stands. The code rows name no action, so they pass only because an
        // unnamed action comes out as ring.
        const bool code = row.action == SwitchAction::ring && row.code[0] != '\0';
        const bool option = row.action != SwitchAction::ring && row.code[0] == '\0';
        // Rows 0 to 30 must be options, and from 31 on each must be a code. An option added below
        // the code switches therefore stops the build here.
        if (at < first_listed_code ? !option : !code) return false;
        // Past the first unlisted code no listed one may follow. A listed code appended after
        // "/BBISG" would be row 82, where on_help_page is true but 82 < 81 is false, so the check
        // fails; it belongs above "/BBISG". Options are not held to this: "/DEBUG" and others are
        // off the help page among those that are on it.
        if (code && row.on_help_page != (at < first_unlisted_code)) return false;
    }
    return true;
}
// A row put in the wrong part is a build error, not a switch that goes missing from a list at run
// time.
static_assert(parts_apart(), "options, then the listed codes, then the unlisted ones");

// Every rank from 0 up is held by one row.
constexpr bool ranks_in_order() {
    // Counting the holders of each rank finds a duplicate and a gap alike. It also rules out a
    // rank below 0 or past the end: with 82 rows and each of the ranks 0 to 81 held exactly once,
    // no row is left over to hold another. The cost, 82 times 82 steps, falls on the compiler
    // alone.
    for (int rank = 0; rank < switch_count; ++rank) {
        int held = 0;
        for (const SwitchInfo& row : switch_table) held += row.match_rank == rank ? 1 : 0;
        if (held != 1) return false;
    }
    return true;
}
// match_order() relies on this: it uses the rank as an index without testing it. A new row can
// take the next free rank, 82, if it may be tried last; to be tried earlier, it needs the ranks
// from its place on moved up by one.
static_assert(ranks_in_order(), "each match rank once, from 0 up");

// Written out instead of calling toupper, whose result depends on the locale and which must not be
// given a negative char. Bytes outside a to z come back unchanged, so accented letters and UTF-8
// match only byte for byte.
char upper(char ch) {
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// Compares at most `n` characters without regard to ASCII letter case.
bool equal_ignoring_case(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // This test also catches the shorter string: its terminating zero differs from the other's
        // character, so the loop ends before it can read past the end of either.
        if (upper(a[i]) != upper(b[i])) return false;
        // The characters are known to be equal here, so a zero means both strings end together.
        // Going on to `n` would read beyond them.
        if (a[i] == '\0') return true;
    }
    return true;
}

// `arg` is the argument as the driver passes it, and `dashed` comes from the driver too; only the
// dashed kind looks at it. The kinds differ in two ways: whether letter case counts, and whether
// text may follow the spelling.
bool spelling_matches(const SwitchSpelling& spelling, const char* text, const char* arg,
                      bool dashed) {
    const size_t length = std::strlen(text);
    switch (spelling.match) {
        case SwitchMatch::dashed:
            // Whole and in exact case, and only when `dashed` is set. With it set "/help" matches
            // but "/HELP" does not; without it neither does.
            return dashed && std::strcmp(arg, text) == 0;
        case SwitchMatch::word:
            // The one extra character is the terminating zero of `text`, which makes this a
            // whole-word match. For "/H" three characters are compared, so "/h" matches, while
            // "/HSD" fails at its S and stays free for the row of that name.
            return equal_ignoring_case(arg, text, length + 1);
        case SwitchMatch::prefix:
            // Whatever follows the spelling is accepted and left to the caller. "/WAV:" compares
            // five characters, so "/wav:out.wav" matches, and so does a bare "/WAV:" with nothing
            // named after the colon. "/SARC" takes "/SARCASTIC" the same way, and "/SARCX" too.
            return equal_ignoring_case(arg, text, length);
        case SwitchMatch::prefix_cased:
            // Case counts here, unlike in the plain prefix: "//H" and "//Help" match, "//h" does
            // not.
            return std::strncmp(arg, text, length) == 0;
    }
    // Reached only by a match value outside the four kinds, which then matches nothing.
    return false;
}

bool row_matches(const SwitchInfo& row, const char* arg, bool dashed) {
    // A row matches if any one of its spellings does. For "/H" the loop tries the name as a word,
    // then "/?", then "//H". A first spelling with text of its own replaces the name: "--help" is
    // never compared with the argument, only "/-help" and "/help" are.
    for (size_t i = 0; i < std::size(row.spellings); ++i) {
        const SwitchSpelling& spelling = row.spellings[i];
        // The first spelling's text is the name unless it says otherwise.
        const char* text = spelling.text != nullptr ? spelling.text : i == 0 ? row.name : nullptr;
        // After the first spelling a null text marks the end of the list, so spellings must be
        // filled in without gaps: one placed after an empty entry would never be tried.
        if (text == nullptr) return false;
        if (spelling_matches(spelling, text, arg, dashed)) return true;
    }
    return false;
}

// The rows in their match rank's order.
std::vector<const SwitchInfo*> match_order() {
    // The null entries are only placeholders. As the ranks are a permutation of the row indexes,
    // the loop below fills each slot once, and match_switch() can dereference them all without a
    // test. The pointers lead into the table itself, which lives as long as the program.
    std::vector<const SwitchInfo*> order(static_cast<size_t>(switch_count), nullptr);
    for (const SwitchInfo& row : switch_table) order[static_cast<size_t>(row.match_rank)] = &row;
    return order;
}

}  // namespace

// The table is published as three runs of pointer and count, all worked out at compile time, so
// they hold their values before any code of the program runs. The options are rows 0 to 30.
const SwitchInfo* const option_switches = switch_table;
const int option_switch_count = first_listed_code;
// Rows 31 to 80, from "/0" to "/WITHDRAWN": 81 - 31 = 50 codes.
const SwitchInfo* const code_switches = switch_table + first_listed_code;
const int code_switch_count = first_unlisted_code - first_listed_code;
// The rest of the table, at present one row. Without unlisted codes this would point one past the
// end with a count of 0, so the count has to be looked at before the pointer is followed.
const SwitchInfo* const unlisted_code_switches = switch_table + first_unlisted_code;
const int unlisted_code_switch_count = switch_count - first_unlisted_code;

// Returns the table's own row, not to be freed, or null when no row knows the argument. It tells
// only which switch was given; a value after a colon is still for the caller to take from `arg`.
const SwitchInfo* match_switch(const char* arg, bool dashed) {
    // Built at the first call and kept, so later calls only walk it.
    static const std::vector<const SwitchInfo*> order = match_order();
    // The first match wins, so the rank decides wherever two rows could take the same argument:
    // the narrower spelling needs the lower rank, or a prefix tried before it would swallow it.
    // The position in the table has no say in this.
    for (const SwitchInfo* row : order) {
        if (row_matches(*row, arg, dashed)) return row;
    }
    return nullptr;
}
