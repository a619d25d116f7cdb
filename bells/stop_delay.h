// The delay a stop of the process leaves in a ring. A strike the stop caught before it was
// heard (still waiting for its frame, or just given to the device) sounds when the process goes
// on; the pacer has meanwhile re-based the next on its own late wake-up, so the next would
// follow at once and cut it off. Strikes carry their place in the ring's schedule: from such a
// strike on, each keeps its scheduled spacing from the one before, the rest of the ring later
// by the same delay. Frames are counted in the device's output.
#pragma once

struct StopDelay {
    // The latest strike: the frame it started at (-1 before any) and its place in the schedule.
    long long last_start_frame;
    long long last_nominal_us;
    // If that strike could only start well after its frame had gone, or may not have been heard
    // when the device stopped: the frame it is heard from; -1 if it was on time.
    long long late_frame;
    long long delay_frames;  // how much later than the line puts them the strikes now start
    long long quiet_frames;  // output since anything last sounded or waited
};

void stop_delay_init(StopDelay* delay);

// The device started again after a stop, `rendered` frames into its output: the latest strike,
// if it started less than `latency_frames` before, may not have been heard yet.
void stop_delay_restarted(StopDelay* delay, long long rendered, double latency_frames);

// The frame a strike at `nominal_us` in the schedule is due at, whose frame on the device's
// line is `line_frame`, at `rate` frames per us: later by the delay, and never sooner after a
// late strike than the schedule says.
long long stop_delay_due(const StopDelay* delay, long long line_frame, long long nominal_us,
                         double rate);

// The strike placed on `line_frame`, due at `due_frame`, started at `start_frame`.
void stop_delay_started(StopDelay* delay, long long line_frame, long long due_frame,
                        long long start_frame, long long nominal_us, double rate);

// `frames` more of output with nothing sounding or waiting: silence longer than any pause of a
// ring ends the ring, and its delay with it. True once it has.
bool stop_delay_quiet(StopDelay* delay, long long frames, double rate);

// The delay in us, at `rate` frames per us.
double stop_delay_us(const StopDelay* delay, double rate);
