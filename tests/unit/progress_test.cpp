// The progress file: its lines written and read back, damage left out, a huge file read only at
// its end, and each mode adding its line and showing the last scores at its start.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "learn/progress.h"
#include "learn/quiz.h"
#include "learn/quiz_screen.h"
#include "learn/shift_screen.h"
#include "learn/tapin_screen.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fakes.h"
#include "tests/fakes/screen_fixture.h"

namespace {

namespace keys = fake_keyboard;
namespace fs = std::filesystem;

constexpr const char* bell = "/sounds/ding.wav";

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path progress_path() {
    return fs::path(fake::state_folder()) / progress_file_name;
}

class Progress : public ScreenTest {};

TEST(ProgressLine, WrittenAndReadBack) {
    ProgressEntry e;
    e.date = progress_date(1797502800);  // 2026-12-17 10:20 UTC
    e.mode = "quiz";
    e.right = 7;
    e.asked = 10;
    e.missed = {{"3 1 1", 2}, {"2 3", 1}};
    const std::string line = progress_line(e);
    EXPECT_EQ(line, "2026-12-17T10:20:00Z\tquiz\t7\t10\t3 1 1*2,2 3*1\t-\t-\n");
    ProgressEntry back;
    ASSERT_TRUE(parse_progress_line(line.substr(0, line.size() - 1), &back));
    EXPECT_EQ(back.date, e.date);
    EXPECT_EQ(back.mode, "quiz");
    EXPECT_EQ(back.right, 7);
    EXPECT_EQ(back.asked, 10);
    ASSERT_EQ(back.missed.size(), 2u);
    EXPECT_EQ(back.missed[0].code, "3 1 1");
    EXPECT_EQ(back.missed[0].times, 2);
    EXPECT_EQ(back.missed[1].code, "2 3");
    EXPECT_EQ(back.beat_ms, -1);
    EXPECT_EQ(back.mean_off_ms, -1);
    EXPECT_EQ(back.missed[0].asked, -1);  // the line does not say

    // With how often each code was asked: a code never missed too.
    e.missed = {{"3 1 1", 2, 5}, {"2 3", 0, 3}, {"10 2", 1, 1}};
    const std::string counted = progress_line(e);
    EXPECT_EQ(counted, "2026-12-17T10:20:00Z\tquiz\t7\t10\t3 1 1*2/5,2 3*0/3,10 2*1/1\t-\t-\n");
    ASSERT_TRUE(parse_progress_line(counted.substr(0, counted.size() - 1), &back));
    ASSERT_EQ(back.missed.size(), 3u);
    const int expected[][2] = {{2, 5}, {0, 3}, {1, 1}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.missed[i].code, e.missed[i].code) << i;
        EXPECT_EQ(back.missed[i].times, expected[i][0]) << i;
        EXPECT_EQ(back.missed[i].asked, expected[i][1]) << i;
    }
}

TEST(ProgressLine, DatesReadBack) {
    const struct {
        const char* date;
        bool good;
        long long when;
    } cases[] = {
        {"2026-12-17T10:20:00Z", true, 1797502800}, {"1970-01-01T00:00:00Z", true, 0},
        {"2024-02-29T00:00:00Z", true, 1709164800},  // a leap day
        {"2000-03-01T23:59:59Z", true, 951955199},   // after a century's leap day
        {"2100-03-01T00:00:00Z", true, 4107542400},  // after a century without one
        {"2026-13-01T00:00:00Z", false, 0},         {"2026-00-01T00:00:00Z", false, 0},
        {"2026-12-00T00:00:00Z", false, 0},         {"2026-12-17T24:00:00Z", false, 0},
        {"2026-12-17 10:20:00Z", false, 0},         {"", false, 0},
    };
    for (const auto& c : cases) {
        std::time_t when = -1;
        EXPECT_EQ(progress_time(c.date, &when), c.good) << c.date;
        if (!c.good) continue;
        EXPECT_EQ(static_cast<long long>(when), c.when) << c.date;
        EXPECT_EQ(progress_date(when), c.date);
    }
}

TEST(ProgressLine, CodesTallied) {
    const std::vector<MissedCode> tally =
        tally_codes({"1", "3 1 1", "1", "", "3 0 1", "2 1", "1", "3 1 1"});
    // In the order first seen; what a line cannot carry left out.
    ASSERT_EQ(tally.size(), 3u);
    EXPECT_EQ(tally[0].code, "1");
    EXPECT_EQ(tally[0].times, 3);
    EXPECT_EQ(tally[1].code, "3 1 1");
    EXPECT_EQ(tally[1].times, 2);
    EXPECT_EQ(tally[2].code, "2 1");
    EXPECT_EQ(tally[2].times, 1);
    EXPECT_EQ(tally[2].asked, -1);
    EXPECT_TRUE(tally_codes({}).empty());
}

