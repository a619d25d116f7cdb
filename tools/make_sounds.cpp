// Synthesises the strike sounds the program looks for beside itself, the four of a ring and the
// bells of a linked box's lines:
//   make_sounds OUTPUT_DIR
// Each sound is a sum of exponentially decaying modes plus a short burst of noise for the
// impact itself. Everything is deterministic (fixed-seed noise) so builds are reproducible.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bells/wav_write.h"

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;
// Peak level of every file: -3 dBFS leaves headroom for the mixer of the sound service.
constexpr double kPeak = 0.7071 * 32767.0;

using Signal = std::vector<double>;

struct Mode {
    double hz;
    double amp;
    double t60;  // seconds to decay by 60 dB
};

// Small xorshift generator: the standard distributions differ between libraries.
class Noise {
  public:
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

  private:
    std::uint32_t state_ = 0x2545f491u;
};

// Decaying sines start at phase zero, as a struck mode does, so the onset is at the start time.
void add_modes(Signal& out, double start, double gain, const std::vector<Mode>& modes) {
    const auto first = static_cast<std::size_t>(start * kRate);
    for (const Mode& m : modes) {
        const double decay = std::log(1000.0) / m.t60;
        for (std::size_t i = first; i < out.size(); ++i) {
            const double t = static_cast<double>(i - first) / kRate;
            out[i] += gain * m.amp * std::exp(-decay * t) * std::sin(2 * kPi * m.hz * t);
        }
    }
}

// The impact: noise with a fast exponential decay, darkened by a two-pole low-pass.
void add_impact(Signal& out, double start, double gain, double tau, double cutoff_hz,
                Noise& noise) {
    const auto first = static_cast<std::size_t>(start * kRate);
    const auto length = static_cast<std::size_t>(tau * 8 * kRate);
    const double a = 1.0 - std::exp(-2 * kPi * cutoff_hz / kRate);
    double y1 = 0;
    double y2 = 0;
    for (std::size_t i = 0; i < length && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        y1 += a * (noise.next() - y1);
        y2 += a * (y1 - y2);
        out[first + i] += gain * std::exp(-t / tau) * y2;
    }
}

// Detuned twin of each mode: real bells are not perfectly round, so the modes split and beat.
std::vector<Mode> bell_modes(double f0, const std::vector<Mode>& shape) {
    std::vector<Mode> modes;
    for (const Mode& m : shape) {
        modes.push_back({f0 * m.hz, m.amp, m.t60});
        modes.push_back({f0 * m.hz * 1.0016, m.amp * 0.35, m.t60 * 0.8});
    }
    return modes;
}

// Fades the tail to silence so a sound never ends on a click, then scales to the peak level.
std::vector<std::int16_t> finish(const Signal& in, double fade) {
    const auto fade_len = static_cast<std::size_t>(fade * kRate);
    double peak = 0;
    for (double v : in) peak = std::max(peak, std::fabs(v));
    std::vector<std::int16_t> pcm(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        double v = in[i] * kPeak / peak;
        const std::size_t left = in.size() - i;
        if (left <= fade_len) v *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(left) / fade_len);
        pcm[i] = static_cast<std::int16_t>(std::lround(v));
    }
    return pcm;
}

Signal silence(double seconds) {
    return Signal(static_cast<std::size_t>(seconds * kRate));
}

// A block bell: a small struck dome. Partials follow the inharmonic series of a thin
// hemispherical shell; higher partials die faster, leaving the clear fundamental ringing.
std::vector<std::int16_t> make_bell(double f0, const std::vector<Mode>& shape, Noise& noise) {
    Signal s = silence(0.95);
    add_modes(s, 0, 1.0, bell_modes(f0, shape));
    add_impact(s, 0, 0.6, 0.0006, 9000, noise);
    return finish(s, 0.2);
}

