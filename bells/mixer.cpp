// One voice placed on a filtered map of the device's clock.
//
// The map: a device asks for audio when it has room, so the frames it has taken by the time of
// a callback follow its own clock; but callbacks come late (scheduling), in bursts (audio
// servers ask for several buffers at once), after a deep first fill, or stop and catch up. The
// line is a second-order delay-locked loop (F. Adriaensen, "Using a DLL to filter time", 2005,
// as JACK and PipeWire map samples to system time), run in frames against steady time:
// - A burst (callbacks closer than half a period) counts once, at its last callback: the frames
//   the device holds once it is full. The device's first burst is its start-up fill, which says
//   how deep its buffer is, not where its clock stands, and is not used at all.
// - Until the first strike is placed on it, the line may still jump up to a burst that shows
//   the device further on (its first point may have been a late callback). After that it only
//   bends.
// - Lateness only ever delays a callback: an error that says "late" is believed as far as the
//   two observations before it agree, and at most 0.1 ms; one that says "early" (the device ran
//   ahead) is taken whole.
// - Each correction is worked in over the following period and the slope carries only the
//   loop's rate estimate, so the line is continuous and a strike placed across an update keeps
//   its spacing.
// - Bandwidth 1.5 Hz, four times that at the start, narrowing over about 0.3 s: the wide start
//   learns a clock 0.5 % off before the second strike of a ring, the narrow loop then lets the
//   0.1 ms of lateness it believes move a strike by microseconds. The gain per update
//   (omega x period, 0.05-0.4 for 5-40 ms periods) is capped at 0.5, far inside the stable
//   range; the loop has no steady-state error for a rate offset.
// - No callback for a quarter of a second (the process was stopped, the device restarted):
//   the line starts afresh.
#include "bells/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const double pi = 3.14159265358979323846;
const double bandwidth_hz = 1.5;
const double omega_per_us = 2 * pi * bandwidth_hz / 1e6;
const double start_widening = 3;
const double widening_us = 300000;
const double max_gain = 0.5;
const double believed_lateness_us = 100;
const double restart_gap_us = 250000;

enum Stage { no_callback = 0, first_burst = 1, filtering = 2, exact = 3 };

void start_line(TimeLine* line, long long now_us, double frame, double rate) {
    line->time_us = static_cast<double>(now_us);
    line->frame = frame;
    line->rate = rate;
    line->step = 0;
    line->history = 0;
}

// One observation for the loop: at `now_us` the device held `frame` frames.
void correct(TimeLine* line, long long now_us, double frame) {
    const double at = static_cast<double>(now_us);
    const double elapsed = at - line->time_us;
    if (elapsed <= 0) return;
    const double predicted = time_line_frame(line, at);
    double error = frame - predicted;
    if (error < 0) {
        // A late callback is believed only as far as the two before it agree.
        double agreed = line->history == 0 ? 0 : -1e300;
        for (int i = 0; i < line->history; ++i) {
            agreed =
                std::max(agreed, line->seen_frame[i] - time_line_frame(line, line->seen_us[i]));
        }
        error =
            std::max({error, std::min(agreed, 0.0), -believed_lateness_us * line->nominal_rate});
    }
    // Gains per update for the time since the last one, bounded so that a long wait cannot
    // make the loop overshoot.
    const double widening = 1 + start_widening * std::exp(-(at - line->started_us) / widening_us);
    const double w = std::min(omega_per_us * widening * elapsed, max_gain);
    line->rate += w * w * error / elapsed;
    line->rate = std::clamp(line->rate, 0.9 * line->nominal_rate, 1.1 * line->nominal_rate);
    line->time_us = at;
    line->frame = predicted;
    line->step = std::sqrt(2.0) * w * error;
    line->seen_us[1] = line->seen_us[0];
    line->seen_frame[1] = line->seen_frame[0];
    line->seen_us[0] = at;
    line->seen_frame[0] = frame;
    line->history = std::min(line->history + 1, 2);
}

}  // namespace

void time_line_init(TimeLine* line, int rate, int period_frames) {
    *line = TimeLine{};
    line->nominal_rate = rate / 1e6;
    line->period_us = period_frames / line->nominal_rate;
    line->stage = no_callback;
}

