// The tapper at the console: presses taken with their times, the code they make, the rhythm
// set against the tapper's own beat and the expert's as a chart, and the code rung back.
#include "learn/tapin_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bells/code.h"
#include "bells/player.h"
#include "bells/tempo.h"
#include "console/console.h"
#include "console/key_times.h"
#include "learn/learn_screen.h"
#include "learn/progress.h"
#include "learn/quiz.h"
#include "learn/tap_decoder.h"

namespace {

// The pause after the last tap that ends a code.
constexpr int end_pause_ms = 2000;
// The bar chart: each cell on either side of the axis stands for this many milliseconds.
constexpr int chart_cell_ms = 20;
constexpr int chart_half = 15;
// A gap within this of the expert's is good; within the wider one, fair.
constexpr int good_ms = 40;
constexpr int fair_ms = 100;

const char* const title = " PEALWIRE tapper";
constexpr int recent_shown = 5;

// A tapper session's figures: the codes that read as codes of the table, of all tapped, and
// the rhythm over every gap.
struct TapSession {
    int tapped = 0;
    int known = 0;
    std::vector<int> beats;
    long long off_sum = 0;
    int gap_count = 0;
};

void count_code(TapSession* session, const TapDecoding& heard) {
    ++session->tapped;
    if (!switches_of_code(code_text(heard.groups)).empty()) ++session->known;
    if (heard.beat_ms > 0) session->beats.push_back(heard.beat_ms);
    for (const TapGap& gap : heard.gaps) {
        session->off_sum += std::abs(gap.deviation_ms);
        ++session->gap_count;
    }
}

ProgressEntry tap_progress(TapSession session) {
    ProgressEntry entry;
    entry.mode = "tapin";
    entry.right = session.known;
    entry.asked = session.tapped;
    if (!session.beats.empty()) {
        std::sort(session.beats.begin(), session.beats.end());
        entry.beat_ms = session.beats[session.beats.size() / 2];
    }
    if (session.gap_count > 0)
        entry.mean_off_ms = static_cast<int>(session.off_sum / session.gap_count);
    return entry;
}

// The session's score, as the quiz ends with its own: "-" for a figure it has none of.
void show_score(const TapSession& session) {
    const ProgressEntry entry = tap_progress(session);
    auto figure = [](int ms) { return ms < 0 ? std::string("-") : std::to_string(ms) + " ms"; };
    stdout_printf(
        "Tapped %d code%s, %d of them codes of the table.\nYour beat: %s; the gaps %s off "
        "the expert's on average.\n",
        entry.asked, entry.asked == 1 ? "" : "s", entry.right, figure(entry.beat_ms).c_str(),
        figure(entry.mean_off_ms).c_str());
    stdout_flush();
}

// One row of the chart: the gap's deviation as a bar to the left (early) or the right (late)
// of the axis, with an arrow at its end when it goes beyond the chart.
std::string bar(int deviation_ms) {
    int cells = (std::abs(deviation_ms) + chart_cell_ms / 2) / chart_cell_ms;
    const bool beyond = cells > chart_half;
    cells = std::min(cells, chart_half);
    std::string left(static_cast<size_t>(chart_half), ' ');
    std::string right(static_cast<size_t>(chart_half), ' ');
    std::string& side = deviation_ms < 0 ? left : right;
    for (int i = 0; i < cells; ++i) {
        side[static_cast<size_t>(deviation_ms < 0 ? chart_half - 1 - i : i)] = '#';
    }
    if (beyond)
        side[deviation_ms < 0 ? 0 : static_cast<size_t>(chart_half - 1)] =
            deviation_ms < 0 ? '<' : '>';
    return left + "|" + right;
}

// The chart: each gap tapped, set against the tapper's own rhythm (the bar, so an even but
// slow tapper sees an even code) and against the tempo in force, its column headed with the
// tempo's name.
void show_rhythm(const TapDecoding& heard, Rhythm against, const char* against_name) {
    if (heard.beat_ms > 0) {
        const bool expert = against.beat_ms == expert_beat_ms;
        stdout_printf("Your beat: %d ms; the %s: %d ms.\n", heard.beat_ms,
                      expert ? "expert's" : "slow tempo's", against.beat_ms);
    }
    if (heard.gaps.empty()) return;
    const int name_width = std::max(6, static_cast<int>(std::strlen(against_name)));
    stdout_printf("\n %-9s %6s %6s %5s %*s %5s  %-*s|%*s\n", "Gap", "Tapped", "Yours", "Off",
                  name_width, against_name, "Off", chart_half, "early", chart_half, "late");
    int n = 0;
    for (const TapGap& gap : heard.gaps) {
        stdout_printf(" %3d %-5s %6d %6d %+5d %*d %+5d  ", ++n, gap.new_group ? "group" : "beat",
                      gap.ms, gap.own_ms, gap.own_deviation_ms, name_width, gap.expert_ms,
                      gap.deviation_ms);
        const int size = std::abs(gap.own_deviation_ms);
        learn::print_in(size <= good_ms   ? learn::attr_right
                        : size <= fair_ms ? learn::attr_note
                                          : learn::attr_wrong,
                        bar(gap.own_deviation_ms));
        stdout_printf("\n");
    }
    // The scale under the chart: its ends and the axis, under the bars, which start after the
    // figures' 39 columns and the tempo's column.
    const int reach = chart_half * chart_cell_ms;
    stdout_printf("%*s-%d ms%*s0%*s+%d ms\n", 39 + name_width, "", reach, chart_half - 7, "",
                  chart_half - 7, "", reach);
}

void show_heard(const TapDecoding& heard) {
    const std::string code = code_text(heard.groups);
    stdout_printf("\nHeard: ");
    learn::print_in(learn::attr_code, code);
    const std::vector<const SwitchInfo*> rows = switches_of_code(code);
    if (rows.empty()) {
        stdout_printf("   (no code of the table)\n");
    } else {
        bool first = true;
        for (const SwitchInfo* row : rows) {
            if (!first) stdout_printf("\n       %*s", static_cast<int>(code.size()), "");
            stdout_printf("   %-12s %s", row->name, row->description);
            first = false;
        }
        stdout_printf("\n");
    }
    if (heard.dropped > 0) {
        stdout_printf("(%d press%s of a held key or a double strike left out)\n", heard.dropped,
                      heard.dropped == 1 ? "" : "es");
    }
}

// Throws away the keys typed so far, counting them; false when one of them ends the tapper.
bool drop_typed_keys(int* dropped = nullptr) {
    while (key_waiting() > 0) {
        if (learn::ends(read_key())) return false;
        if (dropped != nullptr) ++*dropped;
    }
    return true;
}

// Rings `code` back with a line that says so, then takes that line back, or puts there that
// the taps made meanwhile were not taken. False when a key pressed meanwhile ends the tapper.
bool ring_back(Sink& sink, Tempo tempo, const char* wav_path, const std::string& code,
               bool16 debug) {
    // Within one row, so that going back to its start takes it all back.
    std::string ringing = "Ringing it back: " + code + "  (taps are not taken meanwhile)";
    if (ringing.size() > 79) ringing.resize(79);
    learn::print_in(learn::attr_note, ringing);
    play_signal(sink, tempo, wav_path, code.c_str(), debug);
    int refused = 0;
    const bool goes_on = drop_typed_keys(&refused);
    stdout_printf("\r%*s\r", static_cast<int>(ringing.size()), "");
    if (goes_on && refused > 0)
        learn::print_in(learn::attr_note,
                        "Taps made while it rang back are not taken: tap the code again.");
    stdout_flush();
    return goes_on;
}

// Takes one code's presses, until a pause ends it; false when the reader ends the tapper. Each
// tap sounds as it is read, as a tapper's does under the hand.
bool take_presses(Sink& sink, const char* wav_path, std::vector<TapPress>* presses) {
    TimedKey key{};
    int got = read_timed_key(-1, &key);
    while (got > 0) {
        if (learn::ends(key.code)) return false;
        if (!key.repeat) {
            StrikeRequest tap{wav_path, strike_due_now, strike_due_now};
            tap.live = true;
            sink.strike(tap);
        }
        presses->push_back({key.at_us, key.repeat});
        stdout_printf("%s", key.repeat ? "" : "*");
        stdout_flush();
        got = read_timed_key(key.at_us + end_pause_ms * 1000LL, &key);
    }
    return got == 0;
}

}  // namespace

