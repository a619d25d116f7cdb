// The device's clock alone, fed the callbacks of simulated devices: where its map puts each
// moment against where the device's own clock stands.
#include "bells/device_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/fakes/sound_device.h"

namespace {

using fake::DeviceModel;

const int rate = 48000;
const long long start_us = 1000000000;

struct Case {
    DeviceModel model;
    // The map's offset from the device's clock once it is ready, and a pinned line's from a
    // line through its anchor at the device's true rate, in us of the device's time.
    double offset_us;
    double pinned_us;
};

struct Followed {
    long long ready_us = -1;  // the first callback after which the clock could place strikes
    double worst_offset_us = 0;
    double worst_pinned_us = 0;
    double final_rate;  // frames per us
    double true_rate;
};

// Feeds 12 s of callbacks (of the device's fresh start, for a stopped one); pins the line
// 100 ms after it is ready, as a ring's first strike would. Given `rested` (the clock of the
// same device before it was closed), the clock starts on what that had learnt; the clock as
// it ends is left in `ended`.
Followed feed(const DeviceModel& model, const DeviceClock* rested = nullptr,
              DeviceClock* ended = nullptr, long long for_us = 12000000) {
    const long long restart_us =
        start_us + static_cast<long long>((1 + model.stopped_s) * 1e6) * (model.stopped_s > 0);
    fake::SoundDevice device(model, start_us, restart_us);
    DeviceClock local;
    DeviceClock& clock = ended != nullptr ? *ended : local;
    device_clock_init(&clock, rate, model.period_frames);
    if (rested != nullptr) device_clock_keep_rate(&clock, rested);
    Followed run;
    run.true_rate = device.rate();
    long long taken = 0;
    double anchor_us = -1;
    double anchor_frame = 0;
    for (;;) {
        const long long now_us = device.next_callback_us(taken);
        if (now_us > restart_us + for_us) break;
        device_clock_update(&clock, now_us, taken, model.period_frames);
        taken += model.period_frames;
        if (now_us < restart_us || !device_clock_ready(&clock)) continue;
        const double t = static_cast<double>(now_us);
        if (run.ready_us < 0) run.ready_us = now_us;
        const double truth =
            static_cast<double>(device.frames_before_start()) + device.on_time_frame(t);
        if (!clock.anchored) {
            const double off = (device_clock_frame(&clock, t) - truth) / device.rate();
            run.worst_offset_us = std::max(run.worst_offset_us, std::fabs(off));
        }
        if (anchor_us < 0 && now_us >= run.ready_us + 100000) {
            device_clock_anchor(&clock, t);
            anchor_us = t;
            anchor_frame = device_clock_frame(&clock, t);
        }
        if (anchor_us >= 0) {
            const double spaced = anchor_frame + (t - anchor_us) * device.rate();
            const double off = (device_clock_frame(&clock, t) - spaced) / device.rate();
            run.worst_pinned_us = std::max(run.worst_pinned_us, std::fabs(off));
        }
    }
    run.final_rate = clock.rate;
    return run;
}

TEST(DeviceClock, FollowsTheDevicesOwnClock) {
    const Case cases[] = {
        {fake::device_model("steady", [](DeviceModel*) {}), 50, 50},
        {fake::device_model("steady, 40 ms", [](DeviceModel* d) { d->period_frames = 1920; }), 50,
         50},
        // The fill says how deep the buffer is, not where the clock stands.
        {fake::device_model("deep first fill", [](DeviceModel* d) { d->first_fill_ms = 10; }), 50,
         50},
        // Its callbacks a third of a period apart are still one burst, and still the fill.
        {fake::device_model("first fill spread out",
                            [](DeviceModel* d) {
                                d->first_fill_ms = 15;
                                d->fill_spacing_periods = 0.3;
                            }),
         50, 50},
        // However deep, and however spread, the fill is not where the clock stands.
        {fake::device_model("deep first fill spread out",
                            [](DeviceModel* d) {
                                d->first_fill_ms = 35;
                                d->fill_spacing_periods = 0.3;
                            }),
         50, 50},
        // SDL's disk driver into a one-page pipe: a block reaches the envelope once in four.
        {fake::device_model("paged pipe, reader late to start",
                            [](DeviceModel* d) {
                                d->paged_pipe = true;
                                d->reader_wakes_ms = 3;
                            }),
         1e9, 50},
        {fake::device_model("paged pipe, settling",
                            [](DeviceModel* d) {
                                d->paged_pipe = true;
                                d->settle_ms = 200;
                                d->settle_late_ms = 3;
                            }),
         1e9, 50},
        {fake::device_model("server bursts",
                            [](DeviceModel* d) {
                                d->burst = 4;
                                d->depth_periods = 4;
                            }),
         50, 50},
        {fake::device_model("late callbacks",
                            [](DeviceModel* d) {
                                d->late_one_in = 8;
                                d->late_max_ms = 15;
                            }),
         50, 50},
        {fake::device_model("stalls with catch-up",
                            [](DeviceModel* d) { d->stall_every_ms = 700; }),
         50, 50},
        // Until the fit can tell, the line keeps the nominal rate from the largest phase seen.
        {fake::device_model("clock 0.3 % fast", [](DeviceModel* d) { d->clock_error = 0.003; }),
         400, 250},
        {fake::device_model("clock 0.3 % slow", [](DeviceModel* d) { d->clock_error = -0.003; }),
         400, 250},
        // After a stop the line starts afresh from the device's new start.
        {fake::device_model("stopped, then a fresh start",
                            [](DeviceModel* d) { d->stopped_s = 3; }),
         50, 50},
    };
    for (const Case& c : cases) {
        const Followed run = feed(c.model);
        ASSERT_GE(run.ready_us, 0) << c.model.name;
        EXPECT_LE(run.worst_offset_us, c.offset_us) << c.model.name;
        EXPECT_LE(run.worst_pinned_us, c.pinned_us) << c.model.name;
        // Settled on the device's rate by the end.
        EXPECT_NEAR(run.final_rate / run.true_rate, 1, 5e-6) << c.model.name;
    }
}

// A device let go after a quiet while and opened again ahead of the next code: the code's
// strikes, its first two seconds, are placed on a clock as young as the first one was, but at
// the rate learnt before (a young clock holds the nominal rate until a staircase's second
// corner, and its second strike may be off by the clock's error over one interval).
TEST(DeviceClock, ADeviceOpenedAgainKeepsItsRate) {
    const DeviceModel devices[] = {
        fake::device_model("paged pipe, steps of the steady clock, 0.3 % fast",
                           [](DeviceModel* d) {
                               d->paged_pipe = true;
                               d->steady_steps = true;
                               d->clock_error = 0.003;
                           }),
        fake::device_model("paged pipe, steps of the steady clock, 0.3 % slow",
                           [](DeviceModel* d) {
                               d->paged_pipe = true;
                               d->steady_steps = true;
                               d->clock_error = -0.003;
                           }),
        fake::device_model("paged pipe, two-millisecond staircase, 0.3 % fast",
                           [](DeviceModel* d) {
                               d->paged_pipe = true;
                               d->steady_steps = true;
                               d->step_ms = 2;
                               d->clock_error = 0.003;
                           }),
    };
    for (const DeviceModel& model : devices) {
        DeviceClock before;
        feed(model, nullptr, &before);
        const Followed again = feed(model, &before, nullptr, 2000000);
        EXPECT_LE(again.worst_pinned_us, 100) << model.name;
    }
    // Only a rate learnt over a few seconds is kept: one that a young line guessed is not.
    DeviceClock young;
    device_clock_init(&young, rate, 240);
    long long taken = 0;
    for (long long t = start_us; t < start_us + 500000; t += 5000, taken += 240) {
        device_clock_update(&young, t, taken, 240);
    }
    young.rate *= 1.004;
    DeviceClock opened;
    device_clock_init(&opened, rate, 240);
    device_clock_keep_rate(&opened, &young);
    EXPECT_EQ(opened.reference_rate, opened.nominal_rate);
}

TEST(DeviceClock, ReadyAfterTheFirstFillNotBefore) {
    DeviceClock clock;
    device_clock_init(&clock, rate, 240);
    EXPECT_FALSE(device_clock_ready(&clock));
    // Four periods at once, then one each period.
    long long taken = 0;
    for (int i = 0; i < 4; ++i, taken += 240) device_clock_update(&clock, start_us, taken, 240);
    EXPECT_FALSE(device_clock_ready(&clock));
    device_clock_update(&clock, start_us + 5000, taken, 240);
    taken += 240;
    EXPECT_FALSE(device_clock_ready(&clock));
    device_clock_update(&clock, start_us + 10000, taken, 240);
    EXPECT_TRUE(device_clock_ready(&clock));
}

// A device cannot be taken as more than 1 % off the rate it was opened at, whatever its
// callbacks seem to say (a driver that lies about its rate, a fit gone wild).
TEST(DeviceClock, RateHeldWithinOnePerCentOfNominal) {
    for (double error : {0.05, -0.05}) {
        DeviceModel far_off = fake::device_model("far off", [](DeviceModel*) {});
        far_off.clock_error = error;
        const Followed run = feed(far_off);
        EXPECT_NEAR(run.final_rate * 1e6 / rate, 1 + std::copysign(0.01, error), 1e-9) << error;
    }
}

// A perfect clock is exact from its origin and never moved by callbacks.
TEST(DeviceClock, ExactClock) {
    DeviceClock clock;
    device_clock_exact(&clock, rate, start_us);
    EXPECT_TRUE(device_clock_ready(&clock));
    device_clock_update(&clock, start_us + 7777, 123456, 240);
    EXPECT_DOUBLE_EQ(device_clock_frame(&clock, start_us + 1000000.0), 48000.0);
    EXPECT_DOUBLE_EQ(device_clock_frame(&clock, start_us + 260000.0), 12480.0);
}

// A restart reports itself once, only for a device that was running.
TEST(DeviceClock, RestartAfterASilence) {
    DeviceClock clock;
    device_clock_init(&clock, rate, 240);
    long long taken = 0;
    long long t = start_us;
    EXPECT_FALSE(device_clock_update(&clock, t, taken, 240));
    for (int i = 0; i < 100; ++i) {
        t += 5000;
        taken += 240;
        EXPECT_FALSE(device_clock_update(&clock, t, taken, 240)) << i;
    }
    EXPECT_TRUE(device_clock_ready(&clock));
    t += 2000000;
    EXPECT_TRUE(device_clock_update(&clock, t, taken, 240));
    EXPECT_FALSE(device_clock_ready(&clock));
    EXPECT_FALSE(device_clock_update(&clock, t + 1, taken + 240, 240));
}

}  // namespace
