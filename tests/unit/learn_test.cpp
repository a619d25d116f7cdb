// The quiz and the tapper over the fake console, scripted keys and virtual time: whole rounds,
// the screen as the reader sees it, the strikes rung, and the keyboard given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/driver.h"
#include "bells/player.h"
#include "bells/tempo.h"
#include "learn/quiz.h"
#include "learn/quiz_screen.h"
#include "learn/tapin_screen.h"
#include "link/link_send.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fakes.h"
#include "tests/fakes/screen_fixture.h"

namespace {

namespace keys = fake_keyboard;

constexpr const char* bell = "/sounds/ding.wav";
constexpr long long ms = 1000;

int strikes_in(const std::string& code) {
    int total = 0;
    size_t at = 0;
    while (at < code.size()) {
        size_t end = code.find(' ', at);
        if (end == std::string::npos) end = code.size();
        total += std::stoi(code.substr(at, end - at));
        at = end + 1;
    }
    return total;
}

bool screen_has(const std::string& text) {
    return fake_console::screen().find(text) != std::string::npos;
}

// Whether `screen` holds `line` as a whole line.
bool has_line(const std::string& screen, const std::string& line) {
    return ("\n" + screen + "\n").find("\n" + line + "\n") != std::string::npos;
}

// The 1-based row whose text starts with `start`, or 0.
int row_starting(const std::string& start) {
    for (int r = 1; r <= 25; ++r) {
        if (fake_console::row(r).compare(0, start.size(), start) == 0) return r;
    }
    return 0;
}

class Learn : public ScreenTest {
  protected:
    static void type(const std::string& text) {
        for (char c : text) keys::press(c);
        keys::press(keys::enter);
    }
    // The code a quiz with `seed` asks first.
    static std::string first_code(std::uint64_t seed) {
        Quiz quiz = quiz_start(seed);
        return quiz.codes[static_cast<size_t>(quiz_next(&quiz))];
    }
};

TEST_F(Learn, QuizRoundAnsweredRight) {
    const std::uint64_t seed = 11;
    const std::string code = first_code(seed);
    const std::vector<const SwitchInfo*> rows = switches_of_code(code);
    ASSERT_FALSE(rows.empty());
    std::string screen_at_answer;
    type("what");            // not understood: asked again
    type("");                // Enter alone rings it again
    type("  ");              // and Enter after spaces alone
    type(rows[0]->name);     // the switch's name
    keys::press('r');        // rings it once more
    keys::press(keys::esc);  // ends, with the score
    EXPECT_EQ(run_quiz(fake::device(), normal_tempo, bell, 0, seed), 0);

    EXPECT_EQ(static_cast<int>(fake::strikes().size()), 4 * strikes_in(code));
    EXPECT_EQ(fake::strikes()[0].path, bell);
    EXPECT_EQ(fake_console::row_trimmed(1), " PEALWIRE quiz");
    EXPECT_EQ(fake_console::attr_at(1, 1), 0x9F);
    EXPECT_TRUE(
        screen_has("Code 1\nYour answer: what\nNot a code or a code switch: what\n"
                   "Your answer: " +
                   std::string(rows[0]->name) + "\n"))
        << fake_console::screen();
    const int right = row_starting("Right:");
    ASSERT_GT(right, 0) << fake_console::screen();
    EXPECT_EQ(fake_console::attr_at(1, right), 0x0A);
    EXPECT_EQ(fake_console::row_trimmed(right + 1),
              "  " + code + "   " + std::string(rows[0]->name) +
                  std::string(13 - std::string(rows[0]->name).size(), ' ') + rows[0]->description);
    EXPECT_TRUE(screen_has("Asked 1, right 1 (100%).")) << fake_console::screen();
    EXPECT_FALSE(screen_has("Missed most often"));
    EXPECT_FALSE(keys::raw());
    EXPECT_EQ(keys::left(), 0);
}

TEST_F(Learn, QuizMissComesRoundAndIsScored) {
    // A wrong answer that reads as a code: one strike more in the first group. The first seed
    // from 3 on whose first code so missed is no code of the table, as the explanation below
    // expects.
    auto one_more = [](const std::string& code) {
        return std::to_string(code[0] - '0' + 1) + code.substr(1);
    };
    std::uint64_t seed = 3;
    while (code_named(one_more(first_code(seed))) != one_more(first_code(seed))) ++seed;
    Quiz replay = quiz_start(seed);
    const int first = quiz_next(&replay);
    const std::string code = replay.codes[static_cast<size_t>(first)];
    const std::string wrong = one_more(code);
    quiz_score(&replay, first, false);
    std::vector<std::string> asked{code};
    for (int i = 0; i < quiz_retry_after + 1; ++i) {
        const int next = quiz_next(&replay);
        quiz_score(&replay, next, true);
        asked.push_back(replay.codes[static_cast<size_t>(next)]);
    }
    ASSERT_EQ(asked.back(), code);

    type(wrong);
    keys::press(keys::space);
    for (size_t i = 1; i < asked.size(); ++i) {
        type(asked[i]);
        keys::press(keys::space);
    }
    keys::press(keys::esc);
    // The screen of the miss, as the reader saw it before going on.
    std::string miss_screen;
    int presses = 0;
    keys::on_press([&] {
        if (++presses == static_cast<int>(wrong.size()) + 2) miss_screen = fake_console::screen();
    });
    EXPECT_EQ(run_quiz(fake::device(), normal_tempo, bell, 0, seed), 0);

    EXPECT_NE(miss_screen.find("Wrong, it was:\n  " + code), std::string::npos) << miss_screen;
    // The right code is given once, under the verdict; then what was given.
    EXPECT_NE(miss_screen.find("\nYou gave " + code_named(wrong) + ".\n"), std::string::npos)
        << miss_screen;
    EXPECT_EQ(miss_screen.find("\nit was"), std::string::npos) << miss_screen;
    EXPECT_TRUE(screen_has("Asked 4, right 3 (75%).\nMissed most often:\n  " + code))
        << fake_console::screen();
    EXPECT_TRUE(screen_has("once")) << fake_console::screen();
    EXPECT_FALSE(keys::raw());
}

TEST_F(Learn, QuizDrawnAgainAfterAStop) {
    // Stopped (Ctrl-Z) and continued (fg) at each place a key is awaited, with the shell's text
    // over the screen meanwhile: the screen comes back as it stood, before the next key.
    const std::uint64_t seed = 11;
    const std::string code = first_code(seed);
    struct Case {
        const char* where;
        std::vector<int> before;  // the keys pressed before the stop
    };
    std::vector<int> answered(code.begin(), code.end());
    answered.push_back(keys::enter);
    const Case cases[] = {
        {"before the answer", {}},
        {"part of the answer typed", {'3', ' ', '1'}},
        {"a slip typed and taken back", {'x', key_backspace, '2'}},
        {"at the verdict", answered},
    };
    const std::string shell = "\n[1]+  Stopped    pealwire /QUIZ\n$ fg\npealwire /QUIZ\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        std::vector<std::string> screens;
        for (bool stop : {false, true}) {
            reset_screen_fakes();
            for (int key : c.before) keys::press(key);
            if (stop) keys::stop_and_continue(shell);
            keys::press(keys::esc);
            // The screen just before Esc arrives.
            std::string seen;
            keys::on_press([&] { seen = fake_console::screen(); });
            EXPECT_EQ(run_quiz(fake::device(), normal_tempo, bell, 0, seed), 0);
            screens.push_back(seen);
        }
        EXPECT_EQ(screens[1], screens[0]);
        EXPECT_EQ(screens[1].find("Stopped"), std::string::npos) << screens[1];
    }
}

