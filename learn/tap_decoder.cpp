// The tapper's decoder: presses to taps, taps to groups, gaps against the expert's rhythm.
#include "learn/tap_decoder.h"

#include <algorithm>
#include <cmath>

namespace {

// Two kinds of gap differ when the larger is at least this many times the smaller: the
// expert's group gap is 2.44 times the beat, a hesitant beginner's perhaps 1.6 times.
constexpr double contrast = 1.4;
// An even rhythm with one gap is a group gap when it is this far beyond the beat known.
constexpr double lone_gap_factor = 1.6;
// The first gap must be this much further beyond the threshold to split: the second tap is
// the one a tapper most often gives late.
constexpr double first_gap_margin = 1.25;

int median(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The presses that are taps: not flagged as repeats, and not within repeat_gap_ms of the press
// before (kept or not, so a whole auto-repeat burst goes). The first press of a burst of two
// or more is the key's first repeat after it was held down, and goes too: a terminal reports
// presses, not releases, so a tap followed by a key held down looks just the same.
std::vector<long long> taps_of(const std::vector<TapPress>& presses, int* dropped) {
    const size_t n = presses.size();
    std::vector<bool> keep(n, true);
    const long long repeat_us = repeat_gap_ms * 1000LL;
    auto short_gap = [&](size_t i) {
        return i > 0 && presses[i].at_us - presses[i - 1].at_us < repeat_us;
    };
    for (size_t i = 0; i < n; ++i) {
        if (presses[i].repeat || short_gap(i)) keep[i] = false;
        // i starts a burst: the next two presses each follow close on the one before.
        if (i > 0 && i + 2 < n && !short_gap(i) && short_gap(i + 1) && short_gap(i + 2)) {
            keep[i] = false;
        }
    }
    std::vector<long long> taps;
    for (size_t i = 0; i < n; ++i) {
        if (keep[i]) {
            taps.push_back(presses[i].at_us);
        } else {
            ++*dropped;
        }
    }
    return taps;
}

}  // namespace

// A gap starts a new group when it is well beyond the tapper's beat: beyond the geometric mean
// of the beat and the group gap as this tapper gives them (406 ms for the expert's 260 and
// 635). Both are first taken from the whole code: the gaps, sorted, split where one is the
// most times the one before (the first gap left out when there are three or more, being the
// least certain); an even rhythm is one group, unless it is a single gap well beyond the beat
// known. Then they follow the code gap by gap, each the mean of its last value and the latest
// gap of its kind, so a beat that drifts within the code is followed.
TapDecoding decode_taps(const std::vector<TapPress>& presses, int known_beat_ms, Rhythm against) {
    TapDecoding result;
    const std::vector<long long> taps = taps_of(presses, &result.dropped);
    if (taps.empty()) return result;

    std::vector<int> gaps;
    for (size_t i = 1; i < taps.size(); ++i) {
        gaps.push_back(static_cast<int>((taps[i] - taps[i - 1] + 500) / 1000));
    }
    const double ratio = static_cast<double>(against.group_gap_ms) / against.beat_ms;
    double beat = known_beat_ms > 0 ? known_beat_ms : default_beat_ms;
    double group = beat * ratio;
    if (!gaps.empty()) {
        std::vector<int> sample(gaps.begin() + (gaps.size() >= 3 ? 1 : 0), gaps.end());
        std::sort(sample.begin(), sample.end());
        double best = 1.0;
        size_t split = 0;
        for (size_t k = 0; k + 1 < sample.size(); ++k) {
            const double r = static_cast<double>(sample[k + 1]) / std::max(sample[k], 1);
            if (r > best) {
                best = r;
                split = k + 1;
            }
        }
        if (best >= contrast) {
            beat = median(std::vector<int>(sample.begin(), sample.begin() + split));
            group = median(std::vector<int>(sample.begin() + split, sample.end()));
        } else {
            const int m = median(sample);
            if (gaps.size() == 1 && m > lone_gap_factor * beat) {
                group = m;
                beat = m / ratio;
            } else {
                beat = m;
                group = m * ratio;
            }
        }
    }

    result.groups.push_back(1);
    std::vector<int> beats;
    for (size_t i = 0; i < gaps.size(); ++i) {
        double threshold = std::sqrt(beat * group);
        if (i == 0 && gaps.size() > 1) threshold *= first_gap_margin;
        const bool new_group = gaps[i] > threshold;
        if (new_group) {
            result.groups.push_back(1);
            group = (group + gaps[i]) / 2;
        } else {
            ++result.groups.back();
            beat = (beat + gaps[i]) / 2;
            beats.push_back(gaps[i]);
        }
        const int expert = new_group ? against.group_gap_ms : against.beat_ms;
        result.gaps.push_back({gaps[i], new_group, expert, gaps[i] - expert});
    }
    // The first gap, the least certain, counts only when it is the only beat.
    if (beats.size() > 1 && !result.gaps[0].new_group) beats.erase(beats.begin());
    if (!beats.empty()) result.beat_ms = median(beats);

    if (gaps.empty()) return result;
    int own_beat = result.beat_ms > 0 ? result.beat_ms : known_beat_ms;
    if (own_beat <= 0) own_beat = static_cast<int>(std::lround(median(gaps) / ratio));
    result.own = {own_beat, static_cast<int>(std::lround(own_beat * ratio))};
    for (TapGap& gap : result.gaps) {
        gap.own_ms = gap.new_group ? result.own.group_gap_ms : result.own.beat_ms;
        gap.own_deviation_ms = gap.ms - gap.own_ms;
    }
    return result;
}
