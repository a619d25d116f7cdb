// The bell's two tempos, as the expert rings them: the player's sleeps, the driver's /SARC and
// the tapper's rhythm to tap against all come from here.
#pragma once

#include <cstdint>

struct Tempo {
    std::int32_t strike_interval_ms;  // after every strike
    std::int32_t group_gap_unit_ms;   // after each group, five times over
};

// The normal tempo, and the sarcastic one that old-timers ring to object.
constexpr Tempo normal_tempo{260, 75};
constexpr Tempo sarcastic_tempo{460, 150};

// The tempo's name, as figures set against it are headed: "Expert" for the normal tempo,
// "Sarcastic" for the sarcastic one, "Tempo" for any other.
constexpr const char* tempo_name(Tempo tempo) {
    const auto same = [](Tempo a, Tempo b) {
        return a.strike_interval_ms == b.strike_interval_ms &&
               a.group_gap_unit_ms == b.group_gap_unit_ms;
    };
    return same(tempo, normal_tempo)      ? "Expert"
           : same(tempo, sarcastic_tempo) ? "Sarcastic"
                                          : "Tempo";
}

// From the last strike of a group to the first of the next: 635 ms at the normal tempo.
constexpr std::int32_t group_gap_ms(Tempo tempo) {
    return tempo.strike_interval_ms + 5 * tempo.group_gap_unit_ms;
}

// A tempo as the gaps it leaves, which is how a tapper's rhythm is set against it: strike to
// strike within a group, and from the last strike of a group to the first of the next. A
// tapper's own rhythm is one too, though no tempo of whole gap units need give it.
struct Rhythm {
    int beat_ms;
    int group_gap_ms;
};

constexpr Rhythm rhythm_of(Tempo tempo) {
    return {tempo.strike_interval_ms, group_gap_ms(tempo)};
}
