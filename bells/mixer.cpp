// A voice for each bell, placed on the device's clock. A ring is pinned to the clock at its first
// strike (see the clock); a stop of the process delays the rest of it (see the stop delay).
#include "bells/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void mixer_init(Mixer* mixer, int rate, int channels, int period_frames, double latency_us) {
    *mixer = Mixer{};
    mixer->channels = channels;
    mixer->latency_us = latency_us;
    device_clock_init(&mixer->clock, rate, period_frames);
    stop_delay_init(&mixer->stop);
}

void mixer_request(Mixer* mixer, const MixerRequest& request) {
    if (request.bell < 0 || request.bell >= mixer_bells) return;
    int own = 0;
    int oldest = -1;
    for (int i = 0; i < mixer->pending_count; ++i) {
        if (mixer->pending[i].bell != request.bell) continue;
        if (own++ == 0) oldest = i;
    }
    if (own == mixer_max_pending) {
        // Only requests faster than the latency get here; the newer ones cut the oldest of their
        // bell off.
        std::memmove(mixer->pending + oldest, mixer->pending + oldest + 1,
                     static_cast<size_t>(mixer->pending_count - oldest - 1) * sizeof(MixerRequest));
        --mixer->pending_count;
    }
    mixer->pending[mixer->pending_count++] = request;
}

namespace {

// Renders the voices into frames [from, to) of `out`. One voice is copied as it stands, so a
// ring on one bell comes out bit for bit as its recording; bells sounding together are summed
// and held to full scale.
void render_voices(Mixer* mixer, float* out, long long from, long long to) {
    const size_t channels = static_cast<size_t>(mixer->channels);
    const size_t begin = static_cast<size_t>(from) * channels;
    const size_t end = static_cast<size_t>(to) * channels;
    int sounding = 0;
    for (MixerVoice& voice : mixer->voices) {
        if (voice.sound == nullptr) continue;
        const std::vector<float>& samples = voice.sound->samples;
        const size_t n = std::min(end - begin, samples.size() - voice.pos);
        const float* from_sample = samples.data() + voice.pos;
        if (sounding == 0) {
            // A sound of no frames has no data to copy from, not even nothing.
            if (n > 0) std::memcpy(out + begin, from_sample, n * sizeof(float));
            std::fill(out + begin + n, out + end, 0.0f);
        } else {
            for (size_t i = 0; i < n; ++i) out[begin + i] += from_sample[i];
        }
        ++sounding;
        voice.pos += n;
        if (voice.pos == samples.size()) voice.sound = nullptr;
    }
    if (sounding == 0) std::fill(out + begin, out + end, 0.0f);
    if (sounding < 2) return;
    for (size_t i = begin; i < end; ++i) out[i] = std::min(1.0f, std::max(-1.0f, out[i]));
}

}  // namespace

void mixer_fill(Mixer* mixer, long long now_us, float* out, long long frames) {
    DeviceClock* clock = &mixer->clock;
    // The device starts again after a stop. A strike begun within the latency before it may
    // not have been heard yet: it sounds as the device starts, and the next keeps its spacing
    // from there.
    if (device_clock_update(clock, now_us, mixer->frames_rendered, frames)) {
        stop_delay_restarted(&mixer->stop, mixer->frames_rendered, mixer->latency_us * clock->rate);
    }
    // A key sounds with the least delay the device allows, whatever waits to be placed.
    int kept = 0;
    for (int i = 0; i < mixer->pending_count; ++i) {
        if (mixer->pending[i].live) {
            mixer->voices[mixer->pending[i].bell] = MixerVoice{mixer->pending[i].sound, 0};
        } else {
            mixer->pending[kept++] = mixer->pending[i];
        }
    }
    mixer->pending_count = kept;
    long long rendered = 0;
    while (mixer->pending_count > 0 && device_clock_ready(clock)) {
        // The next to start: of each bell's first strike waiting, the one due first.
        int next = -1;
        double next_at_us = 0;
        long long next_line = 0;
        long long next_due = 0;
        bool seen[mixer_bells] = {};
        for (int i = 0; i < mixer->pending_count; ++i) {
            const MixerRequest& request = mixer->pending[i];
            if (seen[request.bell]) continue;
            seen[request.bell] = true;
            const double at_us = static_cast<double>(request.time_us) + mixer->latency_us;
            const long long line_frame = std::llround(device_clock_frame(clock, at_us));
            const long long due_frame =
                stop_delay_due(&mixer->stop, line_frame, request.nominal_us, clock->rate);
            if (next < 0 || due_frame < next_due) {
                next = i;
                next_at_us = at_us;
                next_line = line_frame;
                next_due = due_frame;
            }
        }
        if (next_due - mixer->frames_rendered >= frames) break;
        const MixerRequest request = mixer->pending[next];
        if (!clock->anchored) device_clock_anchor(clock, next_at_us);
        // A strike whose frame has already gone starts at once.
        const long long offset = std::max(next_due - mixer->frames_rendered, rendered);
        stop_delay_started(&mixer->stop, next_line, next_due, mixer->frames_rendered + offset,
                           request.nominal_us, clock->rate);
        render_voices(mixer, out, rendered, offset);
        rendered = offset;
        // A new strike cuts off the one sounding on its bell and starts from its first sample.
        mixer->voices[request.bell] = MixerVoice{request.sound, 0};
        --mixer->pending_count;
        std::memmove(mixer->pending + next, mixer->pending + next + 1,
                     static_cast<size_t>(mixer->pending_count - next) * sizeof(MixerRequest));
    }
    render_voices(mixer, out, rendered, frames);
    mixer->frames_rendered += frames;
    // The next ring is pinned afresh at its own first strike: a line pinned at a strike an hour
    // ago would carry every later correction of the rate times that hour.
    if (mixer_quiet(mixer) && stop_delay_quiet(&mixer->stop, frames, clock->rate)) {
        device_clock_unpin(clock);
    }
}

double mixer_delay_us(const Mixer* mixer) {
    return stop_delay_us(&mixer->stop, mixer->clock.rate);
}

bool mixer_quiet(const Mixer* mixer) {
    for (const MixerVoice& voice : mixer->voices) {
        if (voice.sound != nullptr) return false;
    }
    return mixer->pending_count == 0;
}

void mixer_render_start(MixerRender* render, const std::vector<MixerRequest>& requests, int rate,
                        int channels, long long total_frames) {
    mixer_init(&render->mixer, rate, channels, static_cast<int>(mixer_render_block), 0);
    if (!requests.empty()) device_clock_exact(&render->mixer.clock, rate, requests.front().time_us);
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
        while (
            render->next < requests.size() && mixer->pending_count < mixer_max_pending &&
            device_clock_frame(&mixer->clock, static_cast<double>(requests[render->next].time_us)) <
                static_cast<double>(at + frames)) {
            const MixerRequest& request = requests[render->next];
            mixer_request(mixer, request);
            ++render->next;
        }
        mixer_fill(mixer, 0, out, frames);
    }
    render->at += frames;
    return frames;
}
