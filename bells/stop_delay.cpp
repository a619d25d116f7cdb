// The delay a stop of the process leaves in a ring.
#include "bells/stop_delay.h"

#include <cmath>

namespace {

// A strike starting this much after its frame has not merely met a late callback: the whole
// process was stopped, or starved, with it waiting.
const double late_start_us = 30000;
// Spacings a ring keeps between strikes (up to the slowest group gap, 1210 ms); silence longer
// than this ends a ring, and the delay of a stopped one with it.
const long long max_kept_spacing_us = 1500000;

}  // namespace

void stop_delay_init(StopDelay* delay) {
    *delay = StopDelay{};
    delay->last_start_frame = -1;
    delay->late_frame = -1;
}

void stop_delay_restarted(StopDelay* delay, long long rendered, double latency_frames) {
    if (delay->last_start_frame >= 0 &&
        static_cast<double>(rendered - delay->last_start_frame) < latency_frames) {
        delay->late_frame = rendered;
    }
}

long long stop_delay_due(const StopDelay* delay, long long line_frame, long long nominal_us,
                         double rate) {
    long long due = line_frame + delay->delay_frames;
    const long long spacing_us = nominal_us - delay->last_nominal_us;
    if (delay->late_frame >= 0 && spacing_us > 0 && spacing_us <= max_kept_spacing_us) {
        const long long spaced =
            delay->late_frame + std::llround(rate * static_cast<double>(spacing_us));
        if (spaced > due) due = spaced;
    }
    return due;
}

void stop_delay_started(StopDelay* delay, long long line_frame, long long due_frame,
                        long long start_frame, long long nominal_us, double rate) {
    // Taken as the strike starts: until then the line may still be settling.
    delay->delay_frames = due_frame - line_frame;
    delay->last_start_frame = start_frame;
    const bool late = static_cast<double>(start_frame - due_frame) > late_start_us * rate;
    delay->late_frame = late ? start_frame : -1;
    delay->last_nominal_us = nominal_us;
    delay->quiet_frames = 0;
}

bool stop_delay_quiet(StopDelay* delay, long long frames, double rate) {
    delay->quiet_frames += frames;
    if (static_cast<double>(delay->quiet_frames) <= rate * max_kept_spacing_us) return false;
    delay->late_frame = -1;
    delay->delay_frames = 0;
    return true;
}

double stop_delay_us(const StopDelay* delay, double rate) {
    return static_cast<double>(delay->delay_frames) / rate;
}
