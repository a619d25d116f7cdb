// The quiz's logic: which code to ring next, how an answer reads, and the score. Plain
// functions over plain data with a seeded choice, so that a test can replay a whole quiz.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "bells/switches.h"
#include "learn/progress.h"

// A missed code comes round again after this many other codes.
constexpr int quiz_retry_after = 2;

// Spaced repetition over days: a code's share of the random choice comes from the last
// quiz_history_sessions quizzes kept (drills of some codes among them), each answer in them
// counting half as much for every quiz_half_life_days days since. With m its misses and r its right
// answers so counted, a code weighs (1 + 2m) / (1 + r) of a code with no past, kept between a
// quarter and four times, in quarters: a code missed lately comes up to four times as often, one
// always right lately down to a quarter as often, and both drift back to the normal share as the
// days pass.
constexpr int quiz_history_sessions = 30;
constexpr double quiz_half_life_days = 7.0;
constexpr int quiz_weight_normal = 4;  // a code with no past
constexpr int quiz_weight_least = 1;
constexpr int quiz_weight_most = 16;

struct Quiz {
    std::vector<std::string> codes;  // the table's distinct codes, in its order
    std::vector<int> asked;          // per code
    std::vector<int> right;          // per code
    std::vector<int> missed;         // per code
    std::vector<int> due;            // per code: the question it comes round again at, or 0
    std::vector<int> weight;         // per code: its share of the random choice
    int questions = 0;               // asked so far
    int last = -1;                   // the code asked last
    std::uint64_t random = 0;        // the choice's state
};

// A quiz over every listed code in force (the help page's, with the user's own), nothing asked
// yet; `seed` fixes the choice. Codes in `only` ("3 1 1") that the table lists restrict it to
// them, in the table's order; when none of them is listed, every code is asked.
Quiz quiz_start(std::uint64_t seed, const std::vector<std::string>& only = {});

// `code`'s weight (quiz_weight_least to quiz_weight_most) from the quiz lines of `history`
// (oldest first) at `now`; quiz_weight_normal when they never asked it. A line dated after
// `now` counts as today's; a line without the codes asked (an older one) tells only the misses.
int quiz_weight(const std::string& code, const std::vector<ProgressEntry>& history,
                std::time_t now);

// Weighs every code of `quiz` from `history` at `now`, as quiz_weight does. Without it, or when
// the past says nothing, every code is as likely as the others.
void quiz_weigh(Quiz* quiz, const std::vector<ProgressEntry>& history, std::time_t now);

// The index (into quiz.codes) of the next code to ring, and counts it as asked: a missed code
// whose turn has come, else a code chosen at random by its weight, never the one just asked.
int quiz_next(Quiz* quiz);

// Scores the answer to code `index`; a miss brings the code round again quiz_retry_after
// codes later.
void quiz_score(Quiz* quiz, int index, bool right);

// Total answers and right answers.
int quiz_answered(const Quiz& quiz);
int quiz_right(const Quiz& quiz);

// Up to `limit` codes missed at least once, most often missed first (the table's order
// between equals).
std::vector<int> quiz_most_missed(const Quiz& quiz, int limit);

// What a typed answer says: the code in digits ("3 1 1", "3-1-1", "311"), or the name of a
// code switch ("/4", "-4", "TES", in any letter case).
struct Answer {
    bool understood = false;
    std::vector<std::string> codes;  // the codes it can mean, written "3 1 1"
};
Answer parse_answer(const char* text);

// Whether the answer names `code`: any switch of the same code counts, and a run of digits
// counts as one digit a group or as one group ("16").
bool answer_is(const Answer& answer, const std::string& code);

// The listed switches in force for `code` (several for one code), or none.
std::vector<const SwitchInfo*> switches_of_code(const std::string& code);

// `code` with the switch that names it and its description ("3 2, /8 Express freight"), or the
// code alone when no switch rings it (bells/code_table.h, code_name).
std::string code_named(const std::string& code);

// What a wrong answer was: "You gave 2 3, which is /0 Light engine."; the verdict above it
// names the code it should have been. Of the codes the answer can mean, the first the table
// lists is named; "" for an answer that means no code.
std::string explain_miss(const Answer& answer, const std::string& code);
