// The quiz's logic: the choice of code, the answers' reading and the score.
#include "learn/quiz.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "bells/code.h"
#include "bells/code_table.h"

namespace {

// Knuth's MMIX generator: the same sequence from the same seed everywhere.
std::uint32_t next_random(Quiz* quiz) {
    quiz->random = quiz->random * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the top 31 bits: modulo a power of two, the low bits of such a generator repeat after
    // short periods.
    return static_cast<std::uint32_t>(quiz->random >> 33);
}

}  // namespace

Quiz quiz_start(std::uint64_t seed, const std::vector<std::string>& only) {
    Quiz quiz;
    // Pass 0 takes the listed codes that are also in `only`. If none is, pass 1 takes the whole
    // table, so a choice that matches nothing gives a full quiz instead of an empty one.
    for (int pass = only.empty() ? 1 : 0; pass < 2 && quiz.codes.empty(); ++pass) {
        for (const SwitchInfo* row : listed_codes()) {
            const std::string code = row->code;
            if (pass == 0 && std::find(only.begin(), only.end(), code) == only.end()) continue;
            // Several switches may ring the same code, which is to be one question and not have a
            // greater chance of being drawn.
            if (std::find(quiz.codes.begin(), quiz.codes.end(), code) == quiz.codes.end()) {
                quiz.codes.push_back(code);
            }
        }
    }
    const size_t n = quiz.codes.size();
    // These lists run parallel to `codes`: one index means the same code in all of them.
    quiz.asked.assign(n, 0);
    quiz.right.assign(n, 0);
    quiz.missed.assign(n, 0);
    quiz.due.assign(n, 0);
    // Equal weights, so a quiz that is never given to quiz_weigh draws evenly.
    quiz.weight.assign(n, 1);
    quiz.random = seed;
    return quiz;
}

int quiz_weight(const std::string& code, const std::vector<ProgressEntry>& history,
                std::time_t now) {
    double missed = 0;
    double right = 0;
    bool known = false;
    int sessions = 0;
    // Goes from the newest session back, so the limit drops the oldest. A session counts toward it
    // before its date is read, even if that date then proves unusable.
    for (auto e = history.rbegin(); e != history.rend() && sessions < quiz_history_sessions; ++e) {
        if (e->mode != "quiz" && e->mode != "drill") continue;
        ++sessions;
        std::time_t when = 0;
        if (!progress_time(e->date, &when)) continue;
        // Whole days only, and a session dated in the future, as after a clock was set back,
        // counts as today's.
        const double days = now > when ? std::floor(static_cast<double>(now - when) / 86400) : 0;
        // A session's counts halve with every quiz_half_life_days of age.
        const double counts = std::pow(0.5, days / quiz_half_life_days);
        for (const MissedCode& m : e->missed) {
            if (m.code != code) continue;
            known = true;
            missed += counts * m.times;
            // Where the line does not say how often the code was asked, -1 fails this test and no
            // right answers are assumed.
            if (m.asked > m.times) right += counts * (m.asked - m.times);
        }
    }
    // A code absent from the history is not treated as either weak or strong.
    if (!known) return quiz_weight_normal;
    // The ones keep the share defined and above 0, and a miss weighs double. One miss and two
    // right answers give 3 / 3, the normal weight; two misses alone give 5 times it; three right
    // answers alone give a quarter.
    const double share = (1 + 2 * missed) / (1 + right);
    const int weight = static_cast<int>(std::lround(share * quiz_weight_normal));
    return std::min(std::max(weight, quiz_weight_least), quiz_weight_most);
}

void quiz_weigh(Quiz* quiz, const std::vector<ProgressEntry>& history, std::time_t now) {
    int common = 0;
    for (size_t i = 0; i < quiz->codes.size(); ++i) {
        quiz->weight[i] = quiz_weight(quiz->codes[i], history, now);
        // The gcd of 0 and a number is that number, so starting at 0 takes the first weight as it
        // is. Weights 4, 8 and 4 end with 4 and become 1, 2 and 1.
        common = std::gcd(common, quiz->weight[i]);
    }
    // Shares in their lowest terms: equal shares draw from the sequence exactly as unweighed.
    if (common > 1) {
        for (int& w : quiz->weight) w /= common;
    }
}

