// The help page: its text, how it is shown on a console and into a pipe, the window title,
// and the switches that call it up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/driver.h"
#include "app/help.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fakes.h"

namespace {

// Every line whose wording is fixed, by its 1-based number, letter for letter (the typos
// "Blockiug", "break van" and "runing" included).
struct Line {
    int number;
    const char* text;
} const fixed_lines[] = {
    {2, ""},
    {3, " Emulates the British Railways railway signal bell codes used by BR signalmen"},
    {5, " The standard tap style and speed is set to that of an expert signalman"},
    {6, " Sarcastic tap speed as used by grumpy staff can be selected using /SARCASTIC"},
    {7, " ding.wav is the minimum required WAV file. Should be supplied"},
    {8, ""},
    {9, " Syntax:"},
    {10, ""},
    {11, " PEALWIRE [/switch|pealwire] [/switches]"},
    {12, ""},
    {13, " Examples:"},
    {14, ""},
    {15, " PEALWIRE 7 5 5"},
    {16, " PEALWIRE /2 /ECHO"},
    {17, " PEALWIRE /CLOSE"},
    {18, " PEALWIRE 1 5 5 /TAP"},
    {19, " PEALWIRE 1 3 1 2 /ECHO"},
    {20, " PEALWIRE 2 1 /SARCASTIC"},
    {21, ""},
    {22, " Arg Switches:"},
    {23, ""},
    {24, " /DING         Use bell sound (ding.wav)"},
    {25, " /TAP          Use tapper sound (tap.wav)"},
    {26, " /CLACK        Use clack (lever frame) sound (clack.wav)"},
    {27, " /WAIT         Wait 60 seconds before executing"},
    {28, " /PAUSE        Pause for 5 seconds before ringing a bell code"},
    {29, " /ECHO         Echo the codes being rung-out to the console"},
    {30, " /SARCASTIC    Sarcastic bell intervals. Used by old-timers who use it to"},
    {31, "               show their objection to working \"straight-up\""},
    {32, " /SLOW         Same as /SARC"},
    {33, ""},
    {34, " Standard Bell Codes"},
    {35, " -------------------"},
    {36, " /0              2 3  Class 0 - Light engine"},
    {37, " /1                4  Class 1 - Express passenger"},
    {38, " /2              3 1  Class 2 - Stopping passenger"},
    {39, " /3            1 3 1  Class 3 - Parcels"},
    {40, " /4            3 1 1  Class 4 - Block train"},
    {41, " /5            2 2 1  Class 5 - Empty stock"},
    {42, " /6                5  Class 6 - 60 mph freight"},
    {43, " /7              4 1  Class 7 - 45 mph freight"},
    {44, " /8              3 2  Class 8 - 35 mph freight (partially-fitted)"},
    {45, " /9              1 4  Class 9 - 25 mph Unfitted freight/ballast train"},
    {46, " /9a           1 2 2  Class 9 - Ditto"},
    {47, ""},
    {48, " Mnemonics:"},
    {49, " ----------"},
    {50, " /AHB            8 4  AHB Crossing on local control, trains cautioned"},
    {51, " /APPROACH     1 2 1  Train approach (where authorised)"},
    {52, " /ARRIVED      2 1 3  Engine arrived when running round"},
    {53, " /ASSIST         2 2  Train assisting in rear (per locomotive)"},
    {54, " /ATTEND         1 2  Pick up circuit telephone (unofficial)"},
    {55, " /ATTENDBLOCK    1 1  Pick up block circuit phone (official)"},
    {56, " /ATTENTION        1  Call attention"},
    {57, " /BBISH          2 4  Blockiug-back inside home signal"},
    {58, " /BBOSH          3 3  Blocking-back outside home signal"},
    {59, " /BLOCK        3 2 5  Block train, Freightliner"},
    {60, " /CANCEL         3 5  Cancelling signal"},
    {61, " /CLEAR        3 3 5  Train drawn clear of section when running round"},
    {62, " /CLOSE        7 5 5  Closing signalbox where there is no block-switch"},
    {63, " /CLOSESWITCH  5 5 7  Closing signalbox where there is a block-switch"},
    {64, " /DANGER           6  Obstruction danger"},
    {65, " /DRAWN        3 2 3  Train drawn clear of section"},
    {66, " /DSD            8 2  Distant defective signal (remember the regulation typo?)"},
    {67, " /EBV          1 1 3  Engine and break van"},
    {68, " /EBVR         2 3 1  Engine and brakevan assisting in rear"},
    {69, "                     Example. 1 1 3, 2 2, 2 2, 2 3 1 (BV + 4 x Cl20 + BV)"},
    {70, " /HSD            2 8  Home signal defective"},
    {71, " /INCORRECT      5 3  Train incorrectly described"},
    {72, " /LAMP             9  Train passed without tail lamp (to box in advance)"},
    {73, " /LAMPREAR       4 5  Train passed without tail lamp (to box in rear)"},
    {74, " /LONGTIME       6 2  Train long time in section"},
    {75, " /OFFICERS     2 2 3  Officer's special or train stopping in section"},
    {76, " /OPEN         5 5 5  Opening signalbox"},
    {77, " /POLICE       1 1 6  Police assistance required"},
    {78, " /ROYAL        4 4 4  Royal train"},
    {79, " /RUNAWAYRD    4 5 5  Train running away in right direction"},
    {80, " /RUNAWAYWD    2 5 5  Train running away in wrong direction"},
    {81, " /SHUNT        1 5 5  Shunt train for following train to pass"},
    {82, " /STAND        3 3 4  Train or vehicles at a stand"},
    {83, " /STOP             7  Stop and examine train"},
    {84, " /TES              2  Train entering section"},
    {85, " /TEST            16  Testing telegraph bells"},
    {86, " /TOS            2 1  Train out of section"},
    {87, " /TROLLEY      2 1 2  Trolley on line"},
    {88, " /WARN         3 5 5  Warning arrangement"},
    {89, " /WITHDRAWN      2 5  Train withdrawn when runing round in section"},
    {90, ""},
    {92, ""},
};

TEST(HelpPage, HasTheFixedLinesLetterForLetter) {
    // This stops the test before a shorter page could be indexed past its end. It also catches an
    // added line, which the rows alone might miss.
    ASSERT_EQ(help_line_count, 92);
    for (const Line& line : fixed_lines) {
        // Numbers start at 1 and the array at 0, so the row numbered 2 is compared with
        // help_lines[1]. The comparison is of characters, not of pointers.
        EXPECT_STREQ(help_lines[line.number - 1], line.text) << "line " << line.number;
    }
}

TEST(HelpPage, TheFreelyWordedLinesKeepTheirForm) {
    const std::string title = help_lines[0];
    // A search backwards from position 0 can match only at the start, so this is a prefix test.
    // Eleven spaces and the name with its space make 20 characters, so the next check asks for at
    // least one more after them.
    EXPECT_EQ(title.rfind(std::string(11, ' ') + "PEALWIRE ", 0), 0u) << title;
    EXPECT_GT(title.size(), 20u) << "a version and attribution follow the name";
    EXPECT_LE(title.size(), 79u) << "fits the title bar";

    const std::string port = help_lines[3];
    // On an empty string this reads the terminating zero, so an empty line fails the check instead
    // of reading out of bounds.
    EXPECT_EQ(port[0], ' ');
    EXPECT_NE(port.find("port"), std::string::npos) << port;

    const std::string notice = help_lines[90];
    // The small square is the single byte FE, so the prefix is three characters long. The length
    // check below then needs at least eight more after it.
    EXPECT_EQ(notice.substr(0, 3), " \xFE ") << "a space, the small square, a space";
    EXPECT_GT(notice.size(), 10u);

    for (int i = 0; i < help_line_count; ++i) {
        // The longest line allowed is 79 characters, which leaves the last column of an 80-column
        // row free.
        EXPECT_LT(std::string(help_lines[i]).size(), 80u) << "line " << i + 1 << " fits a row";
    }
}

class ShowHelp : public ::testing::Test {
  protected:
    // The fakes keep their state outside the fixture, so keys, output and titles from one test
    // would otherwise reach the next.
    void SetUp() override {
        fake::reset();
        fake_keyboard::reset();
        fake_console::reset(80, 25);
    }

