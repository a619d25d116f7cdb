// The switches as a user sees them, in the help page's order and wording.
#include "bells/switches.h"

#include <cstdio>

// The spelling of the descriptions is the help page's, typos included.
const SwitchInfo option_switches[] = {
    {"/DING", "", "Use bell sound (ding.wav)", nullptr, true},
    {"/TAP", "", "Use tapper sound (tap.wav)", nullptr, true},
    {"/CLACK", "", "Use clack (lever frame) sound (clack.wav)", nullptr, true},
    {"/WAIT", "", "Wait 60 seconds before executing", nullptr, true},
    {"/PAUSE", "", "Pause for 5 seconds before ringing a bell code", nullptr, true},
    {"/ECHO", "", "Echo the codes being rung-out to the console", nullptr, true},
    {"/SARCASTIC", "", "Sarcastic bell intervals. Used by old-timers who use it to",
     "show their objection to working \"straight-up\"", true},
    {"/SLOW", "", "Same as /SARC", nullptr, true},
    {"/DEBUG", "",
     "Print the sound file's path and the player's calls; say on standard error which audio "
     "device opened, or why none did, and which sound file could not be decoded",
     nullptr, false},
    {"/WAV:", "",
     "Write the ring into the WAV file named after the colon instead of playing it (/WAV:- for "
     "standard output): 16-bit PCM at the sound file's own rate and channels, every strike at "
     "its exact frame, as long as the live ring; no sound device is opened and no wait is kept",
     nullptr, false},
    {"/LIST", "",
     "Print every code switch as a line of switch, code and description, separated by tabs, "
     "and end",
     nullptr, false},
    {"/QUIZ", "",
     "Learn the codes by ear: ring a code chosen at random and ask for it, in digits or as a "
     "switch; say which it was, and ring it again on request; a code missed comes round sooner. "
     "Esc ends, with the score and the codes most often missed",
     nullptr, false},
    {"/TAPIN", "",
     "Learn to send: tap a code on the space bar, as on a tapper; after a pause of two seconds "
     "say which code it was and how far each gap was from the expert's rhythm, with a bar "
     "chart, and ring it back at that rhythm. Esc ends",
     nullptr, false},
    {"/H", "", "Show the help page (also /? and //H)", nullptr, false},
};
const int option_switch_count =
    static_cast<int>(sizeof option_switches / sizeof option_switches[0]);

const SwitchInfo code_switches[] = {
    {"/0", "2 3", "Class 0 - Light engine", nullptr, true},
    {"/1", "4", "Class 1 - Express passenger", nullptr, true},
    {"/2", "3 1", "Class 2 - Stopping passenger", nullptr, true},
    {"/3", "1 3 1", "Class 3 - Parcels", nullptr, true},
    {"/4", "3 1 1", "Class 4 - Block train", nullptr, true},
    {"/5", "2 2 1", "Class 5 - Empty stock", nullptr, true},
    {"/6", "5", "Class 6 - 60 mph freight", nullptr, true},
    {"/7", "4 1", "Class 7 - 45 mph freight", nullptr, true},
    {"/8", "3 2", "Class 8 - 35 mph freight (partially-fitted)", nullptr, true},
    {"/9", "1 4", "Class 9 - 25 mph Unfitted freight/ballast train", nullptr, true},
    {"/9a", "1 2 2", "Class 9 - Ditto", nullptr, true},
    {"/AHB", "8 4", "AHB Crossing on local control, trains cautioned", nullptr, true},
    {"/APPROACH", "1 2 1", "Train approach (where authorised)", nullptr, true},
    {"/ARRIVED", "2 1 3", "Engine arrived when running round", nullptr, true},
    {"/ASSIST", "2 2", "Train assisting in rear (per locomotive)", nullptr, true},
    {"/ATTEND", "1 2", "Pick up circuit telephone (unofficial)", nullptr, true},
    {"/ATTENDBLOCK", "1 1", "Pick up block circuit phone (official)", nullptr, true},
    {"/ATTENTION", "1", "Call attention", nullptr, true},
    {"/BBISH", "2 4", "Blockiug-back inside home signal", nullptr, true},
    {"/BBOSH", "3 3", "Blocking-back outside home signal", nullptr, true},
    {"/BLOCK", "3 2 5", "Block train, Freightliner", nullptr, true},
    {"/CANCEL", "3 5", "Cancelling signal", nullptr, true},
    {"/CLEAR", "3 3 5", "Train drawn clear of section when running round", nullptr, true},
    {"/CLOSE", "7 5 5", "Closing signalbox where there is no block-switch", nullptr, true},
    {"/CLOSESWITCH", "5 5 7", "Closing signalbox where there is a block-switch", nullptr, true},
    {"/DANGER", "6", "Obstruction danger", nullptr, true},
    {"/DRAWN", "3 2 3", "Train drawn clear of section", nullptr, true},
    {"/DSD", "8 2", "Distant defective signal (remember the regulation typo?)", nullptr, true},
    {"/EBV", "1 1 3", "Engine and break van", nullptr, true},
    {"/EBVR", "2 3 1", "Engine and brakevan assisting in rear",
     "Example. 1 1 3, 2 2, 2 2, 2 3 1 (BV + 4 x Cl20 + BV)", true},
    {"/HSD", "2 8", "Home signal defective", nullptr, true},
    {"/INCORRECT", "5 3", "Train incorrectly described", nullptr, true},
    {"/LAMP", "9", "Train passed without tail lamp (to box in advance)", nullptr, true},
    {"/LAMPREAR", "4 5", "Train passed without tail lamp (to box in rear)", nullptr, true},
    {"/LONGTIME", "6 2", "Train long time in section", nullptr, true},
    {"/OFFICERS", "2 2 3", "Officer's special or train stopping in section", nullptr, true},
    {"/OPEN", "5 5 5", "Opening signalbox", nullptr, true},
    {"/POLICE", "1 1 6", "Police assistance required", nullptr, true},
    {"/ROYAL", "4 4 4", "Royal train", nullptr, true},
    {"/RUNAWAYRD", "4 5 5", "Train running away in right direction", nullptr, true},
    {"/RUNAWAYWD", "2 5 5", "Train running away in wrong direction", nullptr, true},
    {"/SHUNT", "1 5 5", "Shunt train for following train to pass", nullptr, true},
    {"/STAND", "3 3 4", "Train or vehicles at a stand", nullptr, true},
    {"/STOP", "7", "Stop and examine train", nullptr, true},
    {"/TES", "2", "Train entering section", nullptr, true},
    {"/TEST", "16", "Testing telegraph bells", nullptr, true},
    {"/TOS", "2 1", "Train out of section", nullptr, true},
    {"/TROLLEY", "2 1 2", "Trolley on line", nullptr, true},
    {"/WARN", "3 5 5", "Warning arrangement", nullptr, true},
    {"/WITHDRAWN", "2 5", "Train withdrawn when runing round in section", nullptr, true},
};
const int code_switch_count = static_cast<int>(sizeof code_switches / sizeof code_switches[0]);

const SwitchInfo unlisted_code_switches[] = {
    {"/BBISG", "1 4", "The same code as /9", nullptr, false},
};
const int unlisted_code_switch_count =
    static_cast<int>(sizeof unlisted_code_switches / sizeof unlisted_code_switches[0]);

bool print_code_list() {
    for (const SwitchInfo& row : code_switches) {
        std::printf("%s\t%s\t%s\n", row.name, row.code, row.description);
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}