TEST_F(Learn, QuizRingsAtTheTempoInForce) {
    keys::press(keys::esc);
    EXPECT_EQ(run_quiz(fake::device(), sarcastic_tempo, bell, 0, 11), 0);
    const std::vector<fake::Strike>& strikes = fake::strikes();
    ASSERT_GE(strikes.size(), 2u);
    const long long gap = strikes[1].time_us - strikes[0].time_us;
    EXPECT_TRUE(gap == 460 * ms || gap == 1210 * ms) << gap;
    EXPECT_TRUE(screen_has("Asked 0, right 0."));
}

TEST_F(Learn, TapInRound) {
    // "3 1 1" a little behind the expert, then Esc while waiting for the next code.
    const long long t0 = 1000 * ms;
    const long long taps[] = {t0, t0 + 280 * ms, t0 + 560 * ms, t0 + 1200 * ms, t0 + 1900 * ms};
    for (long long at : taps) keys::press_at(at, keys::space);
    keys::press_at(30000 * ms, keys::esc);
    EXPECT_EQ(run_tapin(fake::device(), normal_tempo, bell, 0), 0);

    EXPECT_EQ(fake_console::row_trimmed(1), " PEALWIRE tapper");
    EXPECT_TRUE(
        screen_has("Tap: *****\n\nHeard: 3 1 1   /4           Class 4 - Block train\n"
                   "Your beat: 280 ms; the expert's: 260 ms.\n"))
        << fake_console::screen();
    const int header = row_starting(" Gap ");
    ASSERT_GT(header, 0) << fake_console::screen();
    // Against the tapper's own beat of 280 ms (its group gap scaled as the expert's: 684 ms),
    // in the bars, and against the expert's.
    EXPECT_EQ(fake_console::row_trimmed(header),
              " Gap       Tapped  Yours   Off Expert   Off  early          |           late");
    const std::string expected[] = {
        "   1 beat     280    280    +0    260   +20                 |",
        "   2 beat     280    280    +0    260   +20                 |",
        "   3 group    640    684   -44    635    +5               ##|",
        "   4 group    700    684   +16    635   +65                 |#",
    };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fake_console::row_trimmed(header + 1 + i), expected[i]);
    EXPECT_EQ(fake_console::attr_at(60, header + 3), 0x0E);
    EXPECT_EQ(fake_console::attr_at(62, header + 4), 0x0A);
    // The scale's axis under the bars' axis.
    EXPECT_EQ(fake_console::row_trimmed(header + 5),
              std::string(45, ' ') + "-300 ms        0        +300 ms");
    EXPECT_EQ(fake_console::row(header + 5)[60], '0');
    EXPECT_EQ(fake_console::row(header + 1)[60], '|');

    // Each tap sounded as it was read, at once.
    const std::vector<fake::Strike>& heard = fake::device().keys();
    ASSERT_EQ(heard.size(), 5u);
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].time_us, taps[i]) << i;
        EXPECT_EQ(heard[i].path, bell) << i;
    }
    // Rung back at the expert's tempo once two seconds have passed without a tap.
    const std::vector<fake::Strike>& strikes = fake::strikes();
    ASSERT_EQ(strikes.size(), 5u);
    EXPECT_GE(strikes[0].time_us, taps[4] + 2000 * ms);
    const long long gaps[] = {260, 260, 635, 635};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(
            strikes[static_cast<size_t>(i) + 1].time_us - strikes[static_cast<size_t>(i)].time_us,
            gaps[i] * ms);
    }
    // The line that said it was ringing back is gone once it has.
    EXPECT_EQ(fake_console::row_trimmed(header + 6), "");
    EXPECT_EQ(fake_console::row_trimmed(header + 7), "Tap:");
    EXPECT_FALSE(keys::raw());
    EXPECT_EQ(keys::left(), 0);
}

