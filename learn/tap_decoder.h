// The tapper's decoder: the times of key presses turned into the groups of a bell code, the
// tapper's own beat, and each gap set against the expert's rhythm. Plain functions over plain
// data; the presses come from the keyboard seam, or from a test's table.
#pragma once

#include <string>
#include <vector>

#include "bells/tempo.h"

// The expert's rhythm at the normal tempo: strike to strike within a group, and the last
// strike of a group to the first of the next.
constexpr int expert_beat_ms = normal_tempo.strike_interval_ms;
constexpr int expert_group_gap_ms = group_gap_ms(normal_tempo);

// Presses closer than this to the press before are no taps: a held key's auto-repeat (every
// 25-90 ms on common terminals and systems) or a key struck twice. Nobody taps this fast.
constexpr int repeat_gap_ms = 100;

// The beat assumed before the tapper has shown one: between the expert's 260 ms and a
// beginner's 500 ms.
constexpr int default_beat_ms = 350;

constexpr Rhythm expert_rhythm = rhythm_of(normal_tempo);

struct TapPress {
    long long at_us;  // when the press arrived, on the steady clock
    bool repeat;      // the platform says the key was still down (a repeat, not a tap)
};

struct TapGap {
    int ms;                    // from one tap to the next
    bool new_group;            // a gap between two groups
    int expert_ms;             // what the rhythm tapped against leaves there
    int deviation_ms;          // ms - expert_ms
    int own_ms = 0;            // what the tapper's own rhythm leaves there
    int own_deviation_ms = 0;  // ms - own_ms
};

struct TapDecoding {
    std::vector<int> groups;   // strikes per group; empty when nothing was tapped
    std::vector<TapGap> gaps;  // between the taps kept, in order
    int beat_ms = 0;           // the tapper's beat within groups; 0 when no group had two taps
    int dropped = 0;           // presses that were repeats of a held key or double strikes
    // The tapper's own rhythm: their beat, and the group gap the rhythm tapped against would
    // leave at that beat, so an even but slow tapper is even against it. Zero without gaps.
    Rhythm own{0, 0};
};

// Decodes one code's presses, in the order they came, and sets each gap against `against`.
// `known_beat_ms` is the tapper's beat from earlier codes (0 when there is none yet): it
// settles a code whose gaps are all alike. The tapper's own beat is this code's; in a code
// with no beat, the one known, else the group gaps' scaled back to a beat.
TapDecoding decode_taps(const std::vector<TapPress>& presses, int known_beat_ms,
                        Rhythm against = expert_rhythm);