TEST(ProgressLine, GoodAndDamagedLines) {
    const struct {
        const char* line;
        bool good;
        int right, asked, beat, off;
        size_t missed;
    } cases[] = {
        {"2026-12-17T10:20:00Z\tquiz\t7\t10\t-\t-\t-", true, 7, 10, -1, -1, 0},
        {"2026-12-17T10:20:00Z\ttapin\t3\t4\t-\t412\t37", true, 3, 4, 412, 37, 0},
        {"2026-12-17T10:20:00Z\tshift\t0\t0\t-\t-\t-\r", true, 0, 0, -1, -1, 0},  // CRLF
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t1*1,5 5 5*2\t-\t-", true, 1, 3, -1, -1, 2},
        {"", false, 0, 0, 0, 0, 0},
        {"2026-12-17T10:20:00Z\tquiz\t7\t10\t-\t-", false, 0, 0, 0, 0, 0},        // a field short
        {"2026-12-17T10:20:00Z\tquiz\t7\t10\t-\t-\t-\t-", false, 0, 0, 0, 0, 0},  // one too many
        {"2026-12-17 10:20:00\tquiz\t7\t10\t-\t-\t-", false, 0, 0, 0, 0, 0},      // date
        {"2026-12-17T10:20:00Z\tbingo\t7\t10\t-\t-\t-", false, 0, 0, 0, 0, 0},    // mode
        {"2026-12-17T10:20:00Z\tquiz\t11\t10\t-\t-\t-", false, 0, 0, 0, 0, 0},    // right > asked
        {"2026-12-17T10:20:00Z\tquiz\t-1\t10\t-\t-\t-", false, 0, 0, 0, 0, 0},
        {"2026-12-17T10:20:00Z\tquiz\t99999999\t99999999\t-\t-\t-", false, 0, 0, 0, 0, 0},
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t3 1 1\t-\t-", false, 0, 0, 0, 0, 0},    // no count
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t3 0 1*1\t-\t-", false, 0, 0, 0, 0, 0},  // digit 0
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t3  1*1\t-\t-", false, 0, 0, 0, 0, 0},   // two spaces
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t3 1*0\t-\t-", false, 0, 0, 0, 0, 0},    // none missed
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t3 1*1,\t-\t-", false, 0, 0, 0, 0, 0},   // empty part
        // With how often each code was asked; a group of ten.
        {"2026-12-17T10:20:00Z\tquiz\t5\t8\t3 1 1*2/5,2 3*0/3\t-\t-", true, 5, 8, -1, -1, 2},
        {"2026-12-17T10:20:00Z\tshift\t1\t3\t10 2*1,1*1\t-\t-", true, 1, 3, -1, -1, 2},
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t3 1*0/0\t-\t-", false, 0, 0, 0, 0, 0},  // asked 0
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t3 1*3/2\t-\t-", false, 0, 0, 0, 0, 0},  // 3 of 2
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t3 1*/2\t-\t-", false, 0, 0, 0, 0, 0},
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t3 1*1/\t-\t-", false, 0, 0, 0, 0, 0},
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t3 1*1/2/3\t-\t-", false, 0, 0, 0, 0, 0},
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t3 1*-1/2\t-\t-", false, 0, 0, 0, 0, 0},
        {"2026-12-17T10:20:00Z\tquiz\t1\t3\t3 01*1\t-\t-", false, 0, 0, 0, 0, 0},  // led by 0
        {"2026-12-17T10:20:00Z\ttapin\t1\t3\t-\tslow\t-", false, 0, 0, 0, 0, 0},   // beat
        {"2026-12-17T10:20:00Z\ttapin\t1\t3\t-\t\t-", false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ProgressEntry e;
        EXPECT_EQ(parse_progress_line(c.line, &e), c.good) << c.line;
        if (!c.good) continue;
        EXPECT_EQ(e.right, c.right) << c.line;
        EXPECT_EQ(e.asked, c.asked) << c.line;
        EXPECT_EQ(e.beat_ms, c.beat) << c.line;
        EXPECT_EQ(e.mean_off_ms, c.off) << c.line;
        EXPECT_EQ(e.missed.size(), c.missed) << c.line;
    }
}

TEST(ProgressLine, TextKeepsGoodLinesOnly) {
    const std::string good = "2026-12-17T10:20:00Z\tquiz\t7\t10\t-\t-\t-\n";
    const std::string text = std::string("damaged\n") + good + std::string("\0\xff\t\n", 4) + good +
                             "2026-12-17T10:20:00Z\tquiz\t7\t10\t-\t-";  // being written
    EXPECT_EQ(parse_progress_text(text, false).size(), 2u);
    // Cut within its first line: that part-line is left out even when it looks good.
    EXPECT_EQ(parse_progress_text(good.substr(0) + good, true).size(), 1u);
    EXPECT_TRUE(parse_progress_text("", false).empty());
    EXPECT_TRUE(parse_progress_text("no newline at all", true).empty());
}

TEST(ProgressLine, RecentScoresOfOneMode) {
    std::vector<ProgressEntry> history;
    for (int i = 1; i <= 7; ++i) {
        ProgressEntry e;
        e.mode = i % 2 == 0 ? "tapin" : "quiz";
        e.right = i;
        e.asked = 10;
        history.push_back(e);
    }
    EXPECT_EQ(recent_scores_text(history, "quiz", 3), "Last sessions: 3 of 10, 5 of 10, 7 of 10.");
    EXPECT_EQ(recent_scores_text(history, "tapin", 5), "Last sessions: 2 of 10, 4 of 10, 6 of 10.");
    EXPECT_EQ(recent_scores_text(history, "quiz", 1), "Last session: 7 of 10.");
    EXPECT_EQ(recent_scores_text(history, "shift", 3), "");
    // A session that asked nothing, as older versions kept, has no score to show.
    ProgressEntry empty;
    empty.mode = "quiz";
    history.push_back(empty);
    EXPECT_EQ(recent_scores_text(history, "quiz", 2), "Last sessions: 5 of 10, 7 of 10.");
}

TEST_F(Progress, HistoryMissingDamagedAndHuge) {
    EXPECT_TRUE(progress_history().empty());  // no file yet: nothing, and nothing said
    fs::create_directories(fake::state_folder());
    {
        std::ofstream out(progress_path(), std::ios::binary);
        // Far more than is read: only the end counts, and its part-line is left out.
        const std::string filler(1000, 'x');
        for (std::uint64_t n = 0; n < progress_read_limit * 4 / 1000; ++n) out << filler << '\n';
        out << "2026-12-17T10:20:00Z\tquiz\t1\t2\t-\t-\t-\n";
        out << "garbage\tline\n";
        out << "2026-12-17T10:21:00Z\tquiz\t2\t2\t-\t-\t-\n";
    }
    const std::vector<ProgressEntry> history = progress_history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].date, "2026-12-17T10:21:00Z");
}

