// The shift over the fake console, scripted keys and virtual time: a trainee who reads the hint
// off the screen and taps each code on its line's key at the expert's rhythm works a whole
// shift; the screens on the way, the bells rung and the grade are checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "app/driver.h"
#include "console/console.h"
#include "learn/block_exchange.h"
#include "learn/progress.h"
#include "learn/shift_screen.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fakes.h"
#include "tests/fakes/screen_fixture.h"

namespace {

namespace keys = fake_keyboard;

constexpr const char* rear_bell = "/sounds/ding.wav";
constexpr const char* advance_bell = "/sounds/Ding.WAV";
constexpr long long ms = 1000;

bool has(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
}

// Taps `code` on `key` from `at_us` at the expert's rhythm; the time of the last tap.
long long tap(long long at_us, const std::string& code, int key) {
    long long t = at_us;
    bool first = true;
    size_t at = 0;
    while (at < code.size()) {
        size_t end = code.find(' ', at);
        if (end == std::string::npos) end = code.size();
        const int count = std::stoi(code.substr(at, end - at));
        for (int i = 0; i < count; ++i) {
            if (!first) t += (i == 0 ? 635 : 260) * ms;
            keys::press_at(t, key);
            first = false;
        }
        at = end + 1;
    }
    return t;
}

// What the hint row says to send, or "".
std::string hint_code(int row) {
    const std::string text = fake_console::row_trimmed(row);
    const size_t send = text.find("send ");
    if (send == std::string::npos) return "";
    const size_t end = text.find("  (", send);
    return text.substr(send + 5, end - send - 5);
}

// The key the hint row says to turn the instrument with, or 0.
int hint_turn(int row) {
    const std::string text = fake_console::row_trimmed(row);
    const size_t turn = text.find("turn ");
    return turn == std::string::npos ? 0 : text[turn + 5];
}

// A trainee who asks for the hint once, then does whatever it says (a code tapped, an
// instrument turned) a second after seeing it, and otherwise looks again every second; but
// never turns the instrument with `never_turns`, when told. Every screen it saw is kept.
struct Trainee {
    std::vector<std::string> screens;
    int looks = 0;
    bool asked = false;
    int never_turns = 0;