TEST_F(Learn, TapInEvenButSlowReadsEven) {
    // "3 1 1" at a beginner's even 500 ms, the group gaps in the expert's proportion: even
    // against the tapper's own beat, every gap late against the expert's.
    const long long t0 = 1000 * ms;
    const long long taps[] = {t0, t0 + 500 * ms, t0 + 1000 * ms, t0 + 2221 * ms, t0 + 3442 * ms};
    for (long long at : taps) keys::press_at(at, keys::space);
    keys::press_at(30000 * ms, keys::esc);
    EXPECT_EQ(run_tapin(fake::device(), normal_tempo, bell, 0), 0);
    EXPECT_TRUE(screen_has("Your beat: 500 ms; the expert's: 260 ms.\n")) << fake_console::screen();
    const int header = row_starting(" Gap ");
    ASSERT_GT(header, 0) << fake_console::screen();
    const std::string expected[] = {
        "   1 beat     500    500    +0    260  +240                 |",
        "   2 beat     500    500    +0    260  +240                 |",
        "   3 group   1221   1221    +0    635  +586                 |",
        "   4 group   1221   1221    +0    635  +586                 |",
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fake_console::row_trimmed(header + 1 + i), expected[i]);
        EXPECT_EQ(fake_console::attr_at(61, header + 1 + i), 0x0A) << i;  // good, on the axis
    }
}

