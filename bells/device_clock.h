// The clock of a sound device, estimated from the times of its callbacks: a map from steady
// time to the frames the device takes. Strikes are placed on it. It knows nothing of SDL, of
// threads or of the audio it carries.
#pragma once

// Blocks of the envelope the rate is fitted over: at 40 ms a block, the last 10 s.
const int device_clock_samples = 256;

struct DeviceClock {
    double nominal_rate;  // frames per us, as the device was opened
    // Phases are counted against this: the nominal rate, or the rate learnt of the same device
    // before it was closed and opened again.
    double reference_rate;
    bool rate_kept;    // reference_rate was learnt before: a young line does not move it
    double period_us;  // nominal length of one callback's buffer
    double block_us;   // the envelope is sampled once per block
    // 0: no callback yet; 1: inside the device's first burst, no line yet; 2: following the
    // device; 3: exact (the render's perfect clock, never updated).
    int stage;
    long long last_callback_us;
    double burst_start_frames;  // what the device had taken when its first burst began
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
    double sample_t[device_clock_samples];
    double sample_p[device_clock_samples];
    double fit_time, fit_phase, fit_slope;
    bool fitted;  // false until a fit has been made
    double rate;  // the device's own rate, frames per us
    // Strikes are placed on the line through the anchor at the device's rate.
    bool anchored;
    double anchor_us;
    double anchor_frame;
};

// Starts a clock for a device of `rate` frames per second and callbacks of `period_frames`.
void device_clock_init(DeviceClock* clock, int rate, int period_frames);

// The device `clock` is for was let go and is opened again: its line starts at the rate
// `before` had learnt of it, where one was learnt well enough (a device's clock keeps its rate;
// where it stands is new). Called before the first callback.
void device_clock_keep_rate(DeviceClock* clock, const DeviceClock* before);

// A perfect clock: frame 0 at `origin_us`, exactly `rate` frames per second.
void device_clock_exact(DeviceClock* clock, int rate, long long origin_us);

// Feeds one callback: at steady time `now_us` the device asked for `frames` frames after the
// `frames_before` it already had. True when this callback restarts a device that was running
// (after a silence long enough that the process was stopped): its line starts afresh.
bool device_clock_update(DeviceClock* clock, long long now_us, long long frames_before,
                         long long frames);

// True once the clock can place strikes.
bool device_clock_ready(const DeviceClock* clock);

// The output frame (fractional) that the device takes at steady time `time_us`, on the line
// strikes are placed on.
double device_clock_frame(const DeviceClock* clock, double time_us);

// The ring pinned by device_clock_anchor has ended: the next strike pins the next (the exact
// clock keeps its line).
void device_clock_unpin(DeviceClock* clock);

// From now on strikes keep their spacing at the device's rate: the line is pinned at the
// frame it gives for `time_us`, until the device restarts.
void device_clock_anchor(DeviceClock* clock, double time_us);
