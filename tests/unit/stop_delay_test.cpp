// The delay a stop of the process leaves in a ring, on its own: frames at 48 kHz.
#include "bells/stop_delay.h"

#include <gtest/gtest.h>

namespace {

const double rate = 0.048;  // frames per us
const long long interval_us = 260000;
const long long interval_frames = 12480;

TEST(StopDelay, OnTimeStrikesGoWhereTheLinePutsThem) {
    StopDelay delay;
    stop_delay_init(&delay);
    for (int i = 0; i < 4; ++i) {
        const long long line = 1000 + i * interval_frames;
        const long long due = stop_delay_due(&delay, line, i * interval_us, rate);
        EXPECT_EQ(due, line) << i;
        // Late by a callback or two is not a stop.
        stop_delay_started(&delay, line, due, due + 480, i * interval_us, rate);
    }
    EXPECT_EQ(stop_delay_us(&delay, rate), 0);
}

// A strike that could start only long after its frame (the process was stopped while it
// waited): the next keeps its spacing from where it was heard, and the rest follow by the
// same delay.
TEST(StopDelay, StrikesAfterALateOneKeepTheirSpacing) {
    StopDelay delay;
    stop_delay_init(&delay);
    stop_delay_started(&delay, 0, 0, 0, 0, rate);
    // Strike 2 due at one interval, heard 2 s later.
    const long long late_start = interval_frames + 96000;
    stop_delay_started(&delay, interval_frames, interval_frames, late_start, interval_us, rate);
    // Strike 3: the pacer re-based it on its late wake-up, so its line frame is close behind.
    const long long line3 = late_start + 2000;
    const long long due3 = stop_delay_due(&delay, line3, 2 * interval_us, rate);
    EXPECT_EQ(due3, late_start + interval_frames);
    stop_delay_started(&delay, line3, due3, due3, 2 * interval_us, rate);
    EXPECT_NEAR(stop_delay_us(&delay, rate), (interval_frames - 2000) / rate, 1);
    // Strike 4 is no longer behind a late one: it keeps the delay.
    const long long line4 = line3 + interval_frames;
    EXPECT_EQ(stop_delay_due(&delay, line4, 3 * interval_us, rate), due3 + interval_frames);
}

TEST(StopDelay, ARestartCatchesOnlyAStrikeNotYetHeard) {
    const struct {
        const char* what;
        long long started_before_restart;  // frames
        bool caught;
    } cases[] = {
        {"just given to the device", 1000, true},
        {"long heard", 5000, false},
    };
    for (const auto& c : cases) {
        StopDelay delay;
        stop_delay_init(&delay);
        const long long rendered = 50000;
        const long long start = rendered - c.started_before_restart;
        stop_delay_started(&delay, start, start, start, 0, rate);
        stop_delay_restarted(&delay, rendered, 2160);  // 45 ms of latency
        const long long line = rendered + 100;
        const long long due = stop_delay_due(&delay, line, interval_us, rate);
        EXPECT_EQ(due, c.caught ? rendered + interval_frames : line) << c.what;
    }
}

// Silence longer than any pause of a ring ends it, and its delay; so does a spacing longer
// than any the ring has.
TEST(StopDelay, EndsWithTheRing) {
    StopDelay delay;
    stop_delay_init(&delay);
    stop_delay_started(&delay, 0, 0, 96000, 0, rate);
    EXPECT_EQ(stop_delay_due(&delay, 100, 2000000, rate), 100);
    stop_delay_started(&delay, 100, 96100, 96100, interval_us, rate);
    EXPECT_GT(stop_delay_us(&delay, rate), 0);
    stop_delay_quiet(&delay, 48000, rate);
    EXPECT_GT(stop_delay_us(&delay, rate), 0);
    stop_delay_quiet(&delay, 30000, rate);
    EXPECT_EQ(stop_delay_us(&delay, rate), 0);
    EXPECT_EQ(stop_delay_due(&delay, 200000, 2 * interval_us, rate), 200000);
}

}  // namespace
