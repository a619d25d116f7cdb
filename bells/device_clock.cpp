// The device's clock, estimated from its callbacks.
//
// A device asks for audio when it has room, so the frames it has taken by each callback follow
// its own clock; but callbacks come late (scheduling), in bursts (audio servers ask for several
// buffers at once; SDL's disk driver writes into a pipe in steps, a 5 ms sawtooth), after a
// deep first fill, or stop and then catch up. Lateness only ever delays a callback, so the
// device's clock is the upper envelope of (time, frames taken), and what lies below it is
// noise:
// - A burst (callbacks closer than half a period) counts once, at its last callback: the frames
//   the device holds once it is full. The first burst is the start-up fill, which says how deep
//   the device's buffer is, not where its clock stands, and is not used, however long it lasts
//   (a fill may come a callback every third of a period); nor is the first 40 ms block after
//   it, while the device finds its pace.
// - Each block (40 ms, at least one period) gives one sample, its largest phase: the frames
//   taken beyond what the nominal rate gives. The rate is fitted over the last 256 samples: the
//   upper hull's edge at their mean time says where the envelope is, and the least squares
//   through the samples within 0.25 ms of it give the slope. Blocks whose callbacks were all
//   late fall below and drop out; no one callback's timing reaches the rate.
// - The slope is taken in the proportion slope^2 / (slope^2 + its standard error^2): a device
//   on its nominal rate is not put off it by a few frames of scatter, one whose clock is off is
//   followed in full once three blocks show it.
// - But not before the fit can tell: where blocks reach the envelope only now and then (a
//   sawtooth longer than a block, a device settling after its start), an early edge of the hull
//   may run from a block that reached it to one that did not, and once took a clock on its
//   nominal rate for one 1 % off at the second strike of a code. A device settling reads fast,
//   never slow: for its first quarter of a second a line follows a fast clock only if nearly
//   every sample lies on its hull, and for its first second no slope beyond 0.5 %, which no
//   clock is off by but a settling device shows.
// - A staircase (a device whose steps are the host's milliseconds, 0.3 % off) reaches its
//   envelope only at its corners, a third of a second apart: two samples on an edge are a line
//   once they lie far enough apart and the later is no longer the newest sample.
// - A ring is pinned at its first strike: later strikes go on the line through it at the best
//   rate known when they are placed, so they keep their spacing in the device's own time however
//   the envelope's offset moves as it learns. (A delay-locked loop that followed the envelope
//   moved strikes by milliseconds on the disk driver: an offset learnt after the first strike
//   has to bend a loop's line.) Only if the pinned line strays over 10 ms from the envelope is
//   it drawn back, smoothly.
// - No callback for a quarter of a second (the process was stopped, the device restarted):
//   the line starts afresh, but at the rate learnt over the last two seconds or more, and so
//   does the line of a device closed after a quiet while and opened again. A young line cannot
//   tell a clock 0.3 % off from one on its rate until a staircase's corner, a third of a
//   second on: the first code after a rest would drift by that much, as the first code of all
//   still may.
//   A kept rate holds until the new line has two seconds of its own.
#include "bells/device_clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double block_min_us = 40000;
const int block_min_periods = 1;
const double restart_gap_us = 250000;
const double max_fill_us = 250000;
const double max_rate_error = 0.01;
const double allowed_drift_us = 10000;
const double near_envelope_us = 250;
// Until the samples span this long, a slope is taken only within this of the nominal rate.
const double young_span_s = 1;
const double young_rate_error = 0.005;
// Until the samples span this long, a fast slope is taken only from a hull that nearly every
// sample lies on.
const double settled_span_s = 0.25;
// Two samples make a line once they lie this far apart (farther for a fast one).
const double pair_span_s = 0.15;
const double fast_pair_span_s = 0.25;
// A rate learnt over this long is kept when the device restarts or is opened again.
const double learnt_span_s = 2;
const double none = -std::numeric_limits<double>::infinity();

enum Stage { no_callback = 0, first_burst = 1, following = 2, exact = 3 };

double phase(const DeviceClock* line, double time_us, double frames) {
    return frames - line->reference_rate * (time_us - line->origin_us);
}

// The device's clock as the envelope shows it: frames taken by `time_us`.
double envelope(const DeviceClock* line, double time_us) {
    const double seconds = (time_us - line->origin_us) / 1e6;
    const double at_phase =
        line->fitted ? line->fit_phase + line->fit_slope * (seconds - line->fit_time) : line->best;
    return line->reference_rate * (time_us - line->origin_us) + at_phase;
}

