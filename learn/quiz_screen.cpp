// The quiz at the console: a code rung, the answer typed, what the code was, and the score
// at the end.
#include "learn/quiz_screen.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bells/code_table.h"
#include "bells/player.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "learn/learn_screen.h"
#include "learn/progress.h"
#include "learn/quiz.h"

namespace {

constexpr int answer_limit = 40;
constexpr int missed_shown = 3;
constexpr int recent_shown = 5;

// The title bar, with the score so far at its right.
std::string title_of(const Quiz& quiz) {
    std::string title = " PEALWIRE quiz";
    if (quiz_answered(quiz) > 0) {
        const std::string score = "right " + std::to_string(quiz_right(quiz)) + " of " +
                                  std::to_string(quiz_answered(quiz)) + " ";
        title += std::string(79 - title.size() - score.size(), ' ') + score;
    }
    return title;
}

// The code and every switch the help page gives it, with its description.
void show_code(const std::string& code) {
    stdout_printf("  %s", code.c_str());
    bool first = true;
    for (const SwitchInfo* row : switches_of_code(code)) {
        if (!first) stdout_printf("\n  %*s", static_cast<int>(code.size()), "");
        stdout_printf("   %-12s %s", row->name, row->description);
        first = false;
    }
    stdout_printf("\n");
}

std::string times(int n) {
    if (n == 1) return "once";
    if (n == 2) return "twice";
    return std::to_string(n) + " times";
}

void show_score(const Quiz& quiz) {
    const int answered = quiz_answered(quiz);
    stdout_printf("\nAsked %d, right %d", answered, quiz_right(quiz));
    if (answered > 0) stdout_printf(" (%d%%)", quiz_right(quiz) * 100 / answered);
    stdout_printf(".\n");
    const std::vector<int> missed = quiz_most_missed(quiz, missed_shown);
    if (!missed.empty()) {
        stdout_printf("Missed most often:\n");
        for (int index : missed) {
            const std::string& code = quiz.codes[static_cast<size_t>(index)];
            const SwitchInfo* row = code_name(code);
            stdout_printf("  %-7s %-12s %-9s %s\n", code.c_str(), row == nullptr ? "" : row->name,
                          times(quiz.missed[static_cast<size_t>(index)]).c_str(),
                          row == nullptr ? "" : row->description);
        }
    }
    stdout_flush();
}

// A quiz over some codes only is a drill: its score is not a whole quiz's.
const char* quiz_mode(const Quiz& quiz) {
    return quiz.codes.size() < quiz_start(0).codes.size() ? "drill" : "quiz";
}

ProgressEntry quiz_progress(const Quiz& quiz) {
    ProgressEntry entry;
    entry.mode = quiz_mode(quiz);
    entry.right = quiz_right(quiz);
    entry.asked = quiz_answered(quiz);
    // Every code answered, with how often: the next quizzes weigh the codes always right too.
    for (size_t i = 0; i < quiz.codes.size(); ++i) {
        const int answered = quiz.right[i] + quiz.missed[i];
        if (answered > 0) entry.missed.push_back({quiz.codes[i], quiz.missed[i], answered});
    }
    return entry;
}

// What the screen shows while a key is awaited, so that a stop and continue (Ctrl-Z, then fg)
// can draw it again over the shell's text at once.
struct Shown {
    std::string title;
    int question = 0;
    const std::string* typed = nullptr;  // the answer, as far as it is typed
    const std::string* code = nullptr;   // the code, once the verdict is shown
    bool right = false;
    std::string why;  // what a wrong answer was
};
Shown shown;
// The last sessions' scores, shown over the first question.
std::string recent;

constexpr const char* next_prompt = "R rings it again, Esc ends, any other key goes on";

void draw_question(const std::string& title, int question) {
    learn::redraw(title.c_str());
    stdout_printf(
        "Listen, then type the code in digits (3 1 1 or 311) or as a switch (/4, TES).\n");
    stdout_printf("Enter alone rings it again; Esc ends the quiz.\n\n");
    if (question == 1 && !recent.empty()) stdout_printf("%s\n\n", recent.c_str());
    stdout_printf("Code %d\n", question);
}

void draw_verdict(bool right, const std::string& code, const std::string& why) {
    stdout_printf("\n");
    learn::print_in(right ? learn::attr_right : learn::attr_wrong,
                    right ? "Right:" : "Wrong, it was:");
    stdout_printf("\n");
    show_code(code);
    if (!right && !why.empty()) learn::print_in(learn::attr_note, why + "\n");
    stdout_printf("\n");
}

void redraw_shown() {
    draw_question(shown.title, shown.question);
    stdout_printf("Your answer: %s", shown.typed != nullptr ? shown.typed->c_str() : "");
    if (shown.code != nullptr) {
        stdout_printf("\n");
        draw_verdict(shown.right, *shown.code, shown.why);
        stdout_printf("%s", next_prompt);
    }
    stdout_flush();
}

// What the quiz rings with: where its strikes go, how fast, and the sound.
struct Bell {
    Sink* sink;
    Tempo tempo;
    const char* wav_path;
};

void ring(const Bell& bell, const std::string& code, bool16 debug) {
    stdout_flush();
    play_signal(*bell.sink, bell.tempo, bell.wav_path, code.c_str(), debug);
}

// One question: the code rung, answers read until one is understood. False when the reader
// ends the quiz.
bool ask(Quiz* quiz, const Bell& bell, bool16 debug) {
    const int index = quiz_next(quiz);
    const std::string code = quiz->codes[static_cast<size_t>(index)];
    shown = Shown{title_of(*quiz), quiz->questions, nullptr, nullptr, false, ""};
    draw_question(shown.title, shown.question);
    ring(bell, code, debug);

    Answer answer;
    std::string line;
    stdout_printf("Your answer: ");
    for (;;) {
        shown.typed = &line;
        // Enter alone rings the code again and leaves the prompt as it was, not a row of it.
        const int key = learn::read_line(&line, answer_limit, true);
        if (key != 1) return false;
        if (line.empty()) {
            ring(bell, code, debug);
            continue;
        }
        answer = parse_answer(line.c_str());
        if (answer.understood) break;
        learn::print_in(learn::attr_note, "Not a code or a code switch: " + line + "\n");
        stdout_printf("Your answer: ");
    }
    const bool right = answer_is(answer, code);
    quiz_score(quiz, index, right);
    shown.why = right ? "" : explain_miss(answer, code);
    draw_verdict(right, code, shown.why);
    shown.code = &code;
    shown.right = right;

    for (;;) {
        stdout_flush();
        const int key = prompt_key(next_prompt);
        if (learn::ends(key)) return false;
        if (key == key_fn_prefix || key == key_nav_prefix) {
            if (key_waiting() > 0) read_key();
            return true;
        }
        if (key != 'r' && key != 'R') return true;
        ring(bell, code, debug);
    }
}

}  // namespace

int run_quiz(Sink& sink, Tempo tempo, const char* wav_path, bool16 debug, std::uint64_t seed,
             const std::vector<std::string>& only) {
    if (!learn::begin("/QUIZ", " PEALWIRE quiz")) return 2;
    // Ctrl-C ends the quiz with its score shown and kept, as Esc does.
    keyboard_take_ctrl_c();
    sink.set_debug(debug != 0);
    const std::vector<ProgressEntry> history = progress_history();
    Quiz quiz = quiz_start(seed, only);
    recent = recent_scores_text(history, quiz_mode(quiz), recent_shown);
    quiz_weigh(&quiz, history, std::time(nullptr));
    keyboard_on_resume(redraw_shown);
    const Bell bell{&sink, tempo, wav_path};
    while (ask(&quiz, bell, debug)) {
    }
    keyboard_on_resume(nullptr);
    shown = Shown{};
    show_score(quiz);
    progress_keep(quiz_progress(quiz));
    learn::end(sink);
    return 0;
}