    void look() {
        const long long now = fake::now_us();
        screens.push_back(fake_console::screen());
        if (++looks > 2000) return;  // the keyboard goes: the shift ends
        if (!asked) {
            asked = true;
            keys::press_at(now + 100 * ms, 'h');
            return;
        }
        for (int row : {5, 6}) {
            const int key = hint_turn(row);
            if (key == 0 || key == never_turns) continue;
            keys::press_at(now + 1000 * ms, key);
            keys::press_at(now + 1500 * ms, 'x');
            return;
        }
        const std::string rear = hint_code(5);
        const std::string advance = hint_code(6);
        if (rear.empty() && advance.empty()) {
            keys::press_at(now + 1000 * ms, 'x');  // no key of the shift: just looking
            return;
        }
        const bool to_rear = !rear.empty();
        const long long last = tap(now + 1000 * ms, to_rear ? rear : advance, to_rear ? 'z' : 'M');
        // Looks again once the pause has sent the code.
        keys::press_at(last + 2500 * ms, 'x');
    }
};

class Shift : public ScreenTest {};

TEST_F(Shift, AWholeShiftOfTwoTrains) {
    Trainee trainee;
    keys::on_script_end([&trainee] { trainee.look(); });
    EXPECT_EQ(run_shift(fake::device(), normal_tempo, rear_bell, advance_bell, 0, 4), 0);
    EXPECT_FALSE(keys::raw());

    // The screen as the shift went.
    auto seen = [&trainee](const std::string& text) {
        for (const std::string& screen : trainee.screens) {
            if (has(screen, text)) return true;
        }
        return false;
    };
    ASSERT_FALSE(trainee.screens.empty());
    const std::string& first = trainee.screens[0];
    EXPECT_TRUE(has(first, " Z taps to the box in rear   M taps to the box in advance   H hint"))
        << first;
    // Each line's two instruments, at rest; then as the trainee and the box in advance work them.
    EXPECT_TRUE(has(first,
                    "\n Rear    yours QWE [LC | TOL] Line blocked    "
                    "repeater [LC | TOL] Line blocked\n"
                    " Advance yours IOP [LC | TOL] Line blocked    "
                    "repeater [LC | TOL] Line blocked\n"))
        << first;
    EXPECT_TRUE(seen("\n Rear    yours QWE [LC \\ TOL] Line clear")) << trainee.screens.back();
    EXPECT_TRUE(seen("\n Rear    yours QWE [LC / TOL] Train on line"));
    EXPECT_TRUE(seen("repeater [LC \\ TOL] Line clear\n"));
    EXPECT_TRUE(seen("repeater [LC / TOL] Train on line\n"));
    EXPECT_TRUE(seen(" Hint, to rear:    turn Q, send 1 2 2  (line clear)\n"));
    EXPECT_TRUE(seen(" Hint, to rear:    turn E, send 2  (train entering section acknowledged)\n"));
    EXPECT_TRUE(seen(" Hint, to rear:    turn W: your instrument to Line blocked\n"));
    EXPECT_TRUE(seen("you turn      rear   Line clear\n"));
    EXPECT_TRUE(seen("advance       turns  Train on line\n"));
    EXPECT_TRUE(seen(" Hint, to rear:    send 1  (attending)"));
    EXPECT_TRUE(seen("from rear     1      Call attention\n"));
    EXPECT_TRUE(seen("to rear       1      attending (Call attention)\n"));
    EXPECT_TRUE(seen("to advance    2      Train entering section\n"));
    EXPECT_TRUE(seen("from advance  2 1    Train out of section\n"));
    EXPECT_TRUE(seen("train         "));
    EXPECT_TRUE(seen("train passed complete with tail lamp"));
    // The second train is refused at first.
    EXPECT_TRUE(seen("! line not clear at the box in advance, no answer: offer again from "));
    EXPECT_TRUE(seen(" Hint, to advance: 1 from "));
    EXPECT_TRUE(seen("! the box in advance can take the train now: offer it again"));

    // The grade.
    const std::string end = fake_console::screen();
    EXPECT_TRUE(has(end, "Shift over: every train has passed.\n")) << end;
    // Twenty codes for the two trains, and the first offer of the second train (call attention
    // and its class), which the box in advance refused: the hint then said to wait.
    EXPECT_TRUE(has(end, "Codes right 22, wrong 0. Hints asked 1.\n")) << end;
    EXPECT_TRUE(has(end, "Nothing out of order, nothing left unanswered.\n")) << end;
    EXPECT_TRUE(has(end, "The block regulations noted nothing.\n")) << end;
    // Each instrument turned three times a train: the trainee's by the hint, the box in
    // advance's as it worked.
    EXPECT_TRUE(
        has(end,
            "Train register: 22 codes sent, 21 received; the commutator turned 6 times, the\n"
            "  repeater moved 6 times.\nNotes: none.\n"))
        << end;
    EXPECT_TRUE(has(end, "Answer times, from when each code was due to when it was sent (s):\n"))
        << end;
    EXPECT_TRUE(has(end, "  R 1 "));
    EXPECT_TRUE(has(end, "gaps 0 ms off the expert's on average; the worst\n  +0 ms")) << end;
    EXPECT_TRUE(has(end, "Your beat: 260 ms.")) << end;

    // Each box rang on its own bell: 1, the class code, 2, 1, 2 1 acknowledged... from each.
    int rear_strikes = 0, advance_strikes = 0;
    for (const fake::Strike& strike : fake::strikes()) {
        if (strike.path == rear_bell) ++rear_strikes;
        if (strike.path == advance_bell) ++advance_strikes;
    }
    EXPECT_EQ(rear_strikes + advance_strikes, static_cast<int>(fake::strikes().size()));
    EXPECT_GE(rear_strikes, 2 * (1 + 1 + 2 + 1 + 3));
    EXPECT_GE(advance_strikes, 2 * (1 + 1 + 2 + 1 + 3));
}

// The whole shift with the instruments worked wrongly, graded by what the regulations note
// (yours, or noted at the far end), and each booked in the train register with its note.
TEST_F(Shift, TheInstrumentsWorkedWronglyAreGradedAndBooked) {
    const struct {
        int never_turns;
        const char* noted;   // the grade's heading of the notes
        const char* rule;    // as the grade lists each note
        const char* booked;  // a register line's last fields
    } cases[] = {
        // Line clear left on after train entering section, for each train.
        {'E', "The block regulations noted 2 of yours, 0 at the far end:\n",
         "yours, rear   instrument left at line clear\n",
         "\tnote\t-\t-\tThe instrument was left at Line clear after train entering section "
         "from Box in rear.\n"},
        // Train on line left on after train out of section, for each train, and the next
        // train's Line clear given while the instrument still shows the section occupied.
        {'W', "The block regulations noted 3 of yours, 0 at the far end:\n",
         "yours, rear   instrument left at train on line\n",
         "\tBox in rear\tsent\tcommutator\tLine clear\tLine clear given to Box in rear while "
         "the section was occupied.\n"},
    };
    for (const auto& c : cases) {
        reset_screen_fakes();
        Trainee trainee;
        trainee.never_turns = c.never_turns;
        keys::on_script_end([&trainee] { trainee.look(); });
        EXPECT_EQ(run_shift(fake::device(), normal_tempo, rear_bell, advance_bell, 0, 4), 0);
        keys::reset();
        const std::string end = fake_console::screen();
        EXPECT_TRUE(has(end, "Shift over: every train has passed.\n")) << end;
        EXPECT_TRUE(has(end, "Codes right 22, wrong 0.")) << end;
        EXPECT_TRUE(has(end, c.noted)) << static_cast<char>(c.never_turns) << "\n" << end;
        EXPECT_TRUE(has(end, c.rule)) << static_cast<char>(c.never_turns) << "\n" << end;
        std::FILE* file = std::fopen((fake::state_folder() + "/register.shift.tsv").c_str(), "r");
        ASSERT_NE(file, nullptr);
        std::string text;
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            text.append(chunk, got);
        std::fclose(file);
        EXPECT_EQ(text.compare(0, 6, "time\tl"), 0) << text;
        EXPECT_TRUE(has(text, c.booked)) << static_cast<char>(c.never_turns) << "\n" << text;
        EXPECT_TRUE(has(text, "\tBox in advance\treceived\trepeater\tLine clear\t-\n")) << text;
        EXPECT_TRUE(has(text, "\tBox in rear\tsent\t2 1\tTrain out of section\t-\n")) << text;
    }
}

TEST_F(Shift, EscEndsWithTheGradeSoFar) {
    keys::press_at(20000 * ms, keys::esc);
    EXPECT_EQ(run_shift(fake::device(), normal_tempo, rear_bell, advance_bell, 0, 3), 0);
    const std::string end = fake_console::screen();
    EXPECT_TRUE(has(end, "Shift ended: 0 of 2 trains passed your box.\n")) << end;
    EXPECT_TRUE(has(end, "Codes right 0, wrong 0. Hints asked 0.\n")) << end;
    // Call attention, unanswered, was rung again.
    EXPECT_TRUE(has(end, "   0:19  from box in rear    1       a code left unacknowledged")) << end;
    EXPECT_FALSE(keys::raw());
}

TEST_F(Shift, TapsWhileABellRingsAreRefusedAndWrongCodesGraded) {
    // When the box in rear first rings, as the exchange alone says.
    Exchange ex = exchange_start(shift_trains(5, shift_train_count), 5);
    exchange_run(&ex, 10000);
    ASSERT_EQ(ex.bells.size(), 1u);
    const long long rung_us = ex.bells[0].at_ms * ms;
    // A tap while it rings, and the instrument turned; then "2 2" to the rear, which it does
    // not wait for.
    keys::press_at(rung_us + 1, 'z');
    keys::press_at(rung_us + 2, 'q');
    const long long last = tap(rung_us + 3000 * ms, "2 2", 'z');
    keys::press_at(last + 5000 * ms, keys::esc);
    std::string screen_at_next_tap;
    int presses = 0;
    keys::on_press([&screen_at_next_tap, &presses] {
        if (++presses == 3) screen_at_next_tap = fake_console::screen();
    });
    EXPECT_EQ(run_shift(fake::device(), normal_tempo, rear_bell, advance_bell, 0, 5), 0);
    EXPECT_TRUE(has(screen_at_next_tap,
                    "\n Taps made while a bell rang are not taken: tap the code again.\n"))
        << screen_at_next_tap;
    const std::string end = fake_console::screen();
    EXPECT_TRUE(has(end, "Codes right 0, wrong 1.")) << end;
    EXPECT_TRUE(has(end, "to box in rear      2 2     a code the box was not waiting for")) << end;
    // The turn was taken, the tap not.
    EXPECT_TRUE(has(end, "Train register: 1 code sent, 1 received; the commutator turned 1 time,"))
        << end;
    // Kept with the code the box waited for: attending, 1.
    const std::vector<ProgressEntry> kept = progress_history();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].mode, "shift");
    EXPECT_EQ(kept[0].right, 0);
    EXPECT_EQ(kept[0].asked, 1);
    ASSERT_EQ(kept[0].missed.size(), 1u);
    EXPECT_EQ(kept[0].missed[0].code, "1");
    EXPECT_EQ(kept[0].missed[0].times, 1);
    EXPECT_FALSE(keys::raw());
}

