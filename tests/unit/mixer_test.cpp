// The mixer on a simulated sound device: virtual time, a device model that misbehaves as real
// ones do, and every strike's onset found in the audio the mixer gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bells/mixer.h"

namespace {

const int rate = 48000;
const int channels = 2;
// From request to sound beyond one buffer, as the live service has it.
const double margin_us = 40000;

// How a simulated device asks for audio.
struct Device {
    const char* name;
    int period_frames = 240;
    double clock_error = 0;    // +0.003: its clock runs 0.3 % fast
    int depth_periods = 1;     // how far ahead of playing it keeps its buffer full
    double first_fill_ms = 0;  // taken at once at start, beyond its depth
    int burst = 1;             // periods asked for at a time, as an audio server does
    int late_one_in = 0;       // a callback this often comes late by up to late_max_ms
    double late_max_ms = 0;
    double jitter_ms = 0.02;    // every callback is up to this late
    double stall_every_ms = 0;  // now and then no callback for 10-30 ms, then catch-up
    double stopped_s = 0;       // ran 1 s, then nothing for this long, then a fresh start
};

void PrintTo(const Device& device, std::ostream* out) {
    *out << device.name;
}

struct Code {
    const char* name;
    std::vector<int> groups;
    int interval_ms;
    int gap_unit_ms;
};

const Code codes[] = {
    {"16", {16}, 260, 75},
    {"7 5 5", {7, 5, 5}, 260, 75},
    {"2 1 /SARCASTIC", {2, 1}, 460, 150},
    {"1 3 1 2", {1, 3, 1, 2}, 260, 75},
    {"/TAP 3 3", {3, 3}, 260, 75},
    {"/CLACK /slow 4", {4}, 460, 150},
};

std::vector<long long> schedule_us(const Code& code) {
    std::vector<long long> times;
    long long at = 0;
    for (int strikes : code.groups) {
        for (int i = 0; i < strikes; ++i, at += code.interval_ms * 1000LL) times.push_back(at);
        at += 5LL * code.gap_unit_ms * 1000;
    }
    return times;
}

// Deterministic noise, the same on every machine.
struct Random {
    std::uint64_t state;
    double uniform() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// A strike's first sample is the only 1.0 in the recording, so onsets are exact.
MixerSound strike_sound() {
    MixerSound sound;
    sound.samples.assign(static_cast<size_t>(rate / 10) * channels, 0.25f);
    sound.samples[0] = sound.samples[1] = 1.0f;
    return sound;
}

struct Ringing {
    std::vector<long long> request_us;
    std::vector<long long> onset_frames;
    double device_rate;  // frames per us, the device's own
};

// Rings `code` from the moment the device starts (as the program does: the first strike opens
// it) and returns each request with each onset the device played.
Ringing ring_on(const Device& device, const Code& code) {
    const int period = device.period_frames;
    Mixer mixer;
    mixer_init(&mixer, rate, channels, period, period * 1e6 / rate + margin_us);
    const MixerSound sound = strike_sound();
    Random random{0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(period)};

    Ringing result;
    result.device_rate = rate * (1 + device.clock_error) / 1e6;
    // Virtual time starts well away from zero, as a steady clock does.
    long long start_us = 1000000000;
    long long count_from = 0;  // frames before the device's (fresh) start
    long long ring_at = start_us;
    if (device.stopped_s > 0) ring_at += static_cast<long long>((1 + device.stopped_s) * 1e6);
    for (long long t : schedule_us(code)) result.request_us.push_back(ring_at + t);
    const long long end_us = result.request_us.back() + 1500000;

    std::vector<float> buffer(static_cast<size_t>(period) * channels);
    std::vector<float> audio;
    size_t next_request = 0;
    long long previous_us = 0;
    double next_stall_us = device.stall_every_ms * 1000;
    for (long long k = 0;; ++k) {
        if (device.stopped_s > 0 && start_us != ring_at &&
            mixer.frames_rendered >= static_cast<long long>(result.device_rate * 1e6)) {
            // Stopped: when it goes on, the device starts afresh from where the mixer is.
            start_us = ring_at;
            count_from = mixer.frames_rendered;
        }
        const long long frame = mixer.frames_rendered - count_from;
        const double depth = device.depth_periods * period;
        const double fill = device.first_fill_ms * rate / 1000;
        // The burst this period belongs to asks when the device has room for all of it.
        const long long burst_first =
            frame / (static_cast<long long>(period) * device.burst) * period * device.burst;
        double asks_us = static_cast<double>(start_us);
        if (burst_first + period * device.burst > depth + fill) {
            asks_us += (static_cast<double>(burst_first) + period * device.burst - depth) /
                       result.device_rate;
        }
        double late_us = random.uniform() * device.jitter_ms * 1000;
        if (device.late_one_in > 0 && random.uniform() * device.late_one_in < 1) {
            late_us += random.uniform() * device.late_max_ms * 1000;
        }
        double at_us = asks_us + late_us;
        if (device.stall_every_ms > 0 && at_us >= static_cast<double>(start_us) + next_stall_us) {
            // The callbacks due during a stall all come at its end.
            const double stall_us = 10000 + random.uniform() * 20000;
            const double stall_end = static_cast<double>(start_us) + next_stall_us + stall_us;
            if (at_us < stall_end) {
                at_us = stall_end;
            } else {
                next_stall_us += device.stall_every_ms * 1000 * (0.5 + random.uniform());
            }
        }
        const long long now_us = std::max(previous_us, static_cast<long long>(at_us));
        if (now_us > end_us) break;
        previous_us = now_us;
        while (next_request < result.request_us.size() &&
               result.request_us[next_request] <= now_us) {
            const long long asked_us = result.request_us[next_request];
            mixer_request(&mixer, asked_us, asked_us, &sound);
            ++next_request;
        }
        mixer_fill(&mixer, now_us, buffer.data(), period);
        audio.insert(audio.end(), buffer.begin(), buffer.end());
    }
    for (size_t i = 0; i < audio.size(); i += channels) {
        if (audio[i] == 1.0f) result.onset_frames.push_back(static_cast<long long>(i / channels));
    }
    return result;
}

// The worst deviation, in us of the device's own time, of any onset from the schedule
// counted from the first onset.
double worst_deviation_us(const Ringing& ringing) {
    double worst = 0;
    for (size_t i = 0; i < ringing.onset_frames.size(); ++i) {
        const double played =
            static_cast<double>(ringing.onset_frames[i] - ringing.onset_frames[0]) /
            ringing.device_rate;
        const double asked = static_cast<double>(ringing.request_us[i] - ringing.request_us[0]);
        worst = std::max(worst, std::fabs(played - asked));
    }
    return worst;
}

class SimulatedDevice : public testing::TestWithParam<Device> {};

TEST_P(SimulatedDevice, EveryStrikeOnScheduleInTheDevicesTime) {
    const Device& device = GetParam();
    const double tolerance_us = device.clock_error != 0 ? 250 : 100;
    for (const Code& code : codes) {
        Ringing ringing = ring_on(device, code);
        ASSERT_EQ(ringing.onset_frames.size(), ringing.request_us.size()) << code.name;
        EXPECT_LE(worst_deviation_us(ringing), tolerance_us) << code.name;
    }
}

Device make(const char* name, void (*adjust)(Device*)) {
    Device device;
    device.name = name;
    adjust(&device);
    return device;
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, SimulatedDevice,
    testing::Values(make("Steady", [](Device*) {}),
                    make("Steady40ms", [](Device* d) { d->period_frames = 1920; }),
                    make("DeepFirstFill", [](Device* d) { d->first_fill_ms = 10; }),
                    make("DeepFirstFill40ms",
                         [](Device* d) {
                             d->period_frames = 1920;
                             d->first_fill_ms = 30;
                         }),
                    make("ServerBursts",
                         [](Device* d) {
                             d->burst = 4;
                             d->depth_periods = 4;
                         }),
                    make("LateCallbacks",
                         [](Device* d) {
                             d->late_one_in = 8;
                             d->late_max_ms = 15;
                         }),
                    make("LateCallbacks40ms",
                         [](Device* d) {
                             d->period_frames = 1920;
                             d->depth_periods = 2;
                             d->late_one_in = 8;
                             d->late_max_ms = 15;
                         }),
                    make("StallsWithCatchUp", [](Device* d) { d->stall_every_ms = 700; }),
                    make("ClockFast", [](Device* d) { d->clock_error = 0.003; }),
                    make("ClockSlow", [](Device* d) { d->clock_error = -0.003; }),
                    make("ClockSlow40ms",
                         [](Device* d) {
                             d->period_frames = 1920;
                             d->clock_error = -0.003;
                         }),
                    make("StoppedThenFreshStart", [](Device* d) { d->stopped_s = 3; }),
                    make("FillBurstsLateAndFast",
                         [](Device* d) {
                             d->first_fill_ms = 10;
                             d->burst = 4;
                             d->depth_periods = 4;
                             d->late_one_in = 8;
                             d->late_max_ms = 15;
                             d->clock_error = 0.003;
                         }),
                    make("StallsAndSlow40ms",
                         [](Device* d) {
                             d->period_frames = 1920;
                             d->depth_periods = 2;
                             d->stall_every_ms = 700;
                             d->clock_error = -0.003;
                         })),
    [](const testing::TestParamInfo<Device>& param_info) {
        return std::string(param_info.param.name);
    });

}  // namespace

// The process stopped for 2 s in the middle of "7" on a steady device (5 ms callbacks), with
// the pacer's re-base: the strike due after the stop is asked for when it ends, the rest
// spaced from there. Whether the strike before the stop still waited for its frame, was in
// the device's buffer or long heard, no two strikes come closer than the code says.
TEST(StoppedProcess, NoTwoStrikesCloserThanTheCode) {
    const int period = 240;
    const double latency_us = period * 1e6 / rate + margin_us;
    const long long interval_us = 260000;
    const long long stop_for_us = 2000000;
    struct Case {
        const char* what;
        long long stop_after_fifth_us;  // how long after strike 5's request the stop comes
        size_t gap_of_stop;             // the gap the stop falls in: n is between n and n + 1
        double least_in_that_gap_ms;    // what that gap still holds in the device's stream
        bool delayed;                   // the strikes after the stop sound later than asked
    };
    const Case cases[] = {
        {"strike waiting for its frame", 10000, 4, 0, true},
        {"strike rendered, not yet heard", 70000, 5, 260, true},
        {"strike long heard", 150000, 5, 0, false},
    };
    const MixerSound sound = strike_sound();
    for (const Case& c : cases) {
        Mixer mixer;
        mixer_init(&mixer, rate, channels, period, latency_us);
        const long long start_us = 1000000000;
        const long long stop_us = start_us + 4 * interval_us + c.stop_after_fifth_us;
        const long long resume_us = stop_us + stop_for_us;
        // Requests as the pacer makes them: each at its nominal time, or at the end of the stop
        // for one falling due during it, the rest re-based on that one.
        std::vector<long long> nominal_us, request_us;
        long long shift_us = 0;
        for (int i = 0; i < 7; ++i) {
            nominal_us.push_back(start_us + i * interval_us);
            const long long due_us = nominal_us.back() + shift_us;
            if (due_us > stop_us && due_us < resume_us) shift_us += resume_us - due_us;
            request_us.push_back(nominal_us.back() + shift_us);
        }
        std::vector<float> buffer(static_cast<size_t>(period) * channels);
        std::vector<long long> onsets;
        size_t next = 0;
        for (long long k = 0;; ++k) {
            long long now_us = start_us + k * 5000;
            if (now_us >= stop_us) now_us += stop_for_us;
            if (now_us > request_us.back() + 1000000) break;
            while (next < request_us.size() && request_us[next] <= now_us) {
                mixer_request(&mixer, request_us[next], nominal_us[next], &sound);
                ++next;
            }
            mixer_fill(&mixer, now_us, buffer.data(), period);
            for (long long f = 0; f < period; ++f) {
                if (buffer[static_cast<size_t>(f) * channels] == 1.0f) {
                    onsets.push_back(mixer.frames_rendered - period + f);
                }
            }
        }
        ASSERT_EQ(onsets.size(), 7u) << c.what;
        for (size_t n = 1; n < onsets.size(); ++n) {
            const double gap_ms = static_cast<double>(onsets[n] - onsets[n - 1]) * 1000 / rate;
            if (n == c.gap_of_stop) {
                EXPECT_GE(gap_ms, c.least_in_that_gap_ms - 1) << c.what << ", gap " << n;
            } else {
                EXPECT_NEAR(gap_ms, 260, 1) << c.what << ", gap " << n;
            }
        }
        EXPECT_EQ(mixer_delay_us(&mixer) > 0, c.delayed) << c.what;
    }
}
