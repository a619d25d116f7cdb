// The quiz's logic: the seeded choice, the score, a missed code coming round again, and how
// typed answers read.
#include "learn/quiz.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<int> first_choices(std::uint64_t seed, int n) {
    Quiz quiz = quiz_start(seed);
    std::vector<int> chosen;
    for (int i = 0; i < n; ++i) {
        chosen.push_back(quiz_next(&quiz));
        quiz_score(&quiz, chosen.back(), true);
    }
    return chosen;
}

TEST(Quiz, AsksEveryDistinctCodeOfTheHelpPage) {
    const Quiz quiz = quiz_start(1);
    // 50 listed switches; /9 and /BBISG share "1 4" but only /9 is listed.
    EXPECT_EQ(quiz.codes.size(), 50u);
    EXPECT_EQ(quiz.codes.front(), "2 3");
    EXPECT_EQ(quiz.questions, 0);
}

TEST(Quiz, TheSeedFixesTheChoiceAndNoCodeComesTwiceInARow) {
    EXPECT_EQ(first_choices(42, 30), first_choices(42, 30));
    EXPECT_NE(first_choices(42, 30), first_choices(43, 30));
    const std::vector<int> chosen = first_choices(7, 500);
    std::vector<int> seen(50, 0);
    for (size_t i = 0; i < chosen.size(); ++i) {
        ASSERT_GE(chosen[i], 0);
        ASSERT_LT(chosen[i], 50);
        ++seen[static_cast<size_t>(chosen[i])];
        if (i > 0) {
            EXPECT_NE(chosen[i], chosen[i - 1]) << i;
        }
    }
    // Every code comes up within 500 questions.
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GT(seen[i], 0) << i;
    }
}

TEST(Quiz, AMissedCodeComesRoundSooner) {
    Quiz quiz = quiz_start(5);
    const int missed = quiz_next(&quiz);
    quiz_score(&quiz, missed, false);
    // The next two are others, then the missed code again.
    for (int i = 0; i < quiz_retry_after; ++i) {
        const int other = quiz_next(&quiz);
        EXPECT_NE(other, missed);
        quiz_score(&quiz, other, true);
    }
    EXPECT_EQ(quiz_next(&quiz), missed);
    quiz_score(&quiz, missed, true);

    // Two misses in a row: both come round, the older first.
    const int a = quiz_next(&quiz);
    quiz_score(&quiz, a, false);
    const int b = quiz_next(&quiz);
    quiz_score(&quiz, b, false);
    const int c = quiz_next(&quiz);
    quiz_score(&quiz, c, true);
    EXPECT_EQ(quiz_next(&quiz), a);
    quiz_score(&quiz, a, true);
    EXPECT_EQ(quiz_next(&quiz), b);
}

TEST(Quiz, ScoreAndMostMissed) {
    Quiz quiz = quiz_start(9);
    EXPECT_EQ(quiz_answered(quiz), 0);
    EXPECT_TRUE(quiz_most_missed(quiz, 3).empty());
    // Answers given straight, without the choice: code 3 missed twice, 1 and 5 once each.
    const std::pair<int, bool> answers[] = {{3, false}, {1, false}, {3, false}, {2, true},
                                            {5, false}, {4, true},  {2, true}};
    for (const auto& answer : answers) quiz_score(&quiz, answer.first, answer.second);
    EXPECT_EQ(quiz_answered(quiz), 7);
    EXPECT_EQ(quiz_right(quiz), 3);
    EXPECT_EQ(quiz_most_missed(quiz, 3), (std::vector<int>{3, 1, 5}));
    EXPECT_EQ(quiz_most_missed(quiz, 2), (std::vector<int>{3, 1}));
}

// A day: the weights below count whole days.
constexpr std::time_t day = 24 * 60 * 60;
// "Now" in the tables: 2026-12-17 10:20 UTC.
constexpr std::time_t now = 1797502800;