// Codes of one strike have no gap to time: the grade and the progress say "-", not a rhythm
// of 0 ms off.
TEST_F(Shift, OneStrikeCodesHaveNoRhythm) {
    Exchange ex = exchange_start(shift_trains(5, shift_train_count), 5);
    exchange_run(&ex, 10000);
    ASSERT_EQ(ex.bells.size(), 1u);
    // Attending, once the box in rear's call attention has rung.
    keys::press_at(ex.bells[0].at_ms * ms + 3000 * ms, 'z');
    keys::press_at(ex.bells[0].at_ms * ms + 6000 * ms, keys::esc);
    EXPECT_EQ(run_shift(fake::device(), normal_tempo, rear_bell, advance_bell, 0, 5), 0);
    const std::string end = fake_console::screen();
    EXPECT_TRUE(has(end, "Codes right 1, wrong 0.")) << end;
    EXPECT_TRUE(has(end,
                    "Rhythm of 1 code tapped: gaps - off the expert's on average; the "
                    "worst\n  -.\n"))
        << end;
    const std::vector<ProgressEntry> kept = progress_history();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].beat_ms, -1);
    EXPECT_EQ(kept[0].mean_off_ms, -1);
}

// By ear: a code rung shows as "?", in the log and the status row, until the user has sent a
// code on its line; then what it was. Three trains when asked for.
TEST_F(Shift, ByEarTheCodesRungAreHiddenUntilAnswered) {
    Exchange ex = exchange_start(shift_trains(5, 3), 5);
    exchange_run(&ex, 10000);
    ASSERT_EQ(ex.bells.size(), 1u);
    const long long rung_us = ex.bells[0].at_ms * ms;
    std::string while_ringing;
    fake::on_strike([&while_ringing] {
        if (while_ringing.empty()) while_ringing = fake_console::screen();
    });
    keys::press_at(rung_us + 3000 * ms, 'x');
    keys::press_at(rung_us + 3500 * ms, 'z');
    keys::press_at(rung_us + 6000 * ms, 'x');
    std::vector<std::string> screens;
    keys::on_press([&screens] { screens.push_back(fake_console::screen()); });
    keys::press_at(rung_us + 7000 * ms, keys::esc);
    EXPECT_EQ(run_shift(fake::device(), normal_tempo, rear_bell, advance_bell, 0, 5, 3, true), 0);
    EXPECT_TRUE(has(while_ringing, "\n The box in rear rings\n")) << while_ringing;
    ASSERT_GE(screens.size(), 3u);
    EXPECT_TRUE(has(screens[0], "from rear     ?      answer it to see it\n")) << screens[0];
    EXPECT_FALSE(has(screens[0], "Call attention")) << screens[0];
    EXPECT_TRUE(has(screens[2], "from rear     1      Call attention\n")) << screens[2];
    const std::string end = fake_console::screen();
    EXPECT_TRUE(has(end, "Shift ended: 0 of 3 trains passed your box.\n")) << end;
}

