// One voice placed on an estimate of the device's clock.
//
// A device asks for audio when it has room, so the frames it has taken by each callback follow
// its own clock; but callbacks come late (scheduling), in bursts (audio servers ask for several
// buffers at once; SDL's disk driver writes into a pipe in steps, a 5 ms sawtooth), after a
// deep first fill, or stop and then catch up. Lateness only ever delays a callback, so the
// device's clock is the upper envelope of (time, frames taken), and what lies below it is
// noise:
// - A burst (callbacks closer than half a period) counts once, at its last callback: the frames
//   the device holds once it is full. The first burst is the start-up fill, which says how deep
//   the device's buffer is, not where its clock stands, and is not used; nor is the first
//   40 ms block after it, while the device finds its pace.
// - Each block (40 ms, at least one period) gives one sample, its largest phase: the frames
//   taken beyond what the nominal rate gives. The rate is fitted over the last 256 samples: the
//   upper hull's edge at their mean time says where the envelope is, and the least squares
//   through the samples within 0.25 ms of it give the slope. Blocks whose callbacks were all
//   late fall below and drop out; no one callback's timing reaches the rate.
// - The slope is taken in the proportion slope^2 / (slope^2 + its standard error^2): a device
//   on its nominal rate is not put off it by a few frames of scatter, one whose clock is off is
//   followed in full once three blocks show it.
// - A ring is pinned at its first strike: later strikes go on the line through it at the best
//   rate known when they are placed, so they keep their spacing in the device's own time however
//   the envelope's offset moves as it learns. (A delay-locked loop that followed the envelope
//   moved strikes by milliseconds on the disk driver: an offset learnt after the first strike
//   has to bend a loop's line.) Only if the pinned line strays over 10 ms from the envelope is
//   it drawn back, smoothly.
// - No callback for a quarter of a second (the process was stopped, the device restarted):
//   the line starts afresh. A strike the stop caught before it was heard (still waiting for
//   its frame, or just given to the device) sounds when the device starts again; the pacer
//   has meanwhile re-based the next on its own late wake-up, so the next would follow at once.
//   Strikes carry their place in the ring's schedule, and from such a strike on each keeps its
//   scheduled spacing from the one before, the rest of the ring later by the same delay.
#include "bells/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const double block_min_us = 40000;
const int block_min_periods = 1;
const double restart_gap_us = 250000;
const double max_rate_error = 0.01;
const double allowed_drift_us = 10000;
const double near_envelope_us = 250;
// A strike starting this much after its frame has not merely met a late callback: the whole
// process was stopped, or starved, with it waiting.
const double late_start_us = 30000;
// Spacings a ring keeps between strikes (up to the slowest group gap, 1210 ms); silence longer
// than this ends a ring, and the delay of a stopped one with it.
const long long max_kept_spacing_us = 1500000;
// What a block's largest phase is taken to scatter by until the fit can tell.
const double assumed_noise_frames = 3;
const double none = -std::numeric_limits<double>::infinity();

enum Stage { no_callback = 0, first_burst = 1, following = 2, exact = 3 };

double phase(const TimeLine* line, double time_us, double frames) {
    return frames - line->nominal_rate * (time_us - line->origin_us);
}

// The device's clock as the envelope shows it: frames taken by `time_us`.
double envelope(const TimeLine* line, double time_us) {
    const double seconds = (time_us - line->origin_us) / 1e6;
    const double at_phase = line->samples >= 3
                                ? line->fit_phase + line->fit_slope * (seconds - line->fit_time)
                                : line->best;
    return line->nominal_rate * (time_us - line->origin_us) + at_phase;
}