    // Runs show_help and returns the status it ends the process with.
    static int status_of_show_help() {
        // The end of the process arrives here as a thrown fake::Exit, which keeps the test program
        // running and carries the status. A plain return is recorded as a failure, and its -1 also
        // fails the callers' check for 0.
        try {
            show_help();
        } catch (const fake::Exit& e) {
            return e.status;
        }
        ADD_FAILURE() << "show_help returned";
        return -1;
    }
};

TEST_F(ShowHelp, OnAConsoleItPagesUntilEscThenSetsTheTitleAndEnds) {
    std::string first_screen;
    // Only the first press stores the screen, so what is kept is the page as it stood before any
    // key had an effect. The callback refers to a local string and must not run after this test.
    fake_keyboard::on_press([&] {
        if (first_screen.empty()) first_screen = fake_console::screen();
    });
    // The keys are queued beforehand because show_help does not come back between pages.
    fake_keyboard::press(fake_keyboard::page_down());
    fake_keyboard::press(fake_keyboard::esc);
    EXPECT_EQ(status_of_show_help(), 0);
    EXPECT_EQ(first_screen.substr(0, first_screen.find('\n')), help_lines[0]);
    EXPECT_NE(first_screen.find(" Arg Switches:\n"), std::string::npos);
    // Comparing the whole list also proves that the title was set exactly once.
    EXPECT_EQ(fake_console::titles(), std::vector<std::string>{"PEALWIRE"});
    // Nothing left over means that Page Down did not end the help and that Esc was read too. The
    // check after it proves that the keyboard was taken out of raw mode before the exit.
    EXPECT_EQ(fake_keyboard::left(), 0);
    EXPECT_FALSE(fake_keyboard::raw());
}

TEST_F(ShowHelp, WithoutAKeyboardItStillEnds) {
    // With no key to come, a page that insisted on waiting for one would never finish.
    fake_keyboard::make_unreadable();
    EXPECT_EQ(status_of_show_help(), 0);
    EXPECT_EQ(fake_console::titles(), std::vector<std::string>{"PEALWIRE"});
}

TEST_F(ShowHelp, IntoAPipeItWritesThePlainTextOnce) {
    // This replaces the console made in SetUp; the last argument turns standard output into a
    // pipe.
    fake_console::reset(80, 25, false);
    EXPECT_EQ(status_of_show_help(), 0);
    std::string expected;
    // The last line is expected to end in a carriage return and line feed too. The whole output is
    // compared, so one extra byte would fail.
    for (int i = 0; i < help_line_count; ++i) expected += std::string(help_lines[i]) + "\r\n";
    EXPECT_EQ(fake_console::piped_output(), expected) << "no colours, no prompts";
    EXPECT_TRUE(fake_console::titles().empty());
    EXPECT_EQ(fake_keyboard::codes_read().size(), 0u) << "no key is waited for";
}

// The command line: which arguments call up the help page. Standard output is a pipe, so the
// help page shows as its plain text.
TEST_F(ShowHelp, TheHelpSwitches) {
    // The arguments leave out the program name. Order matters: "/?" followed by six numbers shows
    // the help, while six numbers followed by "/?" is refused for their count first.
    struct Case {
        std::vector<std::string> args;
        bool helps;
    } cases[] = {
        {{}, true},
        {{"/?"}, true},
        {{"/h"}, true},
        {{"/H"}, true},
        {{"//HELP"}, true},
        {{"//H"}, true},
        {{"-?"}, true},  // "-" is read as "/"
        {{"-h"}, true},
        {{"2", "/?"}, true},
        {{"/?", "1", "2", "3", "4", "5", "6"}, true},  // nothing after it is looked at
        {{"//h"}, false},                              // the double-slash form keeps its case
        {{"/HELP"}, false},                            // "/H" must be the whole argument
        {{"--HELP"}, false},
        {{"/?x"}, false},
        {{"?"}, false},
        {{"1", "2", "3", "4", "5", "6", "/?"}, false},  // too many parameters comes first
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        // SetUp runs once for the whole test, not once for each row, so output left by one row
        // would make the next seem to have helped.
        fake::reset();
        fake_console::reset(80, 25, false);
        std::vector<std::string> args = c.args;
        // The name must go in before the pointers are taken, because an insertion can move the
        // strings and leave earlier pointers dangling.
        args.insert(args.begin(), "pealwire");
        std::vector<char*> argv;
        // The pointers lead into the copy in args, which is writable and must outlive the call.
        for (std::string& a : args) argv.push_back(&a[0]);
        // As in a real main, a null follows the last argument and is not counted: "2" and "/?"
        // give a count of 3 and four pointers.
        argv.push_back(nullptr);

        int status = -1;
        ::testing::internal::CaptureStdout();
        try {
            // The status can come from a plain return or from the faked exit, and both paths end
            // in the same variable.
            status = pealwire_main(static_cast<int>(args.size()), argv.data());
        } catch (const fake::Exit& e) {
            status = e.status;
        }
        ::testing::internal::GetCapturedStdout();

        // The help text is looked for in the fake console's pipe. What reached the real standard
        // output was captured only to be dropped.
        const bool helped = !fake_console::piped_output().empty();
        EXPECT_EQ(helped, c.helps);
        if (c.helps) {
            EXPECT_EQ(status, 0);
            // This matters for "2" followed by "/?", where a code that could be rung stands before
            // the switch.
            EXPECT_TRUE(fake::strikes().empty()) << "nothing is rung";
        } else {
            EXPECT_NE(status, 0) << "the run went on to the sound file check";
        }
    }
}

}  // namespace