// The fit through the samples: the upper hull's edge at the samples' mean time is where the
// envelope lies (late blocks only ever fall below it); the least squares through the samples
// within `near_envelope_us` of that edge give the slope and its standard error.
void fit(DeviceClock* line) {
    const int n = line->samples;
    if (n < 3) return;
    const int first = (line->next_sample - n + device_clock_samples) % device_clock_samples;
    double t[device_clock_samples] = {};
    double p[device_clock_samples] = {};
    double mean_t = 0;
    for (int i = 0; i < n; ++i) {
        t[i] = line->sample_t[(first + i) % device_clock_samples];
        p[i] = line->sample_p[(first + i) % device_clock_samples];
        mean_t += t[i] / n;
    }
    int hull[device_clock_samples] = {};
    int size = 0;
    for (int i = 0; i < n; ++i) {
        while (size >= 2) {
            const int a = hull[size - 2];
            const int b = hull[size - 1];
            // b lies on or below the chord from a to i: not on the upper hull.
            if ((p[b] - p[a]) * (t[i] - t[a]) <= (p[i] - p[a]) * (t[b] - t[a])) {
                --size;
            } else {
                break;
            }
        }
        hull[size++] = i;
    }
    int edge = 0;
    while (edge + 2 < size && t[hull[edge + 1]] < mean_t) ++edge;
    const int a = hull[edge];
    const int b = hull[edge + 1];
    const double hull_slope = (p[b] - p[a]) / (t[b] - t[a]);
    const double near = near_envelope_us * line->nominal_rate;
    double st = 0, sp = 0, stt = 0, stp = 0, spp = 0;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < p[a] + hull_slope * (t[i] - t[a]) - near) continue;
        ++kept;
        st += t[i];
        sp += p[i];
        stt += t[i] * t[i];
        stp += t[i] * p[i];
        spp += p[i] * p[i];
    }
    // A rate learnt before is better than a young line's guess: it holds until the samples
    // span as long as it was learnt over.
    if (line->rate_kept && t[n - 1] - t[0] < learnt_span_s) return;
    // A young line takes no slope beyond what a clock may be off by: a device settling after
    // its start reads as one fast by a per cent or more, and so does a hull edge from a block
    // that reached the envelope to one that did not, or the other way.
    const bool plausible = std::fabs(hull_slope) <= young_rate_error * line->nominal_rate * 1e6;
    if (!plausible && t[n - 1] - t[0] < young_span_s) return;
    // Three samples on the edge, or two (the corners of a staircase, the tops of a sawtooth
    // that reaches the envelope once in four blocks) that lie far enough apart. The later may be
    // the newest: a staircase's first step down shows at once (waiting a block for it, once
    // kept a line 0.3 % slow on the nominal rate a tenth of a second longer, 1.5 ms off).
    const bool pair = kept == 2 && t[b] - t[a] >= (hull_slope > 0 ? fast_pair_span_s : pair_span_s);
    if (kept < 3 && !pair) return;
    // A device that settles after its start reads fast, never slow: for its first quarter of a
    // second a line follows a fast clock only if nearly every sample lies on its hull.
    if (hull_slope > 0 && 5 * kept < 4 * n && t[n - 1] - t[0] < settled_span_s) return;
    const double spread = stt - st * st / kept;
    if (spread <= 0) return;
    const double covariance = stp - st * sp / kept;
    const double slope = covariance / spread;  // frames per second beyond the nominal rate
    // A slope no larger than its own uncertainty is mostly the envelope's scatter: it is taken
    // only in the proportion slope^2 / (slope^2 + error^2), so a device on its nominal rate
    // is not put off it by a few frames of jitter, and one that is off is followed in full.
    // Two samples say nothing of their scatter: each is taken as off by the band.
    const double noise = kept > 2
                             ? std::max(0.0, spp - sp * sp / kept - slope * covariance) / (kept - 2)
                             : near * near;
    const double error2 = noise / spread;
    const double taken = slope * slope + error2 > 0 ? slope * slope / (slope * slope + error2) : 1;
    // Within 1 % of the nominal rate, whatever rate the phases are counted against.
    const double beyond = (line->reference_rate - line->nominal_rate) * 1e6;
    const double limit = max_rate_error * line->nominal_rate * 1e6;
    line->fit_slope = std::clamp(slope * taken, -limit - beyond, limit - beyond);
    line->fit_time = st / kept;
    line->fit_phase = sp / kept;
    line->fitted = true;
    line->rate = line->reference_rate + line->fit_slope / 1e6;
}

void end_block(DeviceClock* line) {
    // The first block still shows the start-up: the fill's last frames, a device finding its
    // pace.
    if (line->block_best == none || line->block == 0) return;
    line->sample_t[line->next_sample] = (line->block_best_us - line->origin_us) / 1e6;
    line->sample_p[line->next_sample] = line->block_best;
    line->next_sample = (line->next_sample + 1) % device_clock_samples;
    line->samples = std::min(line->samples + 1, device_clock_samples);
    fit(line);
}