// The fit through the samples: the upper hull's edge at the samples' mean time is where the
// envelope lies (late blocks only ever fall below it); the least squares through the samples
// within `near_envelope_us` of that edge give the slope and its standard error.
void fit(TimeLine* line) {
    const int n = line->samples;
    if (n < 3) return;
    const int first = (line->next_sample - n + time_line_samples) % time_line_samples;
    double t[time_line_samples] = {};
    double p[time_line_samples] = {};
    double mean_t = 0;
    for (int i = 0; i < n; ++i) {
        t[i] = line->sample_t[(first + i) % time_line_samples];
        p[i] = line->sample_p[(first + i) % time_line_samples];
        mean_t += t[i] / n;
    }
    int hull[time_line_samples] = {};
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
    if (kept < 2) return;
    const double spread = stt - st * st / kept;
    if (spread <= 0) return;
    const double covariance = stp - st * sp / kept;
    const double slope = covariance / spread;  // frames per second beyond the nominal rate
    // A slope no larger than its own uncertainty is mostly the envelope's scatter: it is taken
    // only in the proportion slope^2 / (slope^2 + error^2), so a device on its nominal rate
    // is not put off it by a few frames of jitter, and one that is off is followed in full.
    double noise = assumed_noise_frames * assumed_noise_frames;
    if (kept > 2) noise = std::max(0.0, spp - sp * sp / kept - slope * covariance) / (kept - 2);
    const double error2 = noise / spread;
    const double taken = slope * slope + error2 > 0 ? slope * slope / (slope * slope + error2) : 1;
    const double limit = max_rate_error * line->nominal_rate * 1e6;
    line->fit_slope = std::clamp(slope * taken, -limit, limit);
    line->fit_time = st / kept;
    line->fit_phase = sp / kept;
    line->rate = line->nominal_rate + line->fit_slope / 1e6;
}

void end_block(TimeLine* line) {
    // The first block still shows the start-up: the fill's last frames, a device finding its
    // pace.
    if (line->block_best == none || line->block == 0) return;
    line->sample_t[line->next_sample] = (line->block_best_us - line->origin_us) / 1e6;
    line->sample_p[line->next_sample] = line->block_best;
    line->next_sample = (line->next_sample + 1) % time_line_samples;
    line->samples = std::min(line->samples + 1, time_line_samples);
    fit(line);
}

// The burst that just ended: at `time_us` the device held `frames`.
void observe(TimeLine* line, double time_us, double frames) {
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
    const double stray = envelope(line, time_us) - time_line_frame(line, time_us);
    const double allowed = allowed_drift_us * line->nominal_rate;
    if (std::fabs(stray) > allowed) {
        const double excess = stray - std::copysign(allowed, stray);
        line->anchor_frame += excess * std::min(1.0, line->period_us / 1e6);
    }
}

void start_line(TimeLine* line, long long now_us) {
    line->origin_us = static_cast<double>(now_us);
    line->block = 0;
    line->block_best = none;
    line->best = none;
    line->samples = 0;
    line->next_sample = 0;
    line->rate = line->nominal_rate;
    line->anchored = false;
}

}  // namespace

void time_line_init(TimeLine* line, int rate, int period_frames) {
    *line = TimeLine{};
    line->nominal_rate = rate / 1e6;
    line->period_us = period_frames / line->nominal_rate;
    line->block_us = std::max(block_min_us, block_min_periods * line->period_us);
    line->stage = no_callback;
}

void time_line_exact(TimeLine* line, int rate, long long origin_us) {
    time_line_init(line, rate, 1);
    line->stage = exact;
    start_line(line, origin_us);
    line->anchored = true;
    line->anchor_us = static_cast<double>(origin_us);
    line->anchor_frame = 0;
}

