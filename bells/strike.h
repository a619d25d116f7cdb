// One strike as a ringer asks for it: what to sound, when it is meant to, and its place in the
// ring's schedule. Every sink of strikes (the live device, the render) takes the same request.
#pragma once

#include <climits>

#include "util/clock.h"

// A due time that means "as soon as the sink takes it": the first strike of a ring, which
// starts the ring's schedule.
constexpr long long strike_due_now = LLONG_MIN;

// Bells a sink keeps apart: a strike cuts off only its own bell's sound, and bells of
// different lines sound together. Bell 0 is the ring's own; a linked box's lines ring on the
// bells from 1 up.
constexpr int strike_bells = 8;

struct StrikeRequest {
    const char* path;
    // Steady time the strike is meant to sound at (before the sink's own latency): the end of
    // the sleep the ringer woke from, re-based if that was, or strike_due_now.
    long long due_us;
    // Its place in the ring's own schedule, which a re-base does not move: how far it should
    // sound after the strike before it.
    long long nominal_us;
    // Which bell it rings, 0 to strike_bells - 1.
    int bell = 0;
    // The user's own key: sounds as soon as the device can play it, placed nowhere. Due now.
    bool live = false;
};

// Where a sink taking `strike` at `now_us` places it: at its due time when it was asked for
// ahead of it or on time, up to the lateness at which a pacer re-bases, so a late wake-up (a
// busy machine) does not reach the rhythm; else now.
inline long long strike_time_us(const StrikeRequest& strike, long long now_us) {
    const bool on_time =
        strike.due_us != strike_due_now && now_us - strike.due_us < pacer_rebase_us;
    return on_time ? strike.due_us : now_us;
}

// Its place in the schedule; a strike due now starts the schedule where it is taken.
inline long long strike_nominal_us(const StrikeRequest& strike, long long now_us) {
    return strike.due_us != strike_due_now ? strike.nominal_us : now_us;
}