// A quiz line `days_ago`, with each code as "code", missed, asked (-1: an older line that
// lists the codes missed alone).
ProgressEntry quiz_line(double days_ago, std::vector<MissedCode> codes, const char* mode = "quiz") {
    ProgressEntry e;
    e.date = progress_date(now - static_cast<std::time_t>(days_ago * day));
    e.mode = mode;
    e.missed = std::move(codes);
    for (const MissedCode& m : e.missed) {
        e.asked += m.asked < 0 ? m.times : m.asked;
        e.right += m.asked < 0 ? 0 : m.asked - m.times;
    }
    return e;
}

struct WeightCase {
    const char* what;
    std::vector<ProgressEntry> history;  // oldest first
    int weight;                          // of "3 1 1"; 4 is a code with no past
};

TEST(Quiz, WeightOfACodeFromThePastSessions) {
    std::vector<ProgressEntry> long_ago{quiz_line(40, {{"3 1 1", 5, 5}})};
    for (int i = 0; i < quiz_history_sessions; ++i) long_ago.push_back(quiz_line(1, {{"2", 0, 4}}));
    std::vector<ProgressEntry> just_in = long_ago;
    just_in.erase(just_in.begin() + 1);
    const WeightCase cases[] = {
        {"no past", {}, 4},
        {"other codes only", {quiz_line(0, {{"2 3", 3, 3}, {"4", 0, 2}})}, 4},
        {"the tapper's and the shift's lines do not count",
         {quiz_line(0, {{"3 1 1", 2, -1}}, "tapin"), quiz_line(0, {{"3 1 1", 2, -1}}, "shift")},
         4},
        // (1 + 2m) / (1 + r), in quarters, between 1 and 16.
        {"missed once today, an older line", {quiz_line(0, {{"3 1 1", 1, -1}})}, 12},
        {"missed once of twice today", {quiz_line(0, {{"3 1 1", 1, 2}})}, 6},
        {"missed twice today", {quiz_line(0, {{"3 1 1", 2, 2}})}, 16},
        {"missed in two sessions today",
         {quiz_line(0, {{"3 1 1", 1, 1}}), quiz_line(0, {{"3 1 1", 1, 1}})},
         16},
        {"right once today", {quiz_line(0, {{"3 1 1", 0, 1}})}, 2},
        {"right three times today", {quiz_line(0, {{"3 1 1", 0, 3}})}, 1},
        {"right ten times today", {quiz_line(0, {{"3 1 1", 0, 10}})}, 1},
        // Each answer counts half for every week since: it drifts back to the normal share.
        {"missed once a week ago", {quiz_line(7, {{"3 1 1", 1, 1}})}, 8},
        {"missed once twenty hours ago: whole days count",
         {quiz_line(20.0 / 24, {{"3 1 1", 1, 1}})},
         12},
        {"missed once five weeks ago", {quiz_line(35, {{"3 1 1", 1, 1}})}, 4},
        {"right three times a fortnight ago", {quiz_line(14, {{"3 1 1", 0, 3}})}, 2},
        {"right three times five weeks ago", {quiz_line(35, {{"3 1 1", 0, 3}})}, 4},
        {"missed a fortnight ago, right twice since",
         {quiz_line(14, {{"3 1 1", 1, 1}}), quiz_line(0, {{"3 1 1", 0, 2}})},
         2},
        {"right a fortnight ago, missed today",
         {quiz_line(14, {{"3 1 1", 0, 2}}), quiz_line(0, {{"3 1 1", 1, 1}})},
         8},
        {"a line dated later than now counts as today's", {quiz_line(-3, {{"3 1 1", 1, 1}})}, 12},
        // Only the last quizzes kept count.
        {"missed, then more quizzes than are counted", long_ago, 4},
        {"missed, just within the quizzes counted", just_in, 5},
    };
    for (const WeightCase& c : cases) {
        EXPECT_EQ(quiz_weight("3 1 1", c.history, now), c.weight) << c.what;
    }
    // A line whose date does not read tells nothing.
    ProgressEntry undated = quiz_line(0, {{"3 1 1", 2, 2}});
    undated.date = "yesterday";
    EXPECT_EQ(quiz_weight("3 1 1", {undated}, now), 4);
}