TEST_F(Learn, TapInSaysItRingsBackAndRefusesTapsMeanwhile) {
    // "2", rung back from two seconds after its last tap; a tap while it rings.
    keys::press_at(1000 * ms, keys::space);
    keys::press_at(1260 * ms, keys::space);
    keys::press_at(3400 * ms, keys::space);
    keys::press_at(30000 * ms, keys::esc);
    std::string while_ringing;
    // At the first strike rung back, not at a tap's own sound.
    fake::on_strike([&while_ringing] {
        if (while_ringing.empty() && !fake::strikes().empty())
            while_ringing = fake_console::screen();
    });
    EXPECT_EQ(run_tapin(fake::device(), normal_tempo, bell, 0), 0);
    EXPECT_TRUE(has_line(while_ringing, "Ringing it back: 2  (taps are not taken meanwhile)"))
        << while_ringing;
    // The tap made meanwhile rang nothing, not even its own sound, and began no code; the
    // screen says so.
    EXPECT_EQ(fake::strikes().size(), 2u);
    EXPECT_EQ(fake::device().keys().size(), 2u);
    EXPECT_FALSE(screen_has("Ringing it back")) << fake_console::screen();
    EXPECT_TRUE(
        screen_has("\nTaps made while it rang back are not taken: tap the code again.\n"
                   "Tap:\n"))
        << fake_console::screen();
    const int notice = row_starting("Taps made while");
    ASSERT_GT(notice, 0);
    EXPECT_EQ(fake_console::attr_at(1, notice), 0x0E);
    EXPECT_FALSE(keys::raw());
}

TEST_F(Learn, TapInLeavesOutHeldKeysAndNamesNoCodeItDoesNotKnow) {
    const long long t0 = 500 * ms;
    // "3 1 2", no code of the table, with the last key held down (repeats reported).
    const long long taps[] = {t0, t0 + 260 * ms, t0 + 520 * ms, t0 + 1155 * ms, t0 + 1790 * ms};
    for (long long at : taps) keys::press_at(at, keys::space);
    keys::press_at(t0 + 2050 * ms, keys::space);
    keys::press_at(t0 + 2500 * ms, keys::space, true);
    keys::press_at(t0 + 2533 * ms, keys::space, true);
    keys::press_at(20000 * ms, keys::esc);
    EXPECT_EQ(run_tapin(fake::device(), normal_tempo, bell, 0), 0);
    EXPECT_TRUE(
        screen_has("Tap: ******\n\nHeard: 3 1 2   (no code of the table)\n"
                   "(2 presses of a held key or a double strike left out)\n"))
        << fake_console::screen();
    EXPECT_EQ(fake::strikes().size(), 6u);
    // A key held down sounds once, as it went down.
    EXPECT_EQ(fake::device().keys().size(), 6u);
}

TEST_F(Learn, EscWhileRingingBackEnds) {
    keys::press_at(1000 * ms, keys::space);
    keys::press_at(1260 * ms, keys::space);
    // The ring back starts two seconds after the last tap.
    keys::press_at(3400 * ms, keys::esc);
    EXPECT_EQ(run_tapin(fake::device(), normal_tempo, bell, 0), 0);
    EXPECT_EQ(fake::strikes().size(), 2u);
    EXPECT_FALSE(screen_has("Tap:\n\n")) << fake_console::screen();
    EXPECT_FALSE(keys::raw());
}

TEST_F(Learn, EscBeforeAnyTap) {
    keys::press_at(100 * ms, keys::esc);
    EXPECT_EQ(run_tapin(fake::device(), normal_tempo, bell, 0), 0);
    EXPECT_TRUE(fake::strikes().empty());
    EXPECT_FALSE(keys::raw());
}