TEST_F(Shift, NoKeyboard) {
    keys::set_interactive(false);
    EXPECT_EQ(run_shift(fake::device(), normal_tempo, rear_bell, advance_bell, 0, 1), 2);
    EXPECT_EQ(fake_console::row_trimmed(1),
              "Error: /SHIFT needs a keyboard: standard input is not a terminal");
    EXPECT_TRUE(fake::strikes().empty());

    fake_console::reset(80, 25);
    std::string program = "pealwire", arg = "/shift";
    char* argv[] = {program.data(), arg.data(), nullptr};
    EXPECT_EQ(pealwire_main(2, argv), 2);
    EXPECT_EQ(fake_console::row_trimmed(1),
              "Error: /SHIFT needs a keyboard: standard input is not a terminal");
    EXPECT_FALSE(keys::raw());
}

// The whole shift in windows of other sizes: the rows take the window's width (no name cut at 79
// columns in a wider one), the exchange fills it to its last row and never past it, and the keys
// stay in sight on the second row throughout.
TEST_F(Shift, TheScreenTakesTheWindowsSize) {
    const struct { int cols, rows; } sizes[] = {{100, 30}, {80, 24}, {80, 23}};
    for (const auto& size : sizes) {
        reset_screen_fakes();
        fake_console::reset(size.cols, size.rows);
        Trainee trainee;
        keys::on_script_end([&trainee] { trainee.look(); });
        EXPECT_EQ(run_shift(fake::device(), normal_tempo, rear_bell, advance_bell, 0, 4), 0);
        keys::reset();
        const std::string at = std::to_string(size.cols) + " x " + std::to_string(size.rows);
        ASSERT_GT(trainee.screens.size(), 10u) << at;
        bool long_hint_whole = false, last_row_used = false;
        for (const std::string& screen : trainee.screens) {
            std::vector<std::string> rows;
            for (size_t from = 0; from <= screen.size();) {
                const size_t end = std::min(screen.find('\n', from), screen.size());
                rows.push_back(screen.substr(from, end - from));
                from = end + 1;
            }
            ASSERT_GE(rows.size(), 2u) << at;
            EXPECT_TRUE(has(rows[1], " Z taps to the box in rear")) << at << "\n" << screen;
            // The rule under the status row reaches the window's last column but one.
            EXPECT_EQ(rows[7], std::string(static_cast<size_t>(size.cols - 1), '-')) << at;
            long_hint_whole = long_hint_whole ||
                              has(screen, "wait for its train entering section acknowledged\n");
            if (static_cast<int>(rows.size()) >= size.rows)
                last_row_used = last_row_used || has(rows[size.rows - 1], " from ");
        }
        EXPECT_TRUE(long_hint_whole) << at;
        EXPECT_TRUE(last_row_used) << at;
    }
}