TEST(Quiz, WeighedChoice) {
    // No past: the choice is the one without weights, question for question.
    const std::vector<int> plain = first_choices(42, 60);
    Quiz quiz = quiz_start(42);
    quiz_weigh(&quiz, {}, now);
    EXPECT_EQ(quiz.weight, std::vector<int>(quiz.codes.size(), 1));
    std::vector<int> weighed;
    for (int i = 0; i < 60; ++i) {
        weighed.push_back(quiz_next(&quiz));
        quiz_score(&quiz, weighed.back(), true);
    }
    EXPECT_EQ(weighed, plain);
    // Equal weights are equal shares however large.
    Quiz same = quiz_start(42);
    quiz_weigh(&same, {quiz_line(0, {{"3 1 1", 1, -1}})}, now);
    quiz_weigh(&same, {}, now);
    EXPECT_EQ(same.weight, quiz.weight);

    // A code missed twice yesterday, one right three times: the first four times as likely as
    // a code with no past, the second a quarter as likely.
    const std::vector<ProgressEntry> history{quiz_line(1, {{"3 1 1", 2, 2}, {"2", 0, 3}})};
    Quiz weighted = quiz_start(7);
    quiz_weigh(&weighted, history, now);
    const auto index_of = [&weighted](const std::string& code) {
        for (size_t i = 0; i < weighted.codes.size(); ++i) {
            if (weighted.codes[i] == code) return i;
        }
        return weighted.codes.size();
    };
    const size_t often = index_of("3 1 1"), seldom = index_of("2"), other = index_of("2 3");
    ASSERT_LT(often, weighted.codes.size());
    ASSERT_LT(seldom, weighted.codes.size());
    EXPECT_EQ(weighted.weight[often], 16);
    EXPECT_EQ(weighted.weight[seldom], 1);
    EXPECT_EQ(weighted.weight[other], 4);
    std::vector<int> seen(weighted.codes.size(), 0);
    const int questions = 6000;
    int last = -1;
    for (int i = 0; i < questions; ++i) {
        const int chosen = quiz_next(&weighted);
        EXPECT_NE(chosen, last);
        last = chosen;
        quiz_score(&weighted, chosen, true);
        ++seen[static_cast<size_t>(chosen)];
    }
    // 48 codes of 4, one of 16, one of 1: about 6000 * 16 / 209 = 459, 115 and 29 times (a
    // little less for the heavy code, which never comes twice in a row). The seed fixes the
    // counts; the bounds only say the shares are the weights'.
    EXPECT_GT(seen[often], 330);
    EXPECT_LT(seen[often], 560);
    EXPECT_GT(seen[other], 70);
    EXPECT_LT(seen[other], 170);
    EXPECT_LT(seen[seldom], 60);
    EXPECT_GT(seen[seldom], 5);
    // A missed code still comes round, whatever its weight.
    quiz_score(&weighted, static_cast<int>(seldom), false);
    for (int i = 0; i < quiz_retry_after; ++i) quiz_score(&weighted, quiz_next(&weighted), true);
    EXPECT_EQ(quiz_next(&weighted), static_cast<int>(seldom));
}

struct AnswerCase {
    const char* typed;
    bool understood;
    std::vector<std::string> codes;
};

TEST(Quiz, AnswersRead) {
    const AnswerCase cases[] = {
        {"3 1 1", true, {"3 1 1"}},
        {"  3 1 1 ", true, {"3 1 1"}},
        {"3-1-1", true, {"3 1 1"}},
        {"3,1.1/", true, {"3 1 1"}},
        {"311", true, {"3 1 1", "311"}},
        {"16", true, {"1 6", "16"}},
        {"16 2", true, {"16 2"}},
        {"4", true, {"4"}},
        {"/4", true, {"3 1 1"}},
        {"-4", true, {"3 1 1"}},
        {"tes", true, {"2"}},
        {"/Tes", true, {"2"}},
        {"9a", true, {"1 2 2"}},
        {"/BBISG", true, {"1 4"}},
        {"/CLOSE", true, {"7 5 5"}},
        {"", false, {}},
        {"   ", false, {}},
        {"/", false, {}},
        {"nonsense", false, {}},
        {"/TAP", false, {}},
        // Switches that do something else, or only begin like a code's name.
        {"/SARC", false, {}},
        {"/WAV:2", false, {}},
        {"/?", false, {}},
        {"/ATTENDBLOCKS", false, {}},
        {"3 0 1", false, {}},
        {"301", false, {}},
        {"3 x 1", false, {}},
        {"12345678", false, {}},
    };
    for (const AnswerCase& c : cases) {
        const Answer got = parse_answer(c.typed);
        EXPECT_EQ(got.understood, c.understood) << c.typed;
        EXPECT_EQ(got.codes, c.codes) << c.typed;
    }
    EXPECT_FALSE(parse_answer(nullptr).understood);
}