TEST_F(Progress, KeptInAFolderMadeWhenMissing) {
    ProgressEntry e;
    e.mode = "shift";
    e.right = 3;
    e.asked = 4;
    progress_keep(e);
    progress_keep(e);
    const std::vector<ProgressEntry> history = progress_history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].mode, "shift");
    EXPECT_EQ(history[0].date.size(), 20u);  // dated now
    const std::string text = file_text(progress_path());
    EXPECT_EQ(text.substr(20, 17), "\tshift\t3\t4\t-\t-\t-\n");
    EXPECT_EQ(text.size(), 2 * 37u);
    // The folder's mode (0700) is checked end to end, on the platform that has one.
}

TEST_F(Progress, ALineAddedToAPartLineStartsANewOne) {
    fs::create_directories(fake::state_folder());
    // The last session's line lost its end (and its newline) when the disk filled.
    const std::string kept = "2026-12-16T09:00:00Z\tquiz\t4\t9\t-\t-\t-\n2026-12-16T09:3";
    std::ofstream(progress_path(), std::ios::binary) << kept;
    ProgressEntry e;
    e.date = "2026-12-17T10:20:00Z";
    e.mode = "tapin";
    e.asked = 1;
    progress_keep(e);
    EXPECT_EQ(file_text(progress_path()), kept + "\n" + progress_line(e));
    const std::vector<ProgressEntry> history = progress_history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].mode, "tapin");
}