int quiz_next(Quiz* quiz) {
    const int question = quiz->questions + 1;
    int chosen = -1;
    // The longest overdue first, so two misses in a row both come round.
    for (size_t i = 0; i < quiz->codes.size(); ++i) {
        const int due = quiz->due[i];
        // A due of 0 means no retry is waiting. The code just asked is passed over even when due,
        // and stays due for a later question.
        if (due > 0 && due <= question && static_cast<int>(i) != quiz->last &&
            (chosen < 0 || due < quiz->due[static_cast<size_t>(chosen)])) {
            chosen = static_cast<int>(i);
        }
    }
    // One code alone is asked again and again.
    if (chosen < 0 && quiz->codes.size() == 1) chosen = 0;
    if (chosen < 0) {
        // Every code but the last one asked, each by its weight.
        std::uint32_t total = 0;
        for (size_t i = 0; i < quiz->codes.size(); ++i) {
            if (static_cast<int>(i) != quiz->last)
                total += static_cast<std::uint32_t>(quiz->weight[i]);
        }
        // The total must be above 0, which holds while some code other than the last one has a
        // positive weight.
        std::uint32_t pick = next_random(quiz) % total;
        for (size_t i = 0; i < quiz->codes.size(); ++i) {
            if (static_cast<int>(i) == quiz->last) continue;
            const std::uint32_t w = static_cast<std::uint32_t>(quiz->weight[i]);
            // Each code owns a stretch as long as its weight. With weights 1, 3 and 1, a pick of 2
            // passes the first, becomes 1 and falls within the second.
            if (pick < w) {
                chosen = static_cast<int>(i);
                break;
            }
            pick -= w;
        }
    }
    const size_t at = static_cast<size_t>(chosen);
    // The retry is used up by asking; another miss sets a new one in quiz_score.
    quiz->due[at] = 0;
    ++quiz->asked[at];
    quiz->questions = question;
    quiz->last = chosen;
    return chosen;
}

// Belongs after the quiz_next that gave `index`, since the retry is counted from the question now
// open.
void quiz_score(Quiz* quiz, int index, bool right) {
    const size_t at = static_cast<size_t>(index);
    if (right) {
        ++quiz->right[at];
    } else {
        ++quiz->missed[at];
        // The extra 1 leaves quiz_retry_after whole questions in between: were that 3, a miss at
        // question 5 would be due at question 9.
        quiz->due[at] = quiz->questions + quiz_retry_after + 1;
    }
}

// Counts scored answers, so a question asked but left without an answer is not in it, though it is
// in `asked`.
int quiz_answered(const Quiz& quiz) {
    int total = 0;
    for (size_t i = 0; i < quiz.codes.size(); ++i) total += quiz.right[i] + quiz.missed[i];
    return total;
}

int quiz_right(const Quiz& quiz) {
    int total = 0;
    for (int r : quiz.right) total += r;
    return total;
}

std::vector<int> quiz_most_missed(const Quiz& quiz, int limit) {
    std::vector<int> missed;
    for (size_t i = 0; i < quiz.codes.size(); ++i) {
        if (quiz.missed[i] > 0) missed.push_back(static_cast<int>(i));
    }
    // The stable sort leaves codes missed equally often in the order of the quiz's list.
    std::stable_sort(missed.begin(), missed.end(), [&quiz](int a, int b) {
        return quiz.missed[static_cast<size_t>(a)] > quiz.missed[static_cast<size_t>(b)];
    });
    if (static_cast<int>(missed.size()) > limit) missed.resize(static_cast<size_t>(limit));
    return missed;
}

