// The one WAV reader (the walk of the chunks to a strike's excerpt), the sound service's decode
// of what it read (SDL's loader, then the conversion to the device format and its bounds) and
// the render's, on any bytes; and the render's whole reading path on them as a file, against
// the live ring's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bells/render.h"
#include "bells/sound_decode_sdl.h"
#include "bells/wav_read.h"
#include "tests/support/linked_sdl.h"

namespace {

const int rate = 48000;
const int channels = 2;

// Bit for bit: a float file's samples may be NaN, never equal to itself.
bool same_samples(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The input as a sound file, in a place of this process's own.
const std::string& as_file(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/pealwire-fuzz-wav-" + std::to_string(getpid()) + ".wav";
    static const bool removed_at_exit = std::atexit([] { std::remove(path.c_str()); }) == 0;
    (void)removed_at_exit;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool prepared = (prepare_wav_decoding(linked_sdl_decode_api), true);
    (void)prepared;
    std::string why;
    const std::vector<float> samples =
        decode_wav_sdl(linked_sdl_decode_api, data, size, rate, channels, "seed.wav", &why);
    // Nothing, with a reason; or at most a strike's length of whole frames.
    if (samples.empty() == why.empty()) std::abort();
    if (samples.size() % channels != 0) std::abort();
    if (samples.size() / channels > static_cast<std::size_t>(strike_limit_s * rate) + 256)
        std::abort();

    // The excerpt reads no more than it keeps, beyond the chunk headers before the sound, and
    // plays as the whole file does.
    std::uint64_t read = 0;
    const ReadAt read_at = [&](std::uint64_t offset, unsigned char* to, std::size_t length) {
        if (offset > size || length > size - offset) return false;
        std::memcpy(to, data + offset, length);
        read += length;
        return true;
    };
    std::vector<unsigned char> excerpt;
    std::string excerpt_why;
    const Excerpt made = wav_strike_excerpt(read_at, size, "seed.wav", &excerpt, &excerpt_why);
    if ((made == Excerpt::refused) == excerpt_why.empty()) std::abort();
    if ((made == Excerpt::made) == excerpt.empty()) std::abort();
    std::vector<float> played;
    if (made == Excerpt::made) {
        if (read > excerpt.size() + 8 * 1000) std::abort();
        played = decode_wav_sdl(linked_sdl_decode_api, excerpt.data(), excerpt.size(), rate,
                                channels, "seed.wav", &excerpt_why);
        if (!samples.empty() && !same_samples(played, samples)) std::abort();
    } else if (made == Excerpt::refused && !samples.empty()) {
        std::abort();
    }

    const std::vector<unsigned char> whole(data, data + size);
    WavData decoded;
    if (wav_decode(whole, &decoded)) {
        if (decoded.rate <= 0 || decoded.channels <= 0) std::abort();
        if (decoded.samples.size() % static_cast<std::size_t>(decoded.channels) != 0) std::abort();
    }
    // The render decodes what the one reader read, as the live ring does: it takes exactly the
    // excerpts the live decode plays, and of a file read whole only what the live decode plays
    // too (SDL's loader alone knows the companded and ADPCM encodings).
    WavData rendered;
    if (made == Excerpt::made && wav_decode(excerpt, &rendered) == played.empty()) std::abort();
    if (made == Excerpt::whole_file && wav_decode(whole, &rendered) && samples.empty())
        std::abort();

    // The render's own reading of the file and the live ring's: the render takes no file the
    // live ring would not play, and every plain recording the live ring plays, at its rate.
    const std::string& path = as_file(data, size);
    WavData from_file;
    std::string system_reason;
    const bool render_takes = render_read_sound(path.c_str(), &from_file, &system_reason);
    if (!system_reason.empty()) std::abort();
    std::vector<unsigned char> live_bytes;
    std::string live_why;
    std::vector<float> live;
    if (read_sound_file(path.c_str(), &live_bytes, &live_why)) {
        live = decode_wav_sdl(linked_sdl_decode_api, live_bytes.data(), live_bytes.size(), rate,
                              channels, "seed.wav", &live_why);
    }
    if (render_takes && live.empty()) std::abort();
    if (made == Excerpt::made && render_takes == live.empty()) std::abort();
    if (render_takes && from_file.samples.size() / static_cast<std::size_t>(from_file.channels) >
                            wav_strike_frames(static_cast<std::uint64_t>(from_file.rate)))
        std::abort();
    return 0;
}