// A tapper key: a dry plastic-and-brass click with a small contact bounce.
std::vector<std::int16_t> make_tap(Noise& noise) {
    Signal s = silence(0.06);
    add_impact(s, 0, 1.0, 0.0007, 8000, noise);
    add_impact(s, 0.009, 0.35, 0.0004, 8000, noise);
    add_modes(s, 0, 0.25,
              {{1250, 0.8, 0.03}, {2650, 1.0, 0.025}, {4150, 0.7, 0.018}, {6900, 0.4, 0.01}});
    add_modes(s, 0.009, 0.08, {{2650, 1.0, 0.02}, {4150, 0.7, 0.015}});
    return finish(s, 0.01);
}

// A lever frame: a heavy iron lever thrown home, then its catch dropping into the quadrant.
std::vector<std::int16_t> make_clack(Noise& noise) {
    Signal s = silence(0.3);
    const std::vector<Mode> body = {{145, 0.6, 0.18},
                                    {315, 0.8, 0.14},
                                    {730, 0.6, 0.09},
                                    {1640, 0.4, 0.05},
                                    {2900, 0.25, 0.03}};
    add_impact(s, 0, 1.0, 0.005, 1500, noise);
    add_modes(s, 0, 0.35, body);
    add_impact(s, 0.034, 0.45, 0.003, 2500, noise);
    add_modes(s, 0.034, 0.12, {{530, 0.7, 0.06}, {1180, 0.8, 0.04}, {2400, 0.5, 0.025}});
    return finish(s, 0.04);
}

bool write_wav(const std::string& path, const std::vector<std::int16_t>& pcm) {
    // The writer scales by 32768 as the reader does, so each sample goes back bit for bit.
    std::vector<float> samples(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) samples[i] = pcm[i] / 32768.0f;
    const std::vector<unsigned char> bytes = wav_encode_16(samples, kRate, 1);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds OUTPUT_DIR\n");
        return 2;
    }
    Noise noise;
    const std::string dir = std::string(argv[1]) + "/";
    const struct {
        const char* name;
        std::vector<std::int16_t> pcm;
    } sounds[] = {
        {"ding.wav",
         make_bell(1780,
                   {{1.0, 1.0, 1.5}, {2.756, 0.55, 0.7}, {5.404, 0.3, 0.35}, {8.933, 0.14, 0.18}},
                   noise)},
        // A smaller, thicker dome: higher and brighter, so the switch to it is heard.
        {"Ding.WAV",
         make_bell(2240, {{1.0, 1.0, 1.3}, {2.92, 0.5, 0.55}, {5.81, 0.28, 0.28}}, noise)},
        {"Tap.WAV", make_tap(noise)},
        {"Clack.WAV", make_clack(noise)},
        // The bells of a box's lines, each of its own size and metal, as the bells on one
        // block shelf are: a fourth apart from a large low dome up to a small bright one, their
        // partials spread differently, so a signalman knows the line by ear.
        {"line1.wav",
         make_bell(1190, {{1.0, 1.0, 1.9}, {2.61, 0.6, 0.9}, {4.95, 0.35, 0.45}, {8.1, 0.15, 0.2}},
                   noise)},
        {"line2.wav",
         make_bell(1590, {{1.0, 1.0, 1.4}, {2.32, 0.7, 0.6}, {4.17, 0.4, 0.3}}, noise)},
        {"line3.wav",
         make_bell(2120, {{1.0, 1.0, 1.1}, {3.01, 0.45, 0.5}, {6.2, 0.25, 0.22}}, noise)},
        {"line4.wav", make_bell(2830, {{1.0, 1.0, 0.8}, {2.76, 0.3, 0.35}}, noise)},
    };
    // Where file names ignore letter case, "ding.wav" and "Ding.WAV" are one file: clear out the
    // old files, then keep the first sound written under a name, so the default bell wins.
    for (const auto& sound : sounds) std::remove((dir + sound.name).c_str());
    for (const auto& sound : sounds) {
        if (FILE* f = std::fopen((dir + sound.name).c_str(), "rb")) {
            std::fclose(f);
            std::printf("make_sounds: %s names an earlier file here (case ignored); skipped\n",
                        sound.name);
            continue;
        }
        if (!write_wav(dir + sound.name, sound.pcm)) {
            std::fprintf(stderr, "make_sounds: cannot write %s%s\n", dir.c_str(), sound.name);
            return 1;
        }
    }
    return 0;
}
