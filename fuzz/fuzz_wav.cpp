// The WAV decode of the sound service (SDL's loader, then the conversion to the device format
// and its bounds) and the render's own reader, on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bells/sound_decode_sdl.h"
#include "bells/wav_file.h"

namespace {

const SdlDecodeApi api{SDL_BuildAudioCVT,      SDL_ConvertAudio, SDL_FreeWAV,
                       SDL_GetError,           SDL_LoadWAV_RW,   SDL_RWFromConstMem,
                       SDL_SetHintWithPriority};

const int rate = 48000;
const int channels = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool prepared = (prepare_wav_decoding(api), true);
    (void)prepared;
    std::string why;
    const std::vector<float> samples =
        decode_wav_sdl(api, data, size, rate, channels, "seed.wav", &why);
    // Nothing, with a reason; or at most a strike's length of whole frames.
    if (samples.empty() == why.empty()) std::abort();
    if (samples.size() % channels != 0) std::abort();
    if (samples.size() / channels > static_cast<std::size_t>(strike_limit_s * rate) + 256)
        std::abort();

    WavData decoded;
    if (wav_decode(std::vector<unsigned char>(data, data + size), &decoded)) {
        if (decoded.rate <= 0 || decoded.channels <= 0) std::abort();
        if (decoded.samples.size() % static_cast<std::size_t>(decoded.channels) != 0) std::abort();
    }
    return 0;
}
