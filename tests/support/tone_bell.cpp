/*
 * Synthesises a faded sine as a 16-bit WAV and finds its strikes in captured audio. A 1 ms sliding
 * correlation at the tone's frequency gives a level per frame, which two thresholds turn into
 * start frames. Both halves share tone_height, so a held tone reads 1.
 */
#include "tests/support/tone_bell.h"

#include <cmath>
#include <cstdint>

#include "tests/support/ring_capture.h"
#include "tests/support/wav_corpus.h"

namespace ring {

namespace {
const double tone_height = 0.4;
const double tone_held_s = 0.235;
const double pi = 3.14159265358979323846;
}  // namespace

std::string tone_wav(double hz) {
    std::string data;
    const double fade_s = 0.01;
    const int frames = static_cast<int>((tone_held_s + fade_s) * rate);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Half a cosine takes the gain smoothly from 1 to 0, since an abrupt end would spill into
        // other tones' frequencies.
        const double fade =
            t < tone_held_s ? 1 : 0.5 + 0.5 * std::cos(pi * (t - tone_held_s) / fade_s);
        const double v = tone_height * fade * std::sin(2 * pi * hz * t);
        data += wav_corpus::le(static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)), 2);
    }
    return wav_corpus::wav_file({1, 1, static_cast<unsigned>(rate), 16}, data);
}

std::vector<double> tone_levels(const std::vector<float>& audio, double hz) {
    const int window = rate / 1000;
    std::vector<double> levels(audio.size());
    double re = 0, im = 0;
    for (std::size_t n = 0; n < audio.size(); ++n) {
        const double phase = 2 * pi * hz * static_cast<double>(n) / rate;
        re += audio[n] * std::cos(phase);
        im -= audio[n] * std::sin(phase);
        // Phase counts from frame 0, so this subtracts just what frame n - 48 added.
        if (n >= static_cast<std::size_t>(window)) {
            const std::size_t old = n - static_cast<std::size_t>(window);
            const double old_phase = 2 * pi * hz * static_cast<double>(old) / rate;
            re -= audio[old] * std::cos(old_phase);
            im += audio[old] * std::sin(old_phase);
        }
        // A sine of height 0.4 correlates to 0.2 per frame, hence the halving.
        levels[n] = std::hypot(re, im) / window / (tone_height / 2);
    }
    return levels;
}

std::vector<std::size_t> tone_strikes(const std::vector<double>& levels) {
    std::vector<std::size_t> frames;
    bool armed = true;
    for (std::size_t n = 0; n < levels.size(); ++n) {
        // From silence, a full-height strike reaches 0.5 about 24 frames after it begins.
        if (armed && levels[n] >= 0.5) {
            frames.push_back(n);
            armed = false;
        } else if (!armed && levels[n] < 0.125) {
            armed = true;
        }
    }
    return frames;
}

}  // namespace ring
