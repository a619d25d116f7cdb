// A shift at the console: the sections' state, the exchange so far, a hint on request, each
// code tapped on its line's key and sent when a pause ends it, each box's codes rung on its own
// bell, and the grade at the end.
#include "learn/shift_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bells/code.h"
#include "bells/player.h"
#include "bells/tempo.h"
#include "block/train_register.h"
#include "console/console.h"
#include "console/key_times.h"
#include "learn/block_exchange.h"
#include "learn/computer_box.h"
#include "learn/learn_screen.h"
#include "learn/progress.h"
#include "learn/tap_decoder.h"
#include "util/clock.h"

namespace {

// The pause after the last tap that ends a code, as on the tapper.
constexpr int end_pause_ms = 2000;
constexpr int instruments_top = 3;
constexpr int hint_row = 5;
constexpr int status_row = 7;
constexpr int log_top = 9;

// The rows reach one column short of the window's edge (79 at least), which no row may reach
// without moving the cursor on.
int screen_width() {
    return std::max(79, window_width() - 1);
}

// The exchange fills the window down to its last row, and never past it: a row written below
// it would scroll the keys off the top.
int log_rows() {
    return std::max(1, window_height() - log_top + 1);
}

std::string clock_text(long long ms) {
    const long long seconds = ms < 0 ? 0 : ms / 1000;
    const std::string tens = seconds % 60 < 10 ? "0" : "";
    return std::to_string(seconds / 60) + ":" + tens + std::to_string(seconds % 60);
}

std::string lower(std::string text) {
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

int upper(int key) {
    return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

// One row of the screen, written over whatever it held.
void put_row(int row, std::uint16_t attr, const std::string& text) {
    stdout_flush();
    move_cursor(1, row);
    set_text_attr(attr);
    const int width = screen_width();
    stdout_printf("%-*.*s", width, width, text.c_str());
    reset_text_attr();
    stdout_flush();
}

// What a code says in the exchange, then its name: the name once when it says the same
// ("Train entering section acknowledged"). What it says comes first, so that a long name cut
// at the screen's edge takes nothing of it.
std::string meaning(const std::string& code, const std::string& role) {
    const std::string name = code_description(code);
    if (role.empty()) return name;
    if (!name.empty() && role.compare(0, name.size(), lower(name)) == 0) {
        return name + role.substr(name.size());
    }
    if (name.empty()) return role;
    return role + " (" + name + ")";
}

// `hidden`: a code rung but not yet answered, for a trainee who works by ear.
std::string event_text(const ExchangeEvent& e, bool hidden = false) {
    char head[48];
    const char* where = e.side == BoxSide::rear ? "rear" : "advance";
    switch (e.kind) {
        case ExchangeEvent::Kind::from_box:
            std::snprintf(head, sizeof head, "from %-8s %-7s", where,
                          hidden ? "?" : e.code.c_str());
            return clock_text(e.at_ms) + "  " + head +
                   (hidden ? "answer it to see it" : meaning(e.code, e.text));
        case ExchangeEvent::Kind::to_box:
            std::snprintf(head, sizeof head, "to %-10s %-7s", where, e.code.c_str());
            return clock_text(e.at_ms) + "  " + head +
                   (e.text.empty() ? code_description(e.code) : meaning(e.code, e.text));
        case ExchangeEvent::Kind::train:
            std::snprintf(head, sizeof head, "%-13s %-7s", "train", e.code.c_str());
            return clock_text(e.at_ms) + "  " + head + e.text;
        case ExchangeEvent::Kind::instrument:
            std::snprintf(head, sizeof head, "%-13s %-7s", e.code == "yours" ? "you turn" : where,
                          e.code == "yours" ? where : "turns");
            return clock_text(e.at_ms) + "  " + head + e.text;
        case ExchangeEvent::Kind::note:
            break;
    }
    return clock_text(e.at_ms) + "  ! " + e.text;
}

std::uint16_t event_attr(const ExchangeEvent& e) {
    switch (e.kind) {
        case ExchangeEvent::Kind::from_box:
        case ExchangeEvent::Kind::instrument:
            return learn::attr_code;
        case ExchangeEvent::Kind::to_box:
            return e.text.empty() ? learn::attr_wrong : learn::attr_right;
        default:
            return learn::attr_note;
    }
}

struct ShiftScreen {
    Exchange* ex = nullptr;
    Line* lines[box_sides] = {};
    const char* wav[box_sides] = {};
    Sink* sink = nullptr;
    Tempo tempo = normal_tempo;
    bool16 debug = 0;
    bool by_ear = false;
    long long start_us = 0;
    int tapping = -1;  // the line a code is being tapped on, or -1
    std::vector<TapPress> presses;
    std::uint32_t code_seq = 0;
    int known_beat_ms = 0;
    bool hint_on = false;
    int hints_asked = 0;
    std::string status;
    int drawn_cols = 0;  // the window's size when the screen was last cleared
    int drawn_rows = 0;
    TrainRegister book;
    std::time_t start_time = 0;  // the wall clock at the shift's time 0, for the register
};

// What the exchange booked since last time, into the train register.
void book_register(ShiftScreen* s) {
    for (ExchangeBooking& booked : s->ex->booked) {
        booked.entry.time =
            register_time_text(s->start_time + static_cast<std::time_t>(booked.at_ms / 1000));
        register_add(&s->book, booked.entry);
    }
    s->ex->booked.clear();
}

// The user's commutator turned by `key`; false for no turning key.
bool turn_key(ShiftScreen* s, int key, long long at_us) {
    for (int side = 0; side < box_sides; ++side) {
        for (int at = 0; at < 3; ++at) {
            if (key != instrument_turn_keys[side][at]) continue;
            exchange_user_turn(s->ex, side == 0 ? BoxSide::rear : BoxSide::advance,
                               instrument_key_state(at), (at_us - s->start_us) / 1000);
            book_register(s);
            return true;
        }
    }
    return false;
}

std::string title_of(const ShiftScreen& s) {
    std::string title = " PEALWIRE shift";
    const ExchangeGrade& grade = s.ex->grade;
    if (grade.right + grade.wrong > 0) {
        const std::string score =
            "right " + std::to_string(grade.right) + "  wrong " + std::to_string(grade.wrong) + " ";
        title +=
            std::string(static_cast<size_t>(screen_width()) - title.size() - score.size(), ' ') +
            score;
    }
    return title;
}

std::string hint_text(const ExchangeHint& hint) {
    const std::string to =
        hint.side == BoxSide::rear ? " Hint, to rear:    " : " Hint, to advance: ";
    // The instrument first, the code with it: "turn Q, send 3 1 1" when both are due.
    std::string turn;
    if (hint.turn) {
        const int side = hint.side == BoxSide::rear ? 0 : 1;
        turn = std::string("turn ") + instrument_turn_keys[side][instrument_key_of(hint.turn_to)];
        if (!hint.user_turn) {
            return to + turn + ": your instrument to " + block_text(hint.turn_to);
        }
        turn += ", ";
    }
    if (hint.user_turn) return to + turn + "send " + hint.code + "  (" + hint.text + ")";
    if (hint.user_turn) return to + "send " + hint.code + "  (" + hint.text + ")";
    if (!hint.code.empty()) return to + hint.code + " " + hint.text;
    return to + hint.text;
}

bool resized(const ShiftScreen& s) {
    return window_width() != s.drawn_cols || window_height() != s.drawn_rows;
}

void note_size(ShiftScreen* s) {
    s->drawn_cols = window_width();
    s->drawn_rows = window_height();
}

// A line's two instruments: the user's commutator with its keys, then the repeater.
std::string instruments_text(const BlockLine& line, int side) {
    return " " + instrument_row(side == 0 ? "Rear" : "Advance", 7,
                                std::string(instrument_turn_keys[side], 3), line.instruments);
}

void draw(ShiftScreen* screen) {
    const ShiftScreen& s = *screen;
    // The rows are written over, never cleared, and only their columns: after a resize the
    // console may have rewrapped text anywhere, the last column too, which no row may reach
    // without moving the cursor on. So a new size starts from a clear screen.
    if (resized(s)) {
        clear_screen(' ', -1);
        note_size(screen);
    }
    put_row(1, learn::attr_title, title_of(s));
    char keys[96];
    std::snprintf(keys, sizeof keys,
                  " %c taps to the box in rear   %c taps to the box in advance   "
                  "%c hint   Esc ends",
                  shift_rear_key, shift_advance_key, shift_hint_key);
    put_row(2, 7, keys);
    for (int side = 0; side < box_sides; ++side) {
        put_row(instruments_top + side, learn::attr_code,
                instruments_text(s.ex->block[side], side));
    }
    const std::vector<ExchangeHint> hints = exchange_hints(*s.ex);
    for (int side = 0; side < box_sides; ++side) {
        put_row(hint_row + side, learn::attr_note,
                s.hint_on ? hint_text(hints[static_cast<size_t>(side)]) : "");
    }
    put_row(status_row, 7, s.status);
    put_row(log_top - 1, 7, std::string(static_cast<size_t>(screen_width()), '-'));
    const std::vector<ExchangeEvent>& events = s.ex->events;
    const size_t rows = static_cast<size_t>(log_rows());
    const size_t first = events.size() > rows ? events.size() - rows : 0;
    // By ear, a code rung stays hidden until the user has sent a code on its line after it.
    bool answered[box_sides] = {false, false};
    std::vector<bool> hidden(events.size(), false);
    for (size_t at = events.size(); at-- > first;) {
        const ExchangeEvent& e = events[at];
        const int side = e.side == BoxSide::rear ? 0 : 1;
        if (e.kind == ExchangeEvent::Kind::to_box) answered[side] = true;
        if (e.kind == ExchangeEvent::Kind::from_box) hidden[at] = s.by_ear && !answered[side];
    }
    for (int r = 0; r < static_cast<int>(rows); ++r) {
        const size_t at = first + static_cast<size_t>(r);
        if (at < events.size()) {
            put_row(log_top + r, event_attr(events[at]), " " + event_text(events[at], hidden[at]));
        } else {
            put_row(log_top + r, 7, "");
        }
    }
    move_cursor(1, status_row);
    stdout_flush();
}

// The code tapped so far, sent on its line.
void send_tapped(ShiftScreen* s) {
    if (s->tapping < 0) return;
    const TapDecoding heard = decode_taps(s->presses, s->known_beat_ms);
    if (heard.beat_ms > 0) s->known_beat_ms = heard.beat_ms;
    LineCode code;
    code.code_seq = ++s->code_seq;
    code.groups = heard.groups;
    // The box hears the taps themselves; a key the platform knows was held is no tap.
    long long first = -1;
    for (const TapPress& press : s->presses) {
        if (press.repeat) continue;
        if (first < 0) first = press.at_us;
        code.offsets_us.push_back(press.at_us - first);
    }
    s->lines[s->tapping]->send_code(code);
    s->tapping = -1;
    s->presses.clear();
    s->status.clear();
}

// Throws away taps made while a bell rang, and takes the instruments turned meanwhile, as a
// signalman turns one with the bell still ringing; false when a key ends the shift.
bool refuse_keys_while_ringing(ShiftScreen* s) {
    while (key_waiting() > 0) {
        const int key = read_key();
        if (learn::ends(key)) return false;
        if (turn_key(s, upper(key), clock_now_us())) continue;
        if (upper(key) == shift_rear_key || upper(key) == shift_advance_key) {
            s->status = " Taps made while a bell rang are not taken: tap the code again.";
        }
    }
    return true;
}

// Rings what the boxes have sent, oldest first; false when a key pressed meanwhile ends it.
bool ring_boxes(ShiftScreen* s) {
    struct Heard {
        int side;
        LineMessage message;
    };
    std::vector<Heard> heard;
    const size_t events_before = s->ex->events.size();
    for (int side = 0; side < box_sides; ++side) {
        for (LineMessage& m : s->lines[side]->receive(clock_now_us())) {
            if (m.kind == LineMessage::Kind::code) heard.push_back({side, m});
        }
    }
    std::stable_sort(heard.begin(), heard.end(), [](const Heard& a, const Heard& b) {
        return a.message.arrived_us < b.message.arrived_us;
    });
    for (const Heard& h : heard) {
        const std::string code = code_text(h.message.code.groups);
        s->status = std::string(" The ") +
                    side_text(h.side == 0 ? BoxSide::rear : BoxSide::advance) + " rings" +
                    (s->by_ear ? "" : " " + code);
        draw(s);
        play_signal(*s->sink, s->tempo, s->wav[h.side], code.c_str(), s->debug);
        s->status.clear();
        if (!refuse_keys_while_ringing(s)) return false;
    }
    // Trains move and boxes refuse without a bell.
    if (!heard.empty() || s->ex->events.size() != events_before) draw(s);
    return true;
}

int median_beat(const std::vector<TapFigures>& rhythm) {
    std::vector<int> beats;
    for (const TapFigures& f : rhythm) {
        if (f.beat_ms > 0) beats.push_back(f.beat_ms);
    }
    if (beats.empty()) return 0;
    std::sort(beats.begin(), beats.end());
    return beats[beats.size() / 2];
}

// The mean of the codes' mean distances from the expert's rhythm, over the codes that had a
// gap; -1 when none had.
int mean_off_ms(const std::vector<TapFigures>& rhythm) {
    long long sum = 0;
    long long timed = 0;
    for (const TapFigures& f : rhythm) {
        if (f.gaps == 0) continue;
        sum += f.mean_off_ms;
        ++timed;
    }
    return timed == 0 ? -1 : static_cast<int>(sum / timed);
}

void show_grade(const ShiftScreen& s, bool over) {
    const Exchange& ex = *s.ex;
    const ExchangeGrade& grade = ex.grade;
    learn::redraw(title_of(s).c_str());
    int passed = 0;
    for (const ShiftTrain& train : ex.trains) passed += train.passed_ms >= 0 ? 1 : 0;
    if (over) {
        stdout_printf("Shift over: every train has passed.\n");
    } else {
        stdout_printf("Shift ended: %d of %d trains passed your box.\n", passed,
                      static_cast<int>(ex.trains.size()));
    }
    stdout_printf("Codes right %d, wrong %d. Hints asked %d.\n", grade.right, grade.wrong,
                  s.hints_asked);
    if (grade.faults.empty()) {
        stdout_printf("Nothing out of order, nothing left unanswered.\n");
    } else {
        stdout_printf("Out of order or unanswered:\n");
        for (const FaultRecord& f : grade.faults) {
            const bool sent = f.fault != ExchangeFault::not_acknowledged;
            const std::string who = std::string(sent ? "to " : "from ") + side_text(f.side);
            stdout_printf("  %5s  %-19s %-7s %s\n", clock_text(f.at_ms).c_str(), who.c_str(),
                          f.code.c_str(), fault_text(f.fault));
        }
    }
    int yours = 0;
    for (const InstrumentNote& n : grade.notes) yours += n.note.this_box ? 1 : 0;
    if (grade.notes.empty()) {
        stdout_printf("The block regulations noted nothing.\n");
    } else {
        stdout_printf("The block regulations noted %d of yours, %d at the far end:\n", yours,
                      static_cast<int>(grade.notes.size()) - yours);
        for (const InstrumentNote& n : grade.notes) {
            const std::string line = std::string(n.note.this_box ? "yours, " : "") +
                                     (n.side == BoxSide::rear ? "rear" : "advance");
            stdout_printf("  %5s  %-13s %s\n", clock_text(n.note.at_ms).c_str(), line.c_str(),
                          block_rule_text(n.note.rule));
        }
    }
    if (!grade.answers.empty()) {
        stdout_printf("Answer times, from when each code was due to when it was sent (s):\n");
        std::string row;
        for (const AnswerTime& a : grade.answers) {
            char item[32];
            std::snprintf(item, sizeof item, "%s %s %.1f", a.side == BoxSide::rear ? "R" : "A",
                          a.code.c_str(), a.ms / 1000.0);
            if (row.size() + 14 > 79) {
                stdout_printf("%s\n", row.c_str());
                row.clear();
            }
            row += "  " + std::string(item) +
                   std::string(std::strlen(item) < 12 ? 12 - std::strlen(item) : 0, ' ');
        }
        if (!row.empty()) stdout_printf("%s\n", row.c_str());
    }
    if (!grade.rhythm.empty()) {
        const int mean = mean_off_ms(grade.rhythm);
        const TapFigures* worst = nullptr;
        for (const TapFigures& f : grade.rhythm) {
            if (f.gaps > 0 &&
                (worst == nullptr || std::abs(f.worst_off_ms) > std::abs(worst->worst_off_ms))) {
                worst = &f;
            }
        }
        // Codes of one strike alone have no gap to time: "-", as the progress file writes it.
        const std::string mean_text = mean < 0 ? "-" : std::to_string(mean) + " ms";
        char worst_text[64] = "-";
        if (worst != nullptr) {
            std::snprintf(worst_text, sizeof worst_text, "%+d ms, in %s to the %s",
                          worst->worst_off_ms, worst->code.c_str(), side_text(worst->side));
        }
        const int tapped = static_cast<int>(grade.rhythm.size());
        stdout_printf(
            "Rhythm of %d code%s tapped: gaps %s off the expert's on average; the worst\n  %s.",
            tapped, tapped == 1 ? "" : "s", mean_text.c_str(), worst_text);
        const int beat = median_beat(grade.rhythm);
        if (beat > 0) stdout_printf(" Your beat: %d ms.", beat);
        stdout_printf("\n");
    }
    // The summary's lines broken at spaces within 79 columns, the rest of each indented.
    for (const std::string& line : register_summary_lines(s.book.summary)) {
        std::string rest = line;
        while (rest.size() > 79) {
            size_t cut = rest.rfind(' ', 79);
            if (cut == std::string::npos || cut < 2) break;
            stdout_printf("%s\n", rest.substr(0, cut).c_str());
            rest = "  " + rest.substr(cut + 1);
        }
        stdout_printf("%s\n", rest.c_str());
    }
    if (s.book.folder.empty()) stdout_printf("  (not kept: there is no state folder)\n");
    if (s.book.failures > 0) {
        stdout_printf("  %d lines could not be booked: %s\n", s.book.failures,
                      s.book.trouble.c_str());
    }
    stdout_flush();
}

ProgressEntry shift_progress(const ExchangeGrade& grade) {
    ProgressEntry entry;
    entry.mode = "shift";
    entry.right = grade.right;
    entry.asked = grade.right + grade.wrong;
    entry.missed = tally_codes(grade.missed);
    const int beat = median_beat(grade.rhythm);
    if (beat > 0) entry.beat_ms = beat;
    entry.mean_off_ms = mean_off_ms(grade.rhythm);
    return entry;
}

}  // namespace

int run_shift(Sink& sink, Tempo tempo, const char* rear_wav, const char* advance_wav, bool16 debug,
              std::uint64_t seed, int trains, bool by_ear) {
    if (!learn::begin("/SHIFT", " PEALWIRE shift")) return 2;
    // Ctrl-C ends the shift with its grade shown, as Esc does.
    keyboard_take_ctrl_c();
    sink.set_debug(debug != 0);
    Exchange ex = exchange_start(shift_trains(seed, trains), seed);
    const long long start_us = clock_now_us();
    ComputerBox rear(&ex, BoxSide::rear, clock_now_us, start_us);
    ComputerBox advance(&ex, BoxSide::advance, clock_now_us, start_us);
    ShiftScreen s;
    s.ex = &ex;
    s.lines[0] = &rear;
    s.lines[1] = &advance;
    s.wav[0] = rear_wav;
    s.wav[1] = advance_wav;
    s.sink = &sink;
    s.tempo = tempo;
    s.debug = debug;
    s.by_ear = by_ear;
    s.start_us = start_us;
    s.start_time = std::time(nullptr);
    s.book = register_open(register_state_folder(), register_shift_file_name);
    const std::string recent = recent_scores_text(progress_history(), "shift", 3);
    s.status =
        recent.empty()
            ? " Trains are coming: answer each box on its own key, and work your instruments."
            : " " + recent + " Trains are coming.";
    // As the screen was cleared for the title bar.
    note_size(&s);
    draw(&s);
    bool over = false;
    for (;;) {
        book_register(&s);
        if (s.tapping < 0) {
            if (!ring_boxes(&s)) break;
            book_register(&s);
            if (exchange_over(ex)) {
                over = true;
                break;
            }
        }
        long long deadline = -1;
        if (s.tapping >= 0) {
            deadline = s.presses.back().at_us + end_pause_ms * 1000LL;
        } else {
            const long long due = exchange_next_due(ex);
            if (due >= 0) deadline = start_us + due * 1000;
        }
        TimedKey key{};
        const int got = read_timed_key(deadline, &key);
        if (got < 0) break;
        if (got == 0) {
            if (s.tapping >= 0 && clock_now_us() >= deadline) {
                send_tapped(&s);
                draw(&s);
            }
            continue;
        }
        if (learn::ends(key.code)) break;
        const int pressed = upper(key.code);
        if (pressed == shift_hint_key) {
            s.hint_on = !s.hint_on;
            if (s.hint_on) ++s.hints_asked;
            draw(&s);
            continue;
        }
        if (turn_key(&s, pressed, key.at_us)) {
            draw(&s);
            continue;
        }
        const int side = pressed == shift_rear_key ? 0 : pressed == shift_advance_key ? 1 : -1;
        if (side < 0) continue;
        // The other key ends the code on this one.
        if (s.tapping >= 0 && s.tapping != side) send_tapped(&s);
        s.tapping = side;
        s.presses.push_back({key.at_us, key.repeat});
        s.status = std::string(" Tapping to the ") +
                   side_text(side == 0 ? BoxSide::rear : BoxSide::advance) + ": " +
                   std::string(s.presses.size(), '*');
        if (resized(s)) {
            draw(&s);
        } else {
            put_row(status_row, 7, s.status);
        }
    }
    book_register(&s);
    show_grade(s, over);
    progress_keep(shift_progress(ex.grade));
    learn::end(sink);
    return 0;
}