TEST_F(Learn, NoKeyboardEndsAtOnce) {
    for (auto run : {+[] { return run_quiz(fake::device(), normal_tempo, bell, 0, 1); },
                     +[] { return run_tapin(fake::device(), normal_tempo, bell, 0); }}) {
        fake_console::reset(80, 25);
        keys::reset();
        keys::set_interactive(false);
        EXPECT_EQ(run(), 2);
        EXPECT_TRUE(fake::strikes().empty());
        EXPECT_FALSE(keys::raw());
    }
    EXPECT_EQ(fake_console::row_trimmed(1),
              "Error: /TAPIN needs a keyboard: standard input is not a terminal");

    // Through the driver: before the sound file is even looked for.
    for (const char* mode : {"/QUIZ", "/tapin"}) {
        fake_console::reset(80, 25);
        keys::reset();
        keys::set_interactive(false);
        std::string program = "pealwire", arg = mode;
        char* argv[] = {program.data(), arg.data(), nullptr};
        EXPECT_EQ(pealwire_main(2, argv), 2) << mode;
        EXPECT_EQ(fake_console::row_trimmed(1),
                  std::string("Error: ") + (mode[1] == 'Q' ? "/QUIZ" : "/TAPIN") +
                      " needs a keyboard: standard input is not a terminal");
    }
}