void time_line_update(TimeLine* line, long long now_us, long long frames_before, long long frames) {
    if (line->stage == exact) return;
    const double taken = static_cast<double>(frames_before + frames);
    const double gap = static_cast<double>(now_us - line->last_callback_us);
    const bool in_burst = line->stage != no_callback && gap < line->period_us / 2;
    line->last_callback_us = now_us;
    if (line->stage == no_callback || gap > restart_gap_us) {
        line->stage = first_burst;
        line->burst_start_us = now_us;
        line->anchored = false;
        return;
    }
    if (line->stage == first_burst) {
        // A device that never pauses (an unclocked driver) gets its line after two periods.
        if (in_burst && static_cast<double>(now_us - line->burst_start_us) < 2 * line->period_us) {
            return;
        }
        line->stage = following;
        start_line(line, now_us);
    } else if (!in_burst) {
        observe(line, static_cast<double>(line->burst_end_us), line->burst_frames);
    }
    line->burst_end_us = now_us;
    line->burst_frames = taken;
}

bool time_line_ready(const TimeLine* line) {
    return line->stage >= following && (line->anchored || line->best != none);
}

double time_line_frame(const TimeLine* line, double time_us) {
    if (!line->anchored) return envelope(line, time_us);
    return line->anchor_frame + line->rate * (time_us - line->anchor_us);
}

void time_line_anchor(TimeLine* line, double time_us) {
    line->anchor_frame = time_line_frame(line, time_us);
    line->anchor_us = time_us;
    line->anchored = true;
}

void mixer_init(Mixer* mixer, int rate, int channels, int period_frames, double latency_us) {
    *mixer = Mixer{};
    mixer->late_frame = -1;
    mixer->last_start_frame = -1;
    mixer->channels = channels;
    mixer->latency_us = latency_us;
    time_line_init(&mixer->line, rate, period_frames);
}

void mixer_request(Mixer* mixer, long long time_us, long long nominal_us, const MixerSound* sound) {
    if (mixer->pending_count == mixer_max_pending) {
        // Only requests faster than the latency get here; the newer ones cut the oldest off.
        std::memmove(mixer->pending, mixer->pending + 1,
                     (mixer_max_pending - 1) * sizeof(MixerRequest));
        --mixer->pending_count;
    }
    mixer->pending[mixer->pending_count++] = MixerRequest{time_us, sound, nominal_us};
}

namespace {

// Renders the voice into frames [from, to) of `out`.
void render_voice(Mixer* mixer, float* out, long long from, long long to) {
    const size_t channels = static_cast<size_t>(mixer->channels);
    size_t at = static_cast<size_t>(from) * channels;
    const size_t end = static_cast<size_t>(to) * channels;
    if (mixer->voice != nullptr) {
        const std::vector<float>& samples = mixer->voice->samples;
        const size_t n = std::min(end - at, samples.size() - mixer->voice_pos);
        std::memcpy(out + at, samples.data() + mixer->voice_pos, n * sizeof(float));
        at += n;
        mixer->voice_pos += n;
        if (mixer->voice_pos == samples.size()) mixer->voice = nullptr;
    }
    std::fill(out + at, out + end, 0.0f);
}

}  // namespace

