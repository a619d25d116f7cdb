// The quiz's logic: the seeded choice, the score, a missed code coming round again, and how
// typed answers read.
#include "learn/quiz.h"

#include <gtest/gtest.h>

#include <string>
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
        {"2 3", "3 2",
         "You gave 2 3, which is /0 Class 0 - Light engine;\n"
         "it was 3 2, /8 Class 8 - 35 mph freight (partially-fitted)."},
        // A switch's name: the code it rings.
        {"/0", "3 2",
         "You gave 2 3, which is /0 Class 0 - Light engine;\n"
         "it was 3 2, /8 Class 8 - 35 mph freight (partially-fitted)."},
        // Digits run together: the reading the table lists ("2 3", not "23").
        {"23", "3 2",
         "You gave 2 3, which is /0 Class 0 - Light engine;\n"
         "it was 3 2, /8 Class 8 - 35 mph freight (partially-fitted)."},
        // No switch rings it: the code alone.
        {"9 9 9", "2 3", "You gave 9 9 9;\nit was 2 3, /0 Class 0 - Light engine."},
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