void time_line_exact(TimeLine* line, int rate, long long origin_us) {
    time_line_init(line, rate, 1);
    line->stage = exact;
    start_line(line, origin_us, 0, line->nominal_rate);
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
        return;
    }
    if (line->stage == first_burst) {
        // The start-up fill says how deep the device's buffer is, not where its clock stands.
        // A device that never pauses (an unclocked driver) gets its line after two periods.
        if (in_burst && static_cast<double>(now_us - line->burst_start_us) < 2 * line->period_us) {
            return;
        }
        line->stage = filtering;
        line->used = false;
        line->started_us = static_cast<double>(now_us);
        start_line(line, now_us, taken, line->nominal_rate);
    } else if (!in_burst) {
        // The burst that just ended, as its last callback saw the device. Until a strike has
        // been placed, the line may still jump: up to any burst that shows the device further
        // on than the line (the line's first point may have been a late one).
        const double ahead =
            line->burst_frames - time_line_frame(line, static_cast<double>(line->burst_end_us));
        if (!line->used && ahead > 0) {
            start_line(line, line->burst_end_us, line->burst_frames, line->rate);
        } else {
            correct(line, line->burst_end_us, line->burst_frames);
        }
    }
    if (!in_burst) line->burst_start_us = now_us;
    line->burst_end_us = now_us;
    line->burst_frames = taken;
}

bool time_line_ready(const TimeLine* line) {
    return line->stage >= filtering;
}

double time_line_frame(const TimeLine* line, double time_us) {
    const double since = time_us - line->time_us;
    // The last correction is worked in over one period, so the line never jumps.
    return line->frame + line->rate * since +
           line->step * std::clamp(since / line->period_us, 0.0, 1.0);
}

void mixer_init(Mixer* mixer, int rate, int channels, int period_frames, double latency_us) {
    *mixer = Mixer{};
    mixer->channels = channels;
    mixer->latency_us = latency_us;
    time_line_init(&mixer->line, rate, period_frames);
}

void mixer_request(Mixer* mixer, long long time_us, const MixerSound* sound) {
    if (mixer->pending_count == mixer_max_pending) {
        // Only requests faster than the latency get here; the newer ones cut the oldest off.
        std::memmove(mixer->pending, mixer->pending + 1,
                     (mixer_max_pending - 1) * sizeof(MixerRequest));
        --mixer->pending_count;
    }
    mixer->pending[mixer->pending_count++] = MixerRequest{time_us, sound};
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
    time_line_update(&mixer->line, now_us, mixer->frames_rendered, frames);
    long long rendered = 0;
    int started = 0;
    while (started < mixer->pending_count && time_line_ready(&mixer->line)) {
        const MixerRequest& request = mixer->pending[started];
        const double target =
            time_line_frame(&mixer->line, static_cast<double>(request.time_us) + mixer->latency_us);
        long long offset = std::llround(target) - mixer->frames_rendered;
        if (offset >= frames) break;
        // A strike whose frame has already gone starts at once.
        offset = std::max(offset, rendered);
        render_voice(mixer, out, rendered, offset);
        rendered = offset;
        // A new strike cuts off the one sounding and starts from its first sample.
        mixer->voice = request.sound;
        mixer->voice_pos = 0;
        mixer->line.used = true;
        ++started;
    }
    render_voice(mixer, out, rendered, frames);
    mixer->pending_count -= started;
    std::memmove(mixer->pending, mixer->pending + started,
                 static_cast<size_t>(mixer->pending_count) * sizeof(MixerRequest));
    mixer->frames_rendered += frames;
}

bool mixer_quiet(const Mixer* mixer) {
    return mixer->voice == nullptr && mixer->pending_count == 0;
}

std::vector<float> mixer_render(const std::vector<MixerRequest>& requests, int rate, int channels,
                                long long total_frames) {
    std::vector<float> out(static_cast<size_t>(std::max(total_frames, 0LL)) *
                           static_cast<size_t>(channels));
    if (requests.empty() || total_frames <= 0) return out;
    const long long chunk = 4096;
    Mixer mixer;
    mixer_init(&mixer, rate, channels, static_cast<int>(chunk), 0);
    time_line_exact(&mixer.line, rate, requests.front().time_us);
    size_t next = 0;
    for (long long at = 0; at < total_frames; at += chunk) {
        const long long frames = std::min(chunk, total_frames - at);
        // Handed over in time, as a live ring would, so the queue never overflows.
        while (next < requests.size() && mixer.pending_count < mixer_max_pending &&
               time_line_frame(&mixer.line, static_cast<double>(requests[next].time_us)) <
                   static_cast<double>(at + frames)) {
            mixer_request(&mixer, requests[next].time_us, requests[next].sound);
            ++next;
        }
        mixer_fill(&mixer, 0, out.data() + at * channels, frames);
    }
    return out;
}
