// The mixer behind every sound output: one voice, each strike placed at the output frame that
// matches the steady time it was requested, through a filtered map of the device's clock. The
// live device and the render into a file run this same code; it knows nothing of SDL or of
// threads (the caller holds the device's lock around every call).
#pragma once

#include <cstddef>
#include <vector>

// A decoded recording in the mixer's format: interleaved float samples.
struct MixerSound {
    std::vector<float> samples;
};

// Blocks of the envelope the rate is fitted over: at 40 ms a block, the last 10 s.
const int time_line_samples = 256;

// A map from steady time (us) to the device's output frames, estimated from the times of the
// device's callbacks. Strikes are placed on it.
struct TimeLine {
    double nominal_rate;  // frames per us, as the device was opened
    double period_us;     // nominal length of one callback's buffer
    double block_us;      // the envelope is sampled once per block
    // 0: no callback yet; 1: inside the device's first burst, no line yet; 2: following the
    // device; 3: exact (the render's perfect clock, never updated).
    int stage;
    long long last_callback_us;
    long long burst_start_us;
    // The burst under way: at its latest callback the device had taken this many frames.
    long long burst_end_us;
    double burst_frames;
    // Phases (frames taken beyond the nominal rate's count from `origin_us`) of the bursts in
    // the current block: the largest, and when.
    double origin_us;
    int block;
    double block_best;
    double block_best_us;
    double best;  // the largest phase since the line started
    // The blocks' largest phases, the latest `samples` of them (time in s from the origin),
    // and the line fitted through them: `fit_phase` at `fit_time`, `fit_slope` frames per s.
    int samples;
    int next_sample;
    double sample_t[time_line_samples];
    double sample_p[time_line_samples];
    double fit_time, fit_phase, fit_slope;
    double rate;  // the device's own rate, frames per us
    // Strikes are placed on the line through the anchor at the device's rate.
    bool anchored;
    double anchor_us;
    double anchor_frame;
};

// Starts a line for a device of `rate` frames per second and callbacks of `period_frames`.
void time_line_init(TimeLine* line, int rate, int period_frames);

// A perfect clock: frame 0 at `origin_us`, exactly `rate` frames per second.
void time_line_exact(TimeLine* line, int rate, long long origin_us);

// Feeds one callback: at steady time `now_us` the device asked for `frames` frames after the
// `frames_before` it already had.
void time_line_update(TimeLine* line, long long now_us, long long frames_before, long long frames);

// True once the line can place strikes.
bool time_line_ready(const TimeLine* line);

// The output frame (fractional) that the device takes at steady time `time_us`, on the line
// strikes are placed on.
double time_line_frame(const TimeLine* line, double time_us);

// From now on strikes keep their spacing at the device's rate: the line is pinned at the
// frame it gives for `time_us`.
void time_line_anchor(TimeLine* line, double time_us);

struct MixerRequest {
    long long time_us;
    const MixerSound* sound;
    // Its place in the ring's own schedule, which a late wake-up does not move: how far it
    // should sound after the strike before it.
    long long nominal_us;
};

const int mixer_max_pending = 8;

struct Mixer {
    int channels;
    double latency_us;  // from request to sound
    TimeLine line;
    MixerRequest pending[mixer_max_pending];
    int pending_count;
    const MixerSound* voice;
    size_t voice_pos;
    long long frames_rendered;
    // The latest strike: the frame it started at (-1 before any) and its place in the schedule.
    long long last_start_frame;
    long long last_start_nominal_us;
    // If that strike could only start well after its frame had gone (the process was stopped
    // while it waited), or may not have been heard when the device stopped: the frame it is
    // heard from; -1 if it was on time. The strikes after it keep their spacing from it, each
    // by `delay_frames` later than the line puts it.
    long long late_frame;
    long long delay_frames;
    long long quiet_frames;  // rendered since anything last sounded or waited
};

// A live mixer: `rate` frames per second of `channels` samples, callbacks of `period_frames`,
// each strike heard `latency_us` after its request.
void mixer_init(Mixer* mixer, int rate, int channels, int period_frames, double latency_us);

// Queues a strike requested at `time_us`, at `nominal_us` in the ring's schedule; it cuts off
// the one sounding when its frame comes.
void mixer_request(Mixer* mixer, long long time_us, long long nominal_us, const MixerSound* sound);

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
