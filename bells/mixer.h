// The mixer behind every sound output: one voice for each bell, each strike placed at the output
// frame that matches the steady time it was requested, through the device's clock. A strike cuts
// off only its own bell's sound; the bells that sound at once are summed. The live device and the
// render into a file run this same code; it knows nothing of SDL or of threads (the caller holds
// the device's lock around every call).
#pragma once

#include <cstddef>
#include <vector>

#include "bells/device_clock.h"
#include "bells/stop_delay.h"
#include "bells/strike.h"

// A decoded recording in the mixer's format: interleaved float samples.
struct MixerSound {
    std::vector<float> samples;
};

struct MixerRequest {
    long long time_us;  // steady time it was asked for
    const MixerSound* sound;
    // Its place in the ring's own schedule, which a late wake-up does not move: how far it
    // should sound after the strike before it.
    long long nominal_us;
    int bell = 0;  // 0 to mixer_bells - 1; a request for any other is not taken
    // The user's own key: from the first frame the next callback writes, on no clock.
    bool live = false;
};

const int mixer_bells = strike_bells;
// Strikes waiting for their frame, for each bell.
const int mixer_max_pending = 8;

struct MixerVoice {
    const MixerSound* sound;  // null when the bell is quiet
    size_t pos;
};

struct Mixer {
    int channels;
    double latency_us;  // from request to sound
    DeviceClock clock;
    StopDelay stop;
    // In the order asked; each bell's own in order, several bells' interleaved.
    MixerRequest pending[mixer_max_pending * mixer_bells];
    int pending_count;
    MixerVoice voices[mixer_bells];
    long long frames_rendered;
};

// A live mixer: `rate` frames per second of `channels` samples, callbacks of `period_frames`,
// each strike heard `latency_us` after its request.
void mixer_init(Mixer* mixer, int rate, int channels, int period_frames, double latency_us);

// Queues a strike; it cuts off the one sounding on its bell when its frame comes.
void mixer_request(Mixer* mixer, const MixerRequest& request);

// How much later than their requests the strikes now sound, beyond the latency.
double mixer_delay_us(const Mixer* mixer);

// The device's callback: fills `frames` frames of `out`, asked for at steady time `now_us`.
void mixer_fill(Mixer* mixer, long long now_us, float* out, long long frames);

// True when nothing sounds and nothing waits to.
bool mixer_quiet(const Mixer* mixer);

// The perfect device, one block at a time, so that a long ring needs no room for all of it.
struct MixerRender {
    Mixer mixer;
    const std::vector<MixerRequest>* requests;
    size_t next;  // the first request not yet handed to the mixer
    long long at;
    long long total_frames;
};

// Frames of one block of the perfect device.
const long long mixer_render_block = 4096;

// Starts rendering strikes, the first request at frame 0, into exactly `total_frames` frames,
// cut where the ring ends. `requests` is read until the render is done.
void mixer_render_start(MixerRender* render, const std::vector<MixerRequest>& requests, int rate,
                        int channels, long long total_frames);

// Renders the next block into `out` (room for `mixer_render_block` frames): returns its frames,
// 0 once all are rendered.
long long mixer_render_next(MixerRender* render, float* out);