// The window made 1 x 1, then 200 x 60, then 80 x 25 again, the shift drawing at each size. A
// console that rewraps its text on a resize joins what was drawn one column wide into rows of
// the full width; the fake keeps only what fits, so the test leaves such rows itself. None of
// it stays once the shift has drawn at the new size: not past its 79 columns, and not in the
// 80th, which no row the shift writes ever reaches.
TEST_F(Shift, NothingStaysPastItsColumnsAfterTheWindowChangesSize) {
    const struct {
        int cols, rows;
        bool rewrapped;
    } sizes[] = {{1, 1, false}, {200, 60, true}, {80, 25, false}};
    // The hint key draws at each size; the screen drawn at each is taken as the next key arrives.
    for (int n = 0; n < 3; ++n) keys::press_at((2000 + n * 1000) * ms, 'h');
    keys::press_at(6000 * ms, keys::esc);
    std::size_t presses = 0;
    std::vector<std::vector<std::string>> screens;
    keys::on_press([&] {
        screens.emplace_back();
        for (int row = 1; row <= window_height(); ++row)
            screens.back().push_back(fake_console::row(row));
        if (presses == std::size(sizes)) return;
        const auto& size = sizes[presses++];
        fake_console::resize(size.cols, size.rows);
        for (int row = 1; size.rewrapped && row <= 24; ++row) {
            move_cursor(1, row);
            stdout_printf("%s", std::string(199, static_cast<char>('a' + row)).c_str());
        }
    });
    EXPECT_EQ(run_shift(fake::device(), normal_tempo, rear_bell, advance_bell, 0, 4), 0);
    ASSERT_EQ(screens.size(), 4u);
    for (std::size_t at : {2, 3}) {
        const std::vector<std::string>& rows = screens[at];
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(sizes[at - 1].rows));
        for (std::size_t row = 0; row < rows.size(); ++row) {
            // Past the 79 columns only the shift's own rule may reach, and never the last column.
            const std::string past = rows[row].substr(79);
            EXPECT_EQ(past.find_first_not_of(" -"), std::string::npos)
                << "at " << sizes[at - 1].cols << ", row " << row + 1;
            EXPECT_EQ(rows[row].back(), ' ') << "at " << sizes[at - 1].cols << ", row " << row + 1;
        }
    }
    // And the shift whole again.
    const std::vector<std::string>& rows = screens[3];
    EXPECT_TRUE(has(rows[1], " Z taps to the box in rear")) << rows[1];
    EXPECT_TRUE(has(rows[4], " Hint, to rear:")) << rows[4];
}

}  // namespace