Answer parse_answer(const char* text) {
    Answer answer;
    std::string s = text ? text : "";
    // Spaces around the answer do not count.
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return answer;
    s = s.substr(first, s.find_last_not_of(' ') - first + 1);

    const bool digits_only =
        s.find_first_not_of(std::string("0123456789") + code_separators) == std::string::npos;
    // An answer led by a slash or a hyphen is tried as a switch, even if the rest is digits.
    if (digits_only && s[0] != '/' && s[0] != '-') {
        std::vector<std::string> groups;
        size_t at = 0;
        while (at < s.size()) {
            const size_t end = std::min(s.find_first_of(code_separators, at), s.size());
            // Separators in a row make no empty group, so "3,  1" reads as "3 1".
            if (end > at) groups.push_back(s.substr(at, end - at));
            at = end + 1;
        }
        for (const std::string& group : groups) {
            // Six digits always fit an int, so stoi cannot overflow; a group of 0 beats leaves the
            // answer not understood.
            if (group.size() > 6 || std::stoi(group) == 0) return answer;
        }
        auto join = [](const std::vector<std::string>& parts) {
            std::string code;
            for (const std::string& part : parts) code += (code.empty() ? "" : " ") + part;
            return code;
        };
        std::vector<std::string> normal;
        // Going through a number drops leading zeros, so "03 1" matches the table's "3 1".
        for (const std::string& group : groups) normal.push_back(std::to_string(std::stoi(group)));
        if (groups.size() == 1 && groups[0].size() > 1) {
            // "311" is most likely one digit a group; "16" may be a group of its own. A zero
            // in "301" is a typing slip, not a group of thirty.
            if (groups[0].find('0') != std::string::npos) return answer;
            std::vector<std::string> digits;
            for (char c : groups[0]) digits.push_back(std::string(1, c));
            // Both readings are kept, digit by digit first: "16" gives "1 6" and then "16", and
            // answer_is accepts either.
            answer.codes.push_back(join(digits));
        }
        answer.understood = true;
        answer.codes.push_back(join(normal));
        return answer;
    }
    std::string name = s;
    // "-x", "/x" and plain "x" all become "/x" before the lookup.
    if (name[0] == '-') name[0] = '/';
    if (name[0] != '/') name = "/" + name;
    const SwitchInfo* row = match_code_switch(name.c_str());
    // A switch that does something other than ring has no code to answer with.
    if (row != nullptr && row->action == SwitchAction::ring) {
        answer.understood = true;
        answer.codes.push_back(row->code);
    }
    return answer;
}

bool answer_is(const Answer& answer, const std::string& code) {
    return std::find(answer.codes.begin(), answer.codes.end(), code) != answer.codes.end();
}

// An empty result also tells explain_miss that the table has no such code.
std::vector<const SwitchInfo*> switches_of_code(const std::string& code) {
    std::vector<const SwitchInfo*> rows;
    for (const SwitchInfo* row : listed_codes()) {
        if (code == row->code) rows.push_back(row);
    }
    return rows;
}

std::string code_named(const std::string& code) {
    const SwitchInfo* row = code_name(code);
    if (row == nullptr) return code;
    return code + ", " + row->name + " " + row->description;
}

std::string explain_miss(const Answer& answer, const std::string&) {
    if (answer.codes.empty()) return "";
    std::string given = answer.codes[0];
    for (const std::string& c : answer.codes) {
        // Of two readings, the first one in the table is named, so "16" is not reported as "1 6"
        // if only "16" is listed. If neither is, the first reading stands.
        if (!switches_of_code(c).empty()) {
            given = c;
            break;
        }
    }
    const std::string named = code_named(given);
    // code_named puts a comma and a space after the code; skipping the comma but not the space
    // turns "3 1, /x" into "3 1, which is /x".
    const std::string which =
        named == given ? given : given + ", which is" + named.substr(given.size() + 1);
    return "You gave " + which + ".";
}