TEST(Quiz, AnyWayOfNamingTheCodeCounts) {
    EXPECT_TRUE(answer_is(parse_answer("311"), "3 1 1"));
    EXPECT_TRUE(answer_is(parse_answer("/4"), "3 1 1"));
    EXPECT_TRUE(answer_is(parse_answer("16"), "16"));
    EXPECT_TRUE(answer_is(parse_answer("/9"), "1 4"));
    EXPECT_TRUE(answer_is(parse_answer("bbisg"), "1 4"));
    EXPECT_FALSE(answer_is(parse_answer("4"), "3 1 1"));
    EXPECT_FALSE(answer_is(parse_answer("/1"), "3 1 1"));
    EXPECT_FALSE(answer_is(parse_answer("xyz"), "3 1 1"));
}

TEST(Quiz, SwitchesOfACode) {
    ASSERT_EQ(switches_of_code("3 1 1").size(), 1u);
    EXPECT_STREQ(switches_of_code("3 1 1")[0]->name, "/4");
    EXPECT_TRUE(switches_of_code("3 1 2").empty());
}

}  // namespace

namespace {

TEST(Quiz, AWrongAnswerIsExplained) {
    const struct {
        const char* answer;
        const char* code;
        const char* why;
    } cases[] = {
        // What was given alone: the verdict above it names the code it should have been.
        {"2 3", "3 2", "You gave 2 3, which is /0 Class 0 - Light engine."},
        // A switch's name: the code it rings.
        {"/0", "3 2", "You gave 2 3, which is /0 Class 0 - Light engine."},
        // Digits run together: the reading the table lists ("2 3", not "23").
        {"23", "3 2", "You gave 2 3, which is /0 Class 0 - Light engine."},
        // No switch rings it: the code alone.
        {"9 9 9", "2 3", "You gave 9 9 9."},
    };
    for (const auto& c : cases) {
        const Answer answer = parse_answer(c.answer);
        ASSERT_TRUE(answer.understood) << c.answer;
        EXPECT_EQ(explain_miss(answer, c.code), c.why) << c.answer;
    }
}

}  // namespace

namespace {

TEST(Quiz, ASubsetOfCodes) {
    const struct {
        std::vector<std::string> only;
        std::vector<std::string> codes;  // empty: every code
    } cases[] = {
        {{"3 1 1", "4", "3 1", "1 3 1"}, {"4", "3 1", "1 3 1", "3 1 1"}},  // the table's order
        {{"3 1 1", "3 1 1"}, {"3 1 1"}},                                   // given twice
        {{"9 9 9", "2 3"}, {"2 3"}},                                       // unlisted left out
        {{"9 9 9"}, {}},                                                   // none listed: all
        {{}, {}},
    };
    const size_t all = quiz_start(1).codes.size();
    for (const auto& c : cases) {
        const Quiz quiz = quiz_start(1, c.only);
        if (c.codes.empty()) {
            EXPECT_EQ(quiz.codes.size(), all);
        } else {
            EXPECT_EQ(quiz.codes, c.codes);
        }
    }
    // One code alone is asked every time.
    Quiz one = quiz_start(7, {"2 3"});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(quiz_next(&one), 0);
    // Two codes take turns.
    Quiz two = quiz_start(7, {"2 3", "4"});
    int last = quiz_next(&two);
    for (int i = 0; i < 6; ++i) {
        const int next = quiz_next(&two);
        EXPECT_NE(next, last);
        last = next;
    }
}

}  // namespace
