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
#include "tests/fakes/sound_device.h"

namespace {

const int rate = 48000;
const int channels = 2;
// From request to sound beyond one buffer, as the live service has it.
const double margin_us = 40000;

using fake::DeviceModel;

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

// Rings `code` `after_start_us` after the device starts (the program's first strike opens it),
// and again `again_us` later when that is given (a linked box keeps its device open between
// codes), and returns each request with each onset the device played.
Ringing ring_on(const DeviceModel& model, const Code& code, long long again_us = 0,
                long long after_start_us = 0) {
    const int period = model.period_frames;
    Mixer mixer;
    mixer_init(&mixer, rate, channels, period, period * 1e6 / rate + margin_us);
    const MixerSound sound = strike_sound();

    Ringing result;
    // Virtual time starts well away from zero, as a steady clock does.
    const long long start_us = 1000000000;
    long long ring_at = start_us + after_start_us;
    if (model.stopped_s > 0) ring_at += static_cast<long long>((1 + model.stopped_s) * 1e6);
    fake::SoundDevice device(model, start_us, ring_at);
    result.device_rate = device.rate();
    for (long long t : schedule_us(code)) result.request_us.push_back(ring_at + t);
    if (again_us > 0) {
        for (long long t : schedule_us(code)) result.request_us.push_back(ring_at + again_us + t);
    }
    const long long end_us = result.request_us.back() + 1500000;

    std::vector<float> buffer(static_cast<size_t>(period) * channels);
    size_t next_request = 0;
    for (;;) {
        const long long now_us = device.next_callback_us(mixer.frames_rendered);
        if (now_us > end_us) break;
        while (next_request < result.request_us.size() &&
               result.request_us[next_request] <= now_us) {
            const long long asked_us = result.request_us[next_request];
            mixer_request(&mixer, {asked_us, &sound, asked_us});
            ++next_request;
        }
        const long long first_frame = mixer.frames_rendered;
        mixer_fill(&mixer, now_us, buffer.data(), period);
        // Onsets found as the audio comes: an hour of it is not kept.
        for (size_t i = 0; i < buffer.size(); i += channels) {
            if (buffer[i] == 1.0f) {
                result.onset_frames.push_back(first_frame + static_cast<long long>(i / channels));
            }
        }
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

class SimulatedDevice : public testing::TestWithParam<DeviceModel> {};

TEST_P(SimulatedDevice, EveryStrikeOnScheduleInTheDevicesTime) {
    const DeviceModel& device = GetParam();
    // On a device whose blocks reach its envelope only now and then, the fit cannot tell a
    // clock that is off from a device settling after its start until the ring is a quarter of
    // a second old, and on a staircase until its second corner (a third of a second on at
    // 0.3 %, half a second at 0.2 %): until then the nominal rate holds, and the strikes drift
    // by the clock's error, never more.
    double tolerance_us = 100;
    if (device.clock_error != 0) tolerance_us = 250;
    if (device.clock_error != 0 && device.paged_pipe) tolerance_us = 600;
    if (device.clock_error != 0 && device.steady_steps) tolerance_us = 1100;
    // From the device's start (a ring opens it), and a little after (a linked box opens it when
    // it starts, and a code may come at once).
    for (long long after_ms : {0, 300}) {
        for (const Code& code : codes) {
            Ringing ringing = ring_on(device, code, 0, after_ms * 1000);
            ASSERT_EQ(ringing.onset_frames.size(), ringing.request_us.size()) << code.name;
            EXPECT_LE(worst_deviation_us(ringing), tolerance_us)
                << code.name << ", " << after_ms << " ms after the start";
        }
    }
}

// A ring long after the one before keeps its own spacing: it is pinned at its own first strike,
// not on a line through a strike an hour old, which every later correction of the rate would
// turn by that hour (2.8 ms off on a paged pipe 0.2 % fast, an hour on).
TEST(SimulatedDevice, ARingAnHourAfterTheLastKeepsItsSpacing) {
    const DeviceModel devices[] = {
        fake::device_model("Steady40ms", [](DeviceModel* d) { d->period_frames = 1920; }),
        fake::device_model("ClockFast40ms",
                           [](DeviceModel* d) {
                               d->period_frames = 1920;
                               d->clock_error = 0.003;
                           }),
        fake::device_model("PagedPipeFast", [](DeviceModel* d) {
            d->paged_pipe = true;
            d->clock_error = 0.002;
        })};
    for (const DeviceModel& device : devices) {
        SCOPED_TRACE(device.name);
        Ringing both = ring_on(device, codes[1], 3600LL * 1000000);
        const size_t strikes = both.request_us.size() / 2;
        ASSERT_EQ(both.onset_frames.size(), 2 * strikes);
        Ringing later = both;
        later.request_us.erase(later.request_us.begin(), later.request_us.begin() + strikes);
        later.onset_frames.erase(later.onset_frames.begin(), later.onset_frames.begin() + strikes);
        EXPECT_LE(worst_deviation_us(later), 100);
    }
}

// A ring's requests on a device, with a key pressed `key_us` after the ring's start (none when
// negative): the onsets the device played, and the first frame of the first callback after the
// key, where it should sound.
struct KeyRinging {
    std::vector<long long> onset_frames;
    long long key_frame = -1;
};

KeyRinging ring_with_key(const DeviceModel& model, long long key_us) {
    const int period = model.period_frames;
    Mixer mixer;
    mixer_init(&mixer, rate, channels, period, period * 1e6 / rate + margin_us);
    const MixerSound sound = strike_sound();
    const long long start_us = 1000000000;
    const long long ring_at = start_us + 500000;
    fake::SoundDevice device(model, start_us, ring_at);
    const std::vector<long long> placed = {ring_at, ring_at + 260000, ring_at + 520000};
    size_t next = 0;
    bool key_down = key_us < 0;
    KeyRinging result;
    std::vector<float> buffer(static_cast<size_t>(period) * channels);
    for (long long now_us = 0; now_us < ring_at + 1500000;) {
        now_us = device.next_callback_us(mixer.frames_rendered);
        while (next < placed.size() && placed[next] <= now_us) {
            mixer_request(&mixer, {placed[next], &sound, placed[next]});
            ++next;
        }
        if (!key_down && ring_at + key_us <= now_us) {
            MixerRequest key{ring_at + key_us, &sound, ring_at + key_us};
            key.live = true;
            mixer_request(&mixer, key);
            result.key_frame = mixer.frames_rendered;
            key_down = true;
        }
        const long long first_frame = mixer.frames_rendered;
        mixer_fill(&mixer, now_us, buffer.data(), period);
        for (size_t i = 0; i < buffer.size(); i += channels) {
            if (buffer[i] == 1.0f) {
                result.onset_frames.push_back(first_frame + static_cast<long long>(i / channels));
            }
        }
    }
    return result;
}

// The user's own key sounds from the first frame of the next callback, not a buffer and a
// margin on, while a ring's strikes wait to be placed; they keep their frames.
TEST(LiveKey, SoundsAtTheNextCallbackAndPlacedStrikesKeepTheirFrames) {
    const DeviceModel devices[] = {
        fake::device_model("Steady", [](DeviceModel*) {}),
        fake::device_model("Steady40ms", [](DeviceModel* d) { d->period_frames = 1920; }),
        fake::device_model("ServerBursts", [](DeviceModel* d) {
            d->burst = 4;
            d->depth_periods = 4;
        })};
    for (const DeviceModel& device : devices) {
        SCOPED_TRACE(device.name);
        const KeyRinging without = ring_with_key(device, -1);
        ASSERT_EQ(without.onset_frames.size(), 3u);
        // Between the first two strikes, and just before the second is handed over.
        for (long long key_us : {130007LL, 255000LL}) {
            const KeyRinging with = ring_with_key(device, key_us);
            std::vector<long long> expected = without.onset_frames;
            expected.push_back(with.key_frame);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(with.onset_frames, expected) << key_us;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, SimulatedDevice,
    testing::Values(
        fake::device_model("Steady", [](DeviceModel*) {}),
        fake::device_model("Steady40ms", [](DeviceModel* d) { d->period_frames = 1920; }),
        fake::device_model("DeepFirstFill", [](DeviceModel* d) { d->first_fill_ms = 10; }),
        fake::device_model("DeepFirstFill40ms",
                           [](DeviceModel* d) {
                               d->period_frames = 1920;
                               d->first_fill_ms = 30;
                           }),
        fake::device_model("ServerBursts",
                           [](DeviceModel* d) {
                               d->burst = 4;
                               d->depth_periods = 4;
                           }),
        fake::device_model("LateCallbacks",
                           [](DeviceModel* d) {
                               d->late_one_in = 8;
                               d->late_max_ms = 15;
                           }),
        fake::device_model("LateCallbacks40ms",
                           [](DeviceModel* d) {
                               d->period_frames = 1920;
                               d->depth_periods = 2;
                               d->late_one_in = 8;
                               d->late_max_ms = 15;
                           }),
        fake::device_model("StallsWithCatchUp", [](DeviceModel* d) { d->stall_every_ms = 700; }),
        fake::device_model("ClockFast", [](DeviceModel* d) { d->clock_error = 0.003; }),
        fake::device_model("ClockSlow", [](DeviceModel* d) { d->clock_error = -0.003; }),
        fake::device_model("ClockSlow40ms",
                           [](DeviceModel* d) {
                               d->period_frames = 1920;
                               d->clock_error = -0.003;
                           }),
        fake::device_model("StoppedThenFreshStart", [](DeviceModel* d) { d->stopped_s = 3; }),
        fake::device_model("PagedPipe", [](DeviceModel* d) { d->paged_pipe = true; }),
        fake::device_model("FillSpreadOut",
                           [](DeviceModel* d) {
                               d->first_fill_ms = 35;
                               d->fill_spacing_periods = 0.3;
                           }),
        // Its blocks reach the envelope once in four: the first hull edge runs
        // from one that did to one that did not.
        fake::device_model("PagedPipeLateReader",
                           [](DeviceModel* d) {
                               d->paged_pipe = true;
                               d->reader_wakes_ms = 3;
                           }),
        // Its first blocks fall short of the envelope as it finds its pace: the
        // first hull edge rises from them.
        fake::device_model("PagedPipeSettling",
                           [](DeviceModel* d) {
                               d->paged_pipe = true;
                               d->settle_ms = 200;
                               d->settle_late_ms = 3;
                           }),
        fake::device_model("PagedPipeFast",
                           [](DeviceModel* d) {
                               d->paged_pipe = true;
                               d->clock_error = 0.002;
                           }),
        // Steps of the steady clock's milliseconds: a clock that is off shows as a
        // staircase, its corners a third of a second apart.
        fake::device_model("PagedPipeFastSteadySteps",
                           [](DeviceModel* d) {
                               d->paged_pipe = true;
                               d->steady_steps = true;
                               d->clock_error = 0.002;
                           }),
        // As a USB device 0.3 % fast: corners a third of a second apart.
        fake::device_model("PagedPipeFasterSteadySteps",
                           [](DeviceModel* d) {
                               d->paged_pipe = true;
                               d->steady_steps = true;
                               d->clock_error = 0.003;
                           }),
        // The same 0.3 % slow: its corners, where a step ends, the same third of a second apart.
        fake::device_model("PagedPipeSlowerSteadySteps",
                           [](DeviceModel* d) {
                               d->paged_pipe = true;
                               d->steady_steps = true;
                               d->clock_error = -0.003;
                           }),
        // Every block reaches its envelope, but the envelope rises 3 ms in its first 150 ms as
        // the device finds its pace: no clock is 2 % off.
        fake::device_model("SettlingSteeply",
                           [](DeviceModel* d) {
                               d->settle_ms = 150;
                               d->settle_late_ms = 3;
                           }),
        fake::device_model("FillBurstsLateAndFast",
                           [](DeviceModel* d) {
                               d->first_fill_ms = 10;
                               d->burst = 4;
                               d->depth_periods = 4;
                               d->late_one_in = 8;
                               d->late_max_ms = 15;
                               d->clock_error = 0.003;
                           }),
        fake::device_model("StallsAndSlow40ms",
                           [](DeviceModel* d) {
                               d->period_frames = 1920;
                               d->depth_periods = 2;
                               d->stall_every_ms = 700;
                               d->clock_error = -0.003;
                           })),
    [](const testing::TestParamInfo<DeviceModel>& param_info) {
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
                mixer_request(&mixer, {request_us[next], &sound, nominal_us[next]});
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

// A recording of no frames (an empty data chunk, or a strike of a sound not loaded) renders
// silence, cutting off the strike before it, and reads nothing from where it has no samples.
TEST(PerfectDevice, ASoundOfNoFramesIsSilence) {
    const MixerSound loud{std::vector<float>(static_cast<size_t>(rate) * channels, 0.5f)};
    const MixerSound empty{};
    const std::vector<MixerRequest> requests = {{0, &loud, 0}, {100000, &empty, 100000}};
    MixerRender render;
    const long long total = rate / 2;
    mixer_render_start(&render, requests, rate, channels, total);
    std::vector<float> block(static_cast<size_t>(mixer_render_block) * channels);
    std::vector<float> out;
    while (const long long frames = mixer_render_next(&render, block.data()))
        out.insert(out.end(), block.begin(), block.begin() + frames * channels);
    ASSERT_EQ(out.size(), static_cast<size_t>(total) * channels);
    const size_t cut = static_cast<size_t>(rate / 10) * channels;
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + cut, [](float s) { return s == 0.5f; }));
    EXPECT_TRUE(std::all_of(out.begin() + cut, out.end(), [](float s) { return s == 0.0f; }));
}

// Every frame of a perfect device's render of `requests`, the first request at frame 0.
std::vector<float> rendered(const std::vector<MixerRequest>& requests, long long total) {
    MixerRender render;
    mixer_render_start(&render, requests, rate, 1, total);
    std::vector<float> block(static_cast<size_t>(mixer_render_block));
    std::vector<float> out;
    while (const long long frames = mixer_render_next(&render, block.data()))
        out.insert(out.end(), block.begin(), block.begin() + frames);
    return out;
}

// Bells of different lines sound together, summed; a strike cuts off only its own bell's sound,
// and a plain ring (bell 0) keeps its one voice. Each sound is a level held for 100 ms, so what
// sounds at a moment reads off the sample there.
TEST(PerfectDevice, EachBellItsOwnVoice) {
    const long long t = 1000000;
    const auto sound = [](float level) {
        return MixerSound{std::vector<float>(static_cast<size_t>(rate / 10), level)};
    };
    const MixerSound a = sound(0.25f), b = sound(0.125f), loud = sound(0.75f);
    const struct {
        const char* what;
        std::vector<MixerRequest> requests;
        std::vector<std::pair<int, float>> heard;  // ms after the first strike, the level there
    } cases[] = {
        {"two bells at once: both heard, summed, each to its own end",
         {{t, &a, t, 1}, {t + 20000, &b, t + 20000, 2}},
         {{10, 0.25f}, {30, 0.375f}, {99, 0.375f}, {110, 0.125f}, {119, 0.125f}, {125, 0.0f}}},
        {"a strike cuts off its own bell's sound, not the other's",
         {{t, &a, t, 1}, {t + 10000, &b, t + 10000, 2}, {t + 50000, &a, t + 50000, 1}},
         {{60, 0.375f}, {105, 0.375f}, {115, 0.25f}, {149, 0.25f}, {155, 0.0f}}},
        {"bell 0, a plain ring: the next strike cuts the one before off",
         {{t, &a, t, 0}, {t + 20000, &b, t + 20000, 0}},
         {{10, 0.25f}, {30, 0.125f}, {115, 0.125f}, {125, 0.0f}}},
        {"the same bell of a line: one voice too",
         {{t, &a, t, 3}, {t + 20000, &b, t + 20000, 3}},
         {{10, 0.25f}, {30, 0.125f}, {125, 0.0f}}},
        {"bells together held to full scale",
         {{t, &loud, t, 1}, {t + 10000, &b, t + 10000, 2}, {t + 20000, &loud, t + 20000, 4}},
         {{5, 0.75f}, {15, 0.875f}, {25, 1.0f}, {105, 0.875f}, {115, 0.75f}}},
        {"a bell the mixer has not got is not taken",
         {{t, &a, t, 0}, {t + 20000, &b, t + 20000, mixer_bells}},
         {{10, 0.25f}, {30, 0.25f}}},
    };
    for (const auto& c : cases) {
        const std::vector<float> out = rendered(c.requests, rate / 5);
        for (const auto& [at_ms, level] : c.heard) {
            EXPECT_EQ(out[static_cast<size_t>(at_ms * rate / 1000)], level)
                << c.what << ", at " << at_ms << " ms";
        }
    }
}

// The strikes waiting for their frame are kept for each bell: a line's strikes handed over
// ahead of their time are not lost to another line's.
TEST(PerfectDevice, StrikesOfSeveralBellsWaitTogether) {
    Mixer mixer;
    mixer_init(&mixer, rate, 1, static_cast<int>(mixer_render_block), 0);
    const long long t = 1000000;
    device_clock_exact(&mixer.clock, rate, t);
    // A strike is a single sample, its bell's own level: each onset tells its bell.
    const MixerSound one{{0.25f}}, two{{0.5f}};
    for (int i = 0; i < mixer_max_pending; ++i) {
        const long long at = t + i * 2000;
        mixer_request(&mixer, {at, &one, at, 1});
        mixer_request(&mixer, {at + 1000, &two, at + 1000, 2});
    }
    std::vector<float> out(static_cast<size_t>(mixer_render_block));
    mixer_fill(&mixer, 0, out.data(), mixer_render_block);
    std::vector<int> frames_of_one, frames_of_two;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == 0.25f) frames_of_one.push_back(static_cast<int>(i));
        if (out[i] == 0.5f) frames_of_two.push_back(static_cast<int>(i));
    }
    std::vector<int> expected_one, expected_two;
    for (int i = 0; i < mixer_max_pending; ++i) {
        expected_one.push_back(i * 96);
        expected_two.push_back(i * 96 + 48);
    }
    EXPECT_EQ(frames_of_one, expected_one);
    EXPECT_EQ(frames_of_two, expected_two);
    EXPECT_TRUE(mixer_quiet(&mixer));
}
