// The render. The strikes come from the player itself, run on virtual time, so the file follows
// every rule of the live ring (tempo, pauses, the final waits) without a copy of them; the
// samples come from the live mixer on an exact time line.
#include "bells/render.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "bells/mixer.h"
#include "bells/player.h"
#include "bells/wav_read.h"
#include "bells/wav_write.h"
#include "util/clock.h"
#include "util/print.h"
#include "util/replace_file.h"
#include "util/stop_signals.h"

namespace {

// The render's sink: each strike kept where the live device would place it, on virtual time,
// for the mixer to write into the file. It opens and holds nothing.
class RenderSink : public Sink {
  public:
    explicit RenderSink(std::vector<RenderedStrike>* strikes) : strikes_(strikes) {}
    void prepare(const char*) override {}
    bool16 strike(const StrikeRequest& strike) override {
        const long long now_us = pace_now_us();
        strikes_->push_back({strike_time_us(strike, now_us), strike_nominal_us(strike, now_us),
                             strike.path, strike.bell});
        return -1;
    }
    void finish() override {}
    void set_debug(bool) override {}

  private:
    std::vector<RenderedStrike>* strikes_;
};

int write_failed(const char* out_path, const std::string& reason) {
    if (!reason.empty()) {
        print_out("Error: Can't write WAV file %s (%s)\n", out_path, reason.c_str());
    } else {
        print_out("Error: Can't write WAV file %s\n", out_path);
    }
    return 2;
}

std::string reason_of(int error) {
    return error != 0 ? std::strerror(error) : "";
}

// A ring ready to be written: its strikes for the mixer and its length.
struct Render {
    std::vector<MixerRequest> requests;
    int rate;
    int channels;
    long long total_frames;
};

// Bytes written at once: the C library's buffer would cut them into its own block size.
const size_t write_block = size_t{1} << 18;

// Writes the file's bytes into `file` as they are mixed, in large blocks, the header first
// (the length is known from the schedule), and flushes. Stops at a held signal. On failure
// the errno of it, or 0.
bool write_render(std::FILE* file, const Render& ring, int* error) {
    errno = 0;
    const size_t channels = static_cast<size_t>(ring.channels);
    std::vector<unsigned char> out = wav_header_16(
        static_cast<std::uint64_t>(ring.total_frames) * channels, ring.rate, ring.channels);
    const size_t block_bytes = static_cast<size_t>(mixer_render_block) * channels * 2;
    out.reserve(write_block + block_bytes);
    std::vector<float> samples(static_cast<size_t>(mixer_render_block) * channels);
    MixerRender render;
    mixer_render_start(&render, ring.requests, ring.rate, ring.channels, ring.total_frames);
    bool ok = true;
    bool done = false;
    while (ok && !done && stop_signal_held() == 0) {
        const long long frames = mixer_render_next(&render, samples.data());
        done = frames == 0;
        const size_t count = static_cast<size_t>(frames) * channels;
        const size_t at = out.size();
        out.resize(at + count * 2);
        wav_samples_16(samples.data(), count, out.data() + at);
        if (out.size() >= write_block || done) {
            ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
            out.clear();
        }
    }
    ok = ok && stop_signal_held() == 0 && std::fflush(file) == 0;
    *error = ok ? 0 : errno;
    return ok;
}

// The target replaced whole, or written into where it is no regular file; on any failure, and
// on a signal that ends the process, nothing is left behind.
int write_file(const char* out_path, const Render& ring) {
    FileReplacement replacement;
    std::string reason;
    if (!replacement_open(out_path, &replacement, &reason)) return write_failed(out_path, reason);
    int error = 0;
    if (!write_render(replacement.file, ring, &error)) {
        // A signal held meanwhile ends the process here, with nothing left behind.
        replacement_abandon(&replacement);
        return write_failed(out_path, reason_of(error));
    }
    if (!replacement_commit(&replacement, &reason)) return write_failed(out_path, reason);
    return 0;
}

}  // namespace

bool render_read_sound(const char* path, WavData* sound, std::string* system_reason) {
    std::vector<unsigned char> bytes;
    std::string why;
    return read_sound_file(path, &bytes, &why, system_reason) && wav_decode(bytes, sound);
}

void render_begin() {
    virtual_time_start();
}

RingCapture capture_ring(Tempo tempo, const char* path, const char* code, bool16 debug) {
    render_begin();
    RingCapture capture{};
    RenderSink sink(&capture.strikes);
    capture.start_us = pace_now_us();
    play_signal(sink, tempo, path, code, debug);
    // The live ring's closing wait; the sound service has nothing to let go.
    sleep_ms(500);
    capture.end_us = pace_now_us();
    if (!capture.strikes.empty()) capture.start_us = capture.strikes.front().time_us;
    return capture;
}

int render_ring(Tempo tempo, const char* path, const char* code, bool16 debug, const char* out_path,
                std::FILE* stream) {
    // Read as the live ring reads it: a strike's length of the sound, from a regular file only.
    WavData sound;
    std::string system_reason;
    if (!render_read_sound(path, &sound, &system_reason)) {
        // The system's reason where it refused the file: a decoder's would mislead.
        if (!system_reason.empty()) {
            print_err("Error: Can't read audio file %s (%s)\n", path, system_reason.c_str());
        } else {
            print_out("Error: Can't decode audio file %s\n", path);
        }
        return 2;
    }
    const RingCapture capture = capture_ring(tempo, path, code, debug);
    virtual_time_stop();
    // A RIFF file counts its bytes in 32 bits.
    const double data_bytes = static_cast<double>(capture.end_us - capture.start_us) / 1e6 *
                              sound.rate * sound.channels * 2;
    if (data_bytes > 4e9) {
        print_out("Error: The ring is too long for a WAV file %s\n", out_path);
        return 2;
    }
    Render ring{{}, sound.rate, sound.channels, 0};
    MixerSound bell{std::move(sound.samples)};
    MixerSound silence{};
    ring.requests.reserve(capture.strikes.size());
    for (const RenderedStrike& strike : capture.strikes) {
        ring.requests.push_back({strike.time_us, strike.path == path ? &bell : &silence,
                                 strike.nominal_us, strike.bell});
    }
    ring.total_frames =
        std::llround(static_cast<double>(capture.end_us - capture.start_us) * sound.rate / 1e6);
    if (stream == nullptr) return write_file(out_path, ring);
    int error = 0;
    if (!write_render(stream, ring, &error)) return write_failed(out_path, reason_of(error));
    return 0;
}
