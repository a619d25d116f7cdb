// The bell player. Sleeps run on one deadline chain that starts with the first strike, so the
// rhythm never drifts and the sound service's start-up before that strike costs no interval.
#include "bells/player.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bells/code.h"
#include "bells/tempo.h"
#include "util/clock.h"
#include "util/print.h"

static bool16 busy = 0;

static const char* or_empty(const char* text) {
    return text != nullptr ? text : "";
}

void play_signal(Sink& sink, Tempo tempo, const char* path, const char* code, bool16 debug) {
    if (debug) print_out("DEBUG: play_signal(\"%s\",\"%s\")\n", or_empty(path), or_empty(code));
    if (code == nullptr || code[0] == '\0') return;
    const std::vector<std::string> tokens = code_tokens(code);
    // A code without a group calls no play_bell, so /DEBUG shows no play_bell line for it.
    if (tokens.empty()) return;
    const auto groups = code_counts(tokens);
    play_bell(sink, tempo, path, groups[0], groups[1], groups[2], groups[3], debug);
}

void play_bell(Sink& sink, Tempo tempo, const char* path, std::int16_t g1, std::int16_t g2,
               std::int16_t g3, std::int16_t g4, bool16 debug) {
    if (debug) print_out("DEBUG: play_bell(\"%s\",%i,%i,%i,%i)\n", or_empty(path), g1, g2, g3, g4);
    if (busy) return;
    if (path == nullptr || path[0] == '\0') return;
    busy = 1;
    const std::int16_t groups[4] = {g1, g2, g3, g4};
    Pacer pacer;
    bool started = false;
    for (std::int16_t strikes : groups) {
        if (strikes <= 0) continue;
        for (int i = 0; i < strikes; ++i) {
            // The first strike starts the schedule; each later one is due where the sleep
            // before it was.
            sink.strike(started ? StrikeRequest{path, pacer.deadline_us, pacer.nominal_us}
                                : StrikeRequest{path, strike_due_now, strike_due_now});
            if (!started) {
                pacer_start(&pacer);
                started = true;
            }
            pacer_sleep_ms(&pacer, tempo.strike_interval_ms);
        }
        for (int i = 0; i < 5; ++i) pacer_sleep_ms(&pacer, tempo.group_gap_unit_ms);
    }
    if (!started) pacer_start(&pacer);
    pacer_sleep_ms(&pacer, 100);
    busy = 0;
}
