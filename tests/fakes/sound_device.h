// A simulated sound device on virtual time: when it asks for each buffer, misbehaving as real
// ones do (late, in bursts, after a deep first fill, stalled, on a clock of its own, stopped).
#pragma once

#include <cstdint>
#include <ostream>

namespace fake {

// How a simulated device asks for audio.
struct DeviceModel {
    const char* name;
    int period_frames = 240;
    double clock_error = 0;    // +0.003: its clock runs 0.3 % fast
    int depth_periods = 1;     // how far ahead of playing it keeps its buffer full
    double first_fill_ms = 0;  // taken at once at start, beyond its depth
    // The first fill's callbacks come this many periods apart (0: all at once).
    double fill_spacing_periods = 0;
    int burst = 1;        // periods asked for at a time, as an audio server does
    int late_one_in = 0;  // a callback this often comes late by up to late_max_ms
    double late_max_ms = 0;
    double jitter_ms = 0.02;    // every callback is up to this late
    double stall_every_ms = 0;  // now and then no callback for 10-30 ms, then catch-up
    double stopped_s = 0;       // ran 1 s, then nothing for this long, then a fresh start
    // SDL's disk driver into a one-page FIFO: its writes go through a page of stdio buffer, so
    // a callback blocks only when a whole page is flushed, and a page goes into the pipe only
    // once the pipe is empty. The reader takes the first page at once, then nothing until its
    // clock has caught up with it, then one millisecond's frames every millisecond.
    bool paged_pipe = false;
    double reader_wakes_ms = 0;  // how long after the first byte the reader's first read comes
    // Its reader's steps are the steady clock's milliseconds, each taking the frames its own
    // clock has made by then (as a USB device's do on the host's frames), not steps of its own
    // clock: a clock that is off shows as a staircase.
    bool steady_steps = false;
    // The steady clock's milliseconds in each of those steps: a USB device whose driver learns
    // its position only as each transfer of several packets completes takes a coarser staircase.
    int step_ms = 1;
    // For this long after its start the device finds its pace: its callbacks come late, by
    // settle_late_ms at first and less and less.
    double settle_ms = 0;
    double settle_late_ms = 0;
};

void PrintTo(const DeviceModel& model, std::ostream* out);

// A device named `name`, as `adjust` makes it from the well-behaved one.
DeviceModel device_model(const char* name, void (*adjust)(DeviceModel*));

// Deterministic noise, the same on every machine.
struct Random {
    std::uint64_t state;
    double uniform();
};

// One device from its start: asked when it wants the frames after those it has taken, it says
// at what steady time it calls back for them.
class SoundDevice {
  public:
    // A device started at `start_us`; a stopped one starts afresh at `restart_us`.
    SoundDevice(const DeviceModel& model, long long start_us, long long restart_us);

    // The steady time of the callback that asks for the period after `taken` frames, never
    // before the previous callback.
    long long next_callback_us(long long taken);

    // Its own rate, frames per us.
    double rate() const { return rate_; }

    // Where its clock stands: the frame it takes on time at `time_us` (its buffer's far end,
    // counted from its latest start), and the frames taken before that start.
    double on_time_frame(double time_us) const;
    long long frames_before_start() const { return count_from_; }

  private:
    DeviceModel model_;
    double rate_;
    Random random_;
    long long start_us_;
    long long restart_us_;
    long long count_from_ = 0;
    long long previous_us_ = 0;
    double next_stall_us_;
    // The paged pipe: pages flushed into the pipe, bytes held in the writer's buffer, when its
    // reader took the first byte, and where the writer's thread stands.
    long long pages_ = 0;
    long long buffered_ = 0;
    double reader_start_us_ = 0;
    double writer_us_ = 0;

    long long paged_callback_us(long long taken);
};

}  // namespace fake