TEST_F(Progress, AHardLinkIsNotWrittenThrough) {
    // progress.tsv made a second name of a file elsewhere, as a symbolic link would be.
    fs::create_directories(fake::state_folder());
    const fs::path elsewhere = fs::path(fake::state_folder()).parent_path() / "elsewhere.txt";
    std::ofstream(elsewhere, std::ios::binary) << "not the trainer's\n";
    fs::create_hard_link(elsewhere, progress_path());
    ProgressEntry e;
    e.mode = "quiz";
    e.asked = 1;
    progress_keep(e);
    EXPECT_EQ(file_text(elsewhere), "not the trainer's\n");
}

TEST_F(Progress, QuizKeepsItsScoreAndShowsTheLast) {
    fs::create_directories(fake::state_folder());
    std::ofstream(progress_path()) << "2026-12-16T09:00:00Z\tquiz\t4\t9\t-\t-\t-\n"
                                   << "2026-12-16T09:30:00Z\ttapin\t1\t1\t-\t300\t20\n";
    std::string first_screen;
    keys::on_press([&] {
        if (first_screen.empty()) first_screen = fake_console::screen();
    });
    keys::press('9');
    keys::press(keys::enter);
    keys::press(key_ctrl_c);  // ends like Esc: the score is shown and kept
    EXPECT_EQ(run_quiz(fake::device(), normal_tempo, bell, 0, 5), 0);
    EXPECT_NE(first_screen.find("Last session: 4 of 9."), std::string::npos) << first_screen;
    EXPECT_NE(fake_console::screen().find("Asked 1, right 0 (0%)."), std::string::npos);
    const std::vector<ProgressEntry> history = progress_history();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[2].mode, "quiz");
    EXPECT_EQ(history[2].right, 0);
    EXPECT_EQ(history[2].asked, 1);
    ASSERT_EQ(history[2].missed.size(), 1u);
}

// Each mode left before anything was asked keeps no line; the tapper shows its score all the
// same, as the quiz and the shift do.
TEST_F(Progress, AModeLeftAtOnceKeepsNothing) {
    const struct {
        const char* mode;
        int end_key;
        const char* score;
    } cases[] = {
        {"quiz", keys::esc, "Asked 0, right 0."},
        {"tapin", keys::esc,
         "Tapped 0 codes, 0 of them codes of the table.\nYour beat: -; the "
         "gaps - off the expert's on average."},
        {"tapin", key_ctrl_c, "Tapped 0 codes"},
        {"shift", keys::esc, "Codes right 0, wrong 0."},
    };
    for (const auto& c : cases) {
        reset_screen_fakes();
        fs::remove_all(fake::state_folder());
        keys::press(c.end_key);
        const std::string mode = c.mode;
        if (mode == "quiz") run_quiz(fake::device(), normal_tempo, bell, 0, 5);
        if (mode == "tapin") run_tapin(fake::device(), normal_tempo, bell, 0);
        if (mode == "shift") run_shift(fake::device(), normal_tempo, bell, bell, 0, 5);
        EXPECT_NE(fake_console::screen().find(c.score), std::string::npos)
            << mode << "\n"
            << fake_console::screen();
        EXPECT_FALSE(fs::exists(progress_path())) << mode;
    }
}

// The tapper's score when Esc ends it after a code: how many, how many of the table, the beat
// and the distance from the expert's rhythm.
TEST_F(Progress, TheTapperEndsWithItsScore) {
    // 3 1 at the expert's rhythm, then Esc once it has been rung back.
    const long long times_ms[] = {0, 260, 520, 1155};
    for (long long t : times_ms) keys::press_at(t * 1000, ' ');
    keys::press_at(20000 * 1000, keys::esc);
    EXPECT_EQ(run_tapin(fake::device(), normal_tempo, bell, 0), 0);
    EXPECT_NE(fake_console::screen().find("Tapped 1 code, 1 of them codes of the table.\nYour "
                                          "beat: 260 ms; the gaps 0 ms off the expert's on "
                                          "average."),
              std::string::npos)
        << fake_console::screen();
    const std::vector<ProgressEntry> history = progress_history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].mode, "tapin");
    EXPECT_EQ(history[0].asked, 1);
}

