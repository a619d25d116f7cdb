// The help page: the program's own documentation, its window title, and the way out.
#include "app/help.h"

#include "console/console.h"
#include "util/process.h"
#include "util/text.h"

// The spelling of the codes' descriptions is the signalmen's own, typos included.
const char* const help_lines[] = {
    "           PEALWIRE 1.0.0 - block bell codes, by the PEALWIRE developers",
    "",
    " Emulates the British Railways railway signal bell codes used by BR signalmen",
    " It is a native console port of an earlier Windows bell code application",
    " The standard tap style and speed is set to that of an expert signalman",
    " Sarcastic tap speed as used by grumpy staff can be selected using /SARCASTIC",
    " ding.wav is the minimum required WAV file. Should be supplied",
    "",
    " Syntax:",
    "",
    " PEALWIRE [/switch|pealwire] [/switches]",
    "",
    " Examples:",
    "",
    " PEALWIRE 7 5 5",
    " PEALWIRE /2 /ECHO",
    " PEALWIRE /CLOSE",
    " PEALWIRE 1 5 5 /TAP",
    " PEALWIRE 1 3 1 2 /ECHO",
    " PEALWIRE 2 1 /SARCASTIC",
    "",
    " Arg Switches:",
    "",
    " /DING         Use bell sound (ding.wav)",
    " /TAP          Use tapper sound (tap.wav)",
    " /CLACK        Use clack (lever frame) sound (clack.wav)",
    " /WAIT         Wait 60 seconds before executing",
    " /PAUSE        Pause for 5 seconds before ringing a bell code",
    " /ECHO         Echo the codes being rung-out to the console",
    " /SARCASTIC    Sarcastic bell intervals. Used by old-timers who use it to",
    "               show their objection to working \"straight-up\"",
    " /SLOW         Same as /SARC",
    "",
    " Standard Bell Codes",
    " -------------------",
    " /0              2 3  Class 0 - Light engine",
    " /1                4  Class 1 - Express passenger",
    " /2              3 1  Class 2 - Stopping passenger",
    " /3            1 3 1  Class 3 - Parcels",
    " /4            3 1 1  Class 4 - Block train",
    " /5            2 2 1  Class 5 - Empty stock",
    " /6                5  Class 6 - 60 mph freight",
    " /7              4 1  Class 7 - 45 mph freight",
    " /8              3 2  Class 8 - 35 mph freight (partially-fitted)",
    " /9              1 4  Class 9 - 25 mph Unfitted freight/ballast train",
    " /9a           1 2 2  Class 9 - Ditto",
    "",
    " Mnemonics:",
    " ----------",
    " /AHB            8 4  AHB Crossing on local control, trains cautioned",
    " /APPROACH     1 2 1  Train approach (where authorised)",
    " /ARRIVED      2 1 3  Engine arrived when running round",
    " /ASSIST         2 2  Train assisting in rear (per locomotive)",
    " /ATTEND         1 2  Pick up circuit telephone (unofficial)",
    " /ATTENDBLOCK    1 1  Pick up block circuit phone (official)",
    " /ATTENTION        1  Call attention",
    " /BBISH          2 4  Blockiug-back inside home signal",
    " /BBOSH          3 3  Blocking-back outside home signal",
    " /BLOCK        3 2 5  Block train, Freightliner",
    " /CANCEL         3 5  Cancelling signal",
    " /CLEAR        3 3 5  Train drawn clear of section when running round",
    " /CLOSE        7 5 5  Closing signalbox where there is no block-switch",
    " /CLOSESWITCH  5 5 7  Closing signalbox where there is a block-switch",
    " /DANGER           6  Obstruction danger",
    " /DRAWN        3 2 3  Train drawn clear of section",
    " /DSD            8 2  Distant defective signal (remember the regulation typo?)",
    " /EBV          1 1 3  Engine and break van",
    " /EBVR         2 3 1  Engine and brakevan assisting in rear",
    "                     Example. 1 1 3, 2 2, 2 2, 2 3 1 (BV + 4 x Cl20 + BV)",
    " /HSD            2 8  Home signal defective",
    " /INCORRECT      5 3  Train incorrectly described",
    " /LAMP             9  Train passed without tail lamp (to box in advance)",
    " /LAMPREAR       4 5  Train passed without tail lamp (to box in rear)",
    " /LONGTIME       6 2  Train long time in section",
    " /OFFICERS     2 2 3  Officer's special or train stopping in section",
    " /OPEN         5 5 5  Opening signalbox",
    " /POLICE       1 1 6  Police assistance required",
    " /ROYAL        4 4 4  Royal train",
    " /RUNAWAYRD    4 5 5  Train running away in right direction",
    " /RUNAWAYWD    2 5 5  Train running away in wrong direction",
    " /SHUNT        1 5 5  Shunt train for following train to pass",
    " /STAND        3 3 4  Train or vehicles at a stand",
    " /STOP             7  Stop and examine train",
    " /TES              2  Train entering section",
    " /TEST            16  Testing telegraph bells",
    " /TOS            2 1  Train out of section",
    " /TROLLEY      2 1 2  Trolley on line",
    " /WARN         3 5 5  Warning arrangement",
    " /WITHDRAWN      2 5  Train withdrawn when runing round in section",
    "",
    // 0xFE is the small filled square of the console code page.
    " \xFE Free to copy and to pass on; it comes with no warranty of any kind",
    "",
};

const int help_line_count = static_cast<int>(sizeof help_lines / sizeof help_lines[0]);
static_assert(sizeof help_lines / sizeof help_lines[0] == 92, "the help page has 92 lines");

namespace {
constexpr int title_limit = 256;
constexpr std::uint16_t title_bar_attr = 0x90;
}  // namespace

void set_console_title() {
    char title[title_limit + 1] = {};
    copy_bounded(title, "PEALWIRE", title_limit);
    set_window_title(title);
}

void show_help() {
    // Into a file or a pipe the text goes once, plain, so that it can be searched or saved.
    if (!stdout_is_console()) {
        for (int i = 0; i < help_line_count; ++i) stdout_printf("%s\n", help_lines[i]);
        stdout_flush();
        end_process(0);
    }
    page_lines(help_lines, help_line_count, title_bar_attr);
    set_console_title();
    end_process(0);
}