// From the command line: the sound and tempo switches apply, a render into a file and a code
// given do not.
TEST_F(Learn, TapInFromTheCommandLine) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() /
                         ("pealwire-learn-command-line-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::ofstream((dir / "Tap.WAV").string()).put('x');
    fake::set_module_path((dir / "pealwire").string());
    keys::press_at(1000 * ms, keys::space);
    keys::press_at(1460 * ms, keys::space);
    keys::press_at(2670 * ms, keys::space);
    keys::press_at(30000 * ms, keys::esc);
    std::vector<std::string> args{"pealwire",
                                  "/tapin",
                                  "/TAP",
                                  "/SARCASTIC",
                                  "3",
                                  "/ECHO",
                                  "/WAV:" + (dir / "out.wav").string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = pealwire_main(static_cast<int>(args.size()), argv.data());
    const bool rendered = fs::exists(dir / "out.wav");
    fs::remove_all(dir);
    fake::set_module_path("/opt/pealwire/bin/pealwire");

    EXPECT_EQ(status, 0);
    EXPECT_FALSE(rendered);
    // Against the slow rhythm: 460 ms and 1210 ms.
    EXPECT_TRUE(screen_has("Heard: 2 1   /TOS")) << fake_console::screen();
    EXPECT_TRUE(screen_has("Your beat: 460 ms; the slow tempo's: 460 ms.\n"))
        << fake_console::screen();
    // The column of the tempo in force headed with its name.
    EXPECT_TRUE(screen_has(" Gap       Tapped  Yours   Off Sarcastic   Off  early"))
        << fake_console::screen();
    EXPECT_TRUE(
        screen_has("   1 beat     460    460    +0       460    +0                 |\n"
                   "   2 group   1210   1210    +0      1210    +0                 |\n"))
        << fake_console::screen();
    const std::vector<fake::Strike>& strikes = fake::strikes();
    ASSERT_EQ(strikes.size(), 3u);
    EXPECT_EQ(strikes[0].path, (dir / "Tap.WAV").string());
    EXPECT_EQ(strikes[1].time_us - strikes[0].time_us, 460 * ms);
    EXPECT_EQ(strikes[2].time_us - strikes[1].time_us, 1210 * ms);
    EXPECT_FALSE(keys::raw());
}

// The tempo handed in is the one that rings and times a code: the player's strikes, the
// sender's offsets and the tapper's rhythm to tap against (and its ring back), for the normal,
// the sarcastic and any other tempo.
TEST_F(Learn, TheTempoHandedInRingsAndTimesTheCode) {
    const struct {
        Tempo tempo;
        const char* beat_line;  // the tapper's, for taps exactly at the tempo
        const char* header;     // the tapper's chart
    } cases[] = {
        {normal_tempo, "Your beat: 260 ms; the expert's: 260 ms.",
         " Gap       Tapped  Yours   Off Expert   Off  early"},
        {sarcastic_tempo, "Your beat: 460 ms; the slow tempo's: 460 ms.",
         " Gap       Tapped  Yours   Off Sarcastic   Off  early"},
        {Tempo{300, 100}, "Your beat: 300 ms; the slow tempo's: 300 ms.",
         " Gap       Tapped  Yours   Off  Tempo   Off  early"},
    };
    for (const auto& c : cases) {
        const std::string name = tempo_name(c.tempo);
        SCOPED_TRACE(name);
        // "2 1" at the tempo, from its first strike.
        const long long beat = c.tempo.strike_interval_ms * ms;
        const std::vector<long long> offsets = {0, beat, beat + group_gap_ms(c.tempo) * ms};

        reset_screen_fakes();
        fake::Recorder player;
        play_signal(player, c.tempo, bell, "2 1", 0);
        ASSERT_EQ(player.strikes().size(), offsets.size());
        for (size_t i = 0; i < offsets.size(); ++i)
            EXPECT_EQ(player.strikes()[i].time_us - player.strikes()[0].time_us, offsets[i]);

        LineCode sent;
        std::string error;
        ASSERT_TRUE(link_code_to_send("2 1", c.tempo, &sent, &error)) << error;
        EXPECT_EQ(sent.offsets_us, (std::vector<std::int64_t>(offsets.begin(), offsets.end())));

        reset_screen_fakes();
        for (long long at : offsets) keys::press_at(1000 * ms + at, keys::space);
        keys::press_at(60000 * ms, keys::esc);
        fake::Recorder tapper;
        EXPECT_EQ(run_tapin(tapper, c.tempo, bell, 0), 0);
        EXPECT_TRUE(screen_has(std::string("Heard: 2 1 ")));
        EXPECT_TRUE(screen_has(std::string(c.beat_line) + "\n")) << fake_console::screen();
        EXPECT_TRUE(screen_has(c.header)) << fake_console::screen();
        ASSERT_EQ(tapper.strikes().size(), offsets.size());
        for (size_t i = 0; i < offsets.size(); ++i)
            EXPECT_EQ(tapper.strikes()[i].time_us - tapper.strikes()[0].time_us, offsets[i]);
        // The tapper's way out lets go of its own sink, not the device.
        EXPECT_EQ(tapper.finished(), 1);
        EXPECT_EQ(fake::device().finished(), 0);
        EXPECT_TRUE(fake::strikes().empty());
    }
}

// Code switches after /QUIZ restrict its questions to their codes.
TEST_F(Learn, QuizOfTheCodesGivenFromTheCommandLine) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() /
                         ("pealwire-learn-subset-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::ofstream((dir / "ding.wav").string()).put('x');
    fake::set_module_path((dir / "pealwire").string());
    const int questions = 12;
    for (int i = 0; i < questions; ++i) {
        type("9 9 9");  // wrong every time, so each code asked shows in the missed list
        keys::press(keys::space);
    }
    keys::press(keys::esc);
    std::vector<std::string> args{"pealwire", "/QUIZ", "/1", "/2", "/3", "/4"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = pealwire_main(static_cast<int>(args.size()), argv.data());
    fs::remove_all(dir);
    fake::set_module_path("/opt/pealwire/bin/pealwire");

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(screen_has("Asked 12, right 0 (0%).")) << fake_console::screen();
    const int first = row_starting("Missed most often:");
    ASSERT_GT(first, 0) << fake_console::screen();
    const std::vector<std::string> subset{"4", "3 1", "1 3 1", "3 1 1"};
    for (int r = first + 1; r <= first + 3; ++r) {
        const std::string row = fake_console::row(r);
        const std::string code = row.substr(2, row.find("  ", 2) - 2);
        EXPECT_NE(std::find(subset.begin(), subset.end(), code), subset.end()) << row;
    }
    EXPECT_FALSE(keys::raw());
}

TEST_F(Learn, KeyboardGoneEndsTheQuiz) {
    keys::press('3');
    EXPECT_EQ(run_quiz(fake::device(), normal_tempo, bell, 0, 1), 0);
    EXPECT_TRUE(screen_has("Asked 0, right 0.")) << fake_console::screen();
    EXPECT_FALSE(keys::raw());
}

}  // namespace