// The burst that just ended: at `time_us` the device held `frames`.
void observe(DeviceClock* line, double time_us, double frames) {
    const double p = phase(line, time_us, frames);
    const int block = static_cast<int>((time_us - line->origin_us) / line->block_us);
    if (block != line->block) {
        end_block(line);
        line->block = block;
        line->block_best = none;
    }
    if (p > line->block_best) {
        line->block_best = p;
        line->block_best_us = time_us;
    }
    line->best = std::max(line->best, p);
    if (!line->anchored) return;
    // A pinned line that strays far from the device is drawn back at a second per second.
    const double stray = envelope(line, time_us) - device_clock_frame(line, time_us);
    const double allowed = allowed_drift_us * line->nominal_rate;
    if (std::fabs(stray) > allowed) {
        const double excess = stray - std::copysign(allowed, stray);
        line->anchor_frame += excess * std::min(1.0, line->period_us / 1e6);
    }
}

void start_line(DeviceClock* line, long long now_us) {
    line->origin_us = static_cast<double>(now_us);
    line->block = 0;
    line->block_best = none;
    line->best = none;
    line->samples = 0;
    line->next_sample = 0;
    line->fitted = false;
    line->rate = line->reference_rate;
    line->anchored = false;
}

// The line starts again on the same device: at the rate `learnt` learnt of it, over long
// enough, or was given itself.
void keep_rate(DeviceClock* line, const DeviceClock* learnt) {
    bool kept = learnt->rate_kept;
    double rate = learnt->reference_rate;
    if (learnt->fitted && learnt->samples >= 2) {
        const int last = (learnt->next_sample - 1 + device_clock_samples) % device_clock_samples;
        const int first =
            (learnt->next_sample - learnt->samples + device_clock_samples) % device_clock_samples;
        if (learnt->sample_t[last] - learnt->sample_t[first] >= learnt_span_s) {
            kept = true;
            rate = learnt->rate;
        }
    }
    if (!kept) return;
    line->rate_kept = true;
    line->reference_rate = rate;
    line->rate = rate;
}

}  // namespace

void device_clock_init(DeviceClock* line, int rate, int period_frames) {
    *line = DeviceClock{};
    line->nominal_rate = rate / 1e6;
    line->reference_rate = line->nominal_rate;
    line->period_us = period_frames / line->nominal_rate;
    line->block_us = std::max(block_min_us, block_min_periods * line->period_us);
    line->stage = no_callback;
}

void device_clock_keep_rate(DeviceClock* line, const DeviceClock* before) {
    if (line->stage != no_callback || before->stage == exact) return;
    if (before->nominal_rate != line->nominal_rate) return;
    keep_rate(line, before);
}

void device_clock_exact(DeviceClock* line, int rate, long long origin_us) {
    device_clock_init(line, rate, 1);
    line->stage = exact;
    start_line(line, origin_us);
    line->anchored = true;
    line->anchor_us = static_cast<double>(origin_us);
    line->anchor_frame = 0;
}

bool device_clock_update(DeviceClock* line, long long now_us, long long frames_before,
                         long long frames) {
    if (line->stage == exact) return false;
    const bool was_following = line->stage == following;
    const double taken = static_cast<double>(frames_before + frames);
    const double gap = static_cast<double>(now_us - line->last_callback_us);
    const bool in_burst = line->stage != no_callback && gap < line->period_us / 2;
    line->last_callback_us = now_us;
    if (line->stage == no_callback || gap > restart_gap_us) {
        // A device that restarts is the same device: its line starts where it now stands, at
        // the rate it was learnt to run at.
        if (line->stage == following) keep_rate(line, line);
        line->stage = first_burst;
        line->burst_start_frames = static_cast<double>(frames_before);
        line->anchored = false;
        return was_following;
    }
    if (line->stage == first_burst) {
        // However its callbacks are spread, the fill lasts while they come within half a period
        // of each other; a device that never pauses (an unclocked driver) gets its line once
        // it has taken more than any fill holds.
        if (in_burst && taken - line->burst_start_frames < max_fill_us * line->nominal_rate) {
            return false;
        }
        line->stage = following;
        start_line(line, now_us);
    } else if (!in_burst) {
        observe(line, static_cast<double>(line->burst_end_us), line->burst_frames);
    }
    line->burst_end_us = now_us;
    line->burst_frames = taken;
    return false;
}

bool device_clock_ready(const DeviceClock* line) {
    return line->stage >= following && (line->anchored || line->best != none);
}

double device_clock_frame(const DeviceClock* line, double time_us) {
    if (!line->anchored) return envelope(line, time_us);
    return line->anchor_frame + line->rate * (time_us - line->anchor_us);
}

void device_clock_unpin(DeviceClock* line) {
    // The perfect clock has one line for good.
    if (line->stage != exact) line->anchored = false;
}

void device_clock_anchor(DeviceClock* line, double time_us) {
    line->anchor_frame = device_clock_frame(line, time_us);
    line->anchor_us = time_us;
    line->anchored = true;
}