void mixer_fill(Mixer* mixer, long long now_us, float* out, long long frames) {
    const bool running = mixer->line.stage == following;
    time_line_update(&mixer->line, now_us, mixer->frames_rendered, frames);
    // The device starts again after a stop. A strike begun within the latency before it may
    // not have been heard yet: it sounds as the device starts, and the next keeps its spacing
    // from there.
    const bool restarted = running && mixer->line.stage == first_burst;
    if (restarted && mixer->last_start_frame >= 0 &&
        static_cast<double>(mixer->frames_rendered - mixer->last_start_frame) <
            mixer->latency_us * mixer->line.rate) {
        mixer->late_frame = mixer->frames_rendered;
    }
    long long rendered = 0;
    int started = 0;
    while (started < mixer->pending_count && time_line_ready(&mixer->line)) {
        const MixerRequest& request = mixer->pending[started];
        const double at_us = static_cast<double>(request.time_us) + mixer->latency_us;
        const double target = time_line_frame(&mixer->line, at_us);
        const long long on_line = std::llround(target) - mixer->frames_rendered;
        long long offset = on_line + mixer->delay_frames;
        // After a strike that started late, the ring goes on from it: the next never comes
        // sooner after it than the schedule says, and the rest follow by the same delay
        // (taken as the strike starts: until then the line may still be settling).
        const long long spacing_us = request.nominal_us - mixer->last_start_nominal_us;
        bool kept = false;
        if (mixer->late_frame >= 0 && spacing_us > 0 && spacing_us <= max_kept_spacing_us) {
            const long long spaced =
                mixer->late_frame +
                std::llround(mixer->line.rate * static_cast<double>(spacing_us)) -
                mixer->frames_rendered;
            kept = spaced > offset;
            if (kept) offset = spaced;
        }
        if (offset >= frames) break;
        if (kept) mixer->delay_frames = offset - on_line;
        if (!mixer->line.anchored) time_line_anchor(&mixer->line, at_us);
        // A strike whose frame has already gone starts at once.
        const long long due = offset;
        offset = std::max(offset, rendered);
        mixer->last_start_frame = mixer->frames_rendered + offset;
        const bool late = static_cast<double>(offset - due) > late_start_us * mixer->line.rate;
        mixer->late_frame = late ? mixer->last_start_frame : -1;
        mixer->last_start_nominal_us = request.nominal_us;
        mixer->quiet_frames = 0;
        render_voice(mixer, out, rendered, offset);
        rendered = offset;
        // A new strike cuts off the one sounding and starts from its first sample.
        mixer->voice = request.sound;
        mixer->voice_pos = 0;
        ++started;
    }
    render_voice(mixer, out, rendered, frames);
    mixer->pending_count -= started;
    std::memmove(mixer->pending, mixer->pending + started,
                 static_cast<size_t>(mixer->pending_count) * sizeof(MixerRequest));
    mixer->frames_rendered += frames;
    // Silence longer than any pause of a ring: what comes next is a ring of its own.
    if (mixer->voice == nullptr && mixer->pending_count == 0) {
        mixer->quiet_frames += frames;
        if (static_cast<double>(mixer->quiet_frames) > mixer->line.rate * max_kept_spacing_us) {
            mixer->late_frame = -1;
            mixer->delay_frames = 0;
        }
    }
}

double mixer_delay_us(const Mixer* mixer) {
    return static_cast<double>(mixer->delay_frames) / mixer->line.rate;
}

bool mixer_quiet(const Mixer* mixer) {
    return mixer->voice == nullptr && mixer->pending_count == 0;
}

void mixer_render_start(MixerRender* render, const std::vector<MixerRequest>& requests, int rate,
                        int channels, long long total_frames) {
    mixer_init(&render->mixer, rate, channels, static_cast<int>(mixer_render_block), 0);
    if (!requests.empty()) time_line_exact(&render->mixer.line, rate, requests.front().time_us);
    render->requests = &requests;
    render->next = 0;
    render->at = 0;
    render->total_frames = std::max(total_frames, 0LL);
}

long long mixer_render_next(MixerRender* render, float* out) {
    const long long at = render->at;
    const long long frames = std::min(mixer_render_block, render->total_frames - at);
    if (frames <= 0) return 0;
    Mixer* mixer = &render->mixer;
    const std::vector<MixerRequest>& requests = *render->requests;
    if (requests.empty()) {
        std::fill(out, out + frames * mixer->channels, 0.0f);
    } else {
        // Handed over in time, as a live ring would, so the queue never overflows.
        while (render->next < requests.size() && mixer->pending_count < mixer_max_pending &&
               time_line_frame(&mixer->line, static_cast<double>(requests[render->next].time_us)) <
                   static_cast<double>(at + frames)) {
            const MixerRequest& request = requests[render->next];
            mixer_request(mixer, request.time_us, request.nominal_us, request.sound);
            ++render->next;
        }
        mixer_fill(mixer, 0, out, frames);
    }
    render->at += frames;
    return frames;
}