int run_tapin(Sink& sink, Tempo tempo, const char* wav_path, bool16 debug) {
    if (!learn::begin("/TAPIN", title)) return 2;
    // Ctrl-C ends the tapper with its figures kept, as Esc does.
    keyboard_take_ctrl_c();
    sink.set_debug(debug != 0);
    const std::string recent = recent_scores_text(progress_history(), "tapin", recent_shown);
    // The rhythm in force: the expert's, or the sarcastic one on request.
    const Rhythm against = rhythm_of(tempo);
    const char* const against_name = tempo_name(tempo);
    stdout_printf("Tap a code on the space bar (or any key but Esc), as on a tapper. A pause of\n");
    stdout_printf(
        "two seconds ends it; it is rung back, and the next code may follow. Esc ends.\n");
    if (!recent.empty())
        stdout_printf("%s (codes of the table, of codes tapped)\n", recent.c_str());
    TapSession session;
    int known_beat_ms = 0;
    for (;;) {
        // Keys pressed before a code is awaited are no taps, but Esc still ends.
        if (!drop_typed_keys()) break;
        stdout_printf("\nTap: ");
        stdout_flush();
        std::vector<TapPress> presses;
        if (!take_presses(sink, wav_path, &presses)) break;
        const TapDecoding heard = decode_taps(presses, known_beat_ms, against);
        stdout_printf("\n");
        if (heard.groups.empty()) continue;
        if (heard.beat_ms > 0) known_beat_ms = heard.beat_ms;
        count_code(&session, heard);
        show_heard(heard);
        show_rhythm(heard, against, against_name);
        if (!ring_back(sink, tempo, wav_path, code_text(heard.groups), debug)) break;
    }
    stdout_printf("\n");
    show_score(session);
    progress_keep(tap_progress(session));
    learn::end(sink);
    return 0;
}
