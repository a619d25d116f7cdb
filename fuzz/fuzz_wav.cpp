// The WAV decode of the sound service (the walk of the chunks to a strike's excerpt, SDL's
// loader, then the conversion to the device format and its bounds) and the render's own
// reader, on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bells/sound_decode_sdl.h"
#include "bells/wav_file.h"
#include "tests/support/linked_sdl.h"

namespace {

const int rate = 48000;
const int channels = 2;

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
    if (made == Excerpt::made) {
        if (read > excerpt.size() + 8 * 1000) std::abort();
        const std::vector<float> played =
            decode_wav_sdl(linked_sdl_decode_api, excerpt.data(), excerpt.size(), rate, channels,
                           "seed.wav", &excerpt_why);
        if (!samples.empty() && played != samples) std::abort();
    } else if (made == Excerpt::refused && !samples.empty()) {
        std::abort();
    }

    WavData decoded;
    if (wav_decode(std::vector<unsigned char>(data, data + size), &decoded)) {
        if (decoded.rate <= 0 || decoded.channels <= 0) std::abort();
        if (decoded.samples.size() % static_cast<std::size_t>(decoded.channels) != 0) std::abort();
    }
    return 0;
}