// A quiz over some codes only is kept as a drill, and shows the drills' scores, not the whole
// quizzes'; both weigh the codes of the next quizzes.
TEST_F(Progress, ADrillIsToldApartFromAWholeQuiz) {
    const struct {
        std::vector<std::string> only;
        const char* mode;
        const char* recent;
    } cases[] = {
        {{}, "quiz", "Last session: 4 of 9."},
        {{"4", "3 1"}, "drill", "Last session: 2 of 3."},
    };
    for (const auto& c : cases) {
        reset_screen_fakes();
        fs::remove_all(fake::state_folder());
        fs::create_directories(fake::state_folder());
        std::ofstream(progress_path()) << "2026-12-16T09:00:00Z\tquiz\t4\t9\t-\t-\t-\n"
                                       << "2026-12-16T09:10:00Z\tdrill\t2\t3\t-\t-\t-\n";
        std::string first_screen;
        keys::on_press([&] {
            if (first_screen.empty()) first_screen = fake_console::screen();
        });
        keys::press('9');
        keys::press(keys::enter);
        keys::press(keys::esc);
        EXPECT_EQ(run_quiz(fake::device(), normal_tempo, bell, 0, 5, c.only), 0);
        EXPECT_NE(first_screen.find(c.recent), std::string::npos) << c.mode << "\n" << first_screen;
        const std::vector<ProgressEntry> history = progress_history();
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.back().mode, c.mode);
    }
    // The drill's miss counts in the weighing as a quiz's does.
    EXPECT_GT(quiz_weight(progress_history().back().missed.at(0).code, progress_history(),
                          std::time(nullptr)),
              quiz_weight_normal);
}

TEST_F(Progress, QuizChoosesByThePastSessions) {
    // Today's quizzes: one code missed each time, every other code always right; and damage.
    const Quiz plain = quiz_start(5);
    const std::string often = plain.codes[7];
    std::string right;
    for (const std::string& code : plain.codes) {
        if (code != often) right += (right.empty() ? "" : ",") + code + "*0/9";
    }
    const std::string today = progress_date(std::time(nullptr));
    fs::create_directories(fake::state_folder());
    std::ofstream(progress_path()) << today << "\tquiz\t0\t3\t" << often << "*3/3\t-\t-\n"
                                   << "damaged\tline\n"
                                   << today << "\tquiz\t441\t441\t" << right << "\t-\t-\n";
    // The questions the quiz will ask, weighed by that past: answered right, one by one.
    Quiz replay = quiz_start(5);
    quiz_weigh(&replay, progress_history(), std::time(nullptr));
    Quiz unweighed = quiz_start(5);
    const int questions = 16;
    int often_asked = 0;
    bool differs = false;
    for (int i = 0; i < questions; ++i) {
        const int index = quiz_next(&replay);
        quiz_score(&replay, index, true);
        const std::string& code = replay.codes[static_cast<size_t>(index)];
        often_asked += code == often ? 1 : 0;
        const int plain_index = quiz_next(&unweighed);
        quiz_score(&unweighed, plain_index, true);
        differs = differs || plain_index != index;
        for (char c : code) keys::press(c);
        keys::press(keys::enter);
        keys::press(keys::space);
    }
    keys::press(keys::esc);
    // The code missed comes often; the past changed the choice.
    EXPECT_GE(often_asked, 3);
    EXPECT_TRUE(differs);
    EXPECT_EQ(run_quiz(fake::device(), normal_tempo, bell, 0, 5), 0);
    EXPECT_NE(fake_console::screen().find("Asked 16, right 16 (100%)."), std::string::npos)
        << fake_console::screen();

    // The line kept lists every code asked, none missed.
    const std::vector<ProgressEntry> history = progress_history();
    ASSERT_EQ(history.size(), 3u);
    int asked = 0;
    for (const MissedCode& m : history[2].missed) {
        EXPECT_EQ(m.times, 0) << m.code;
        EXPECT_GE(m.asked, 1) << m.code;
        asked += m.asked;
        if (m.code == often) {
            EXPECT_EQ(m.asked, often_asked);
        }
    }
    EXPECT_EQ(asked, questions);
}

TEST_F(Progress, AFolderThatCannotBeWrittenNeverStopsAMode) {
    // A file where the folder should be: neither read nor written, and the quiz goes on.
    const fs::path blocker = fs::path(fake::state_folder()).parent_path() / "blocker";
    std::ofstream(blocker) << "x";
    fake::set_state_folder((blocker / "pealwire").string());
    keys::press(keys::esc);
    EXPECT_EQ(run_quiz(fake::device(), normal_tempo, bell, 0, 5), 0);
    keys::press(keys::esc);
    EXPECT_EQ(run_tapin(fake::device(), normal_tempo, bell, 0), 0);
    fake::set_state_folder("");
    keys::press(keys::esc);
    EXPECT_EQ(run_quiz(fake::device(), normal_tempo, bell, 0, 5), 0);
}

}  // namespace
