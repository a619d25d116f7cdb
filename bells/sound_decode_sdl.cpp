// Decoding a sound file for the SDL service. A header may claim 3 Hz or 65535 channels; no
// such file may hold up the ring or take memory beyond what one strike needs.
#include "bells/sound_decode_sdl.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The walk of the chunks, here over bytes in memory: every chunk before the sound, as SDL's
// loader looks at them, so that it never allocates what a chunk claims beyond the file.
bool chunks_fit(const unsigned char* bytes, std::size_t size, std::string* why) {
    WavChunks chunks;
    bool unreadable = false;
    // Only a refusal stops the decode. Any other outcome goes on to SDL's loader, whose own error
    // then becomes the reason.
    return wav_walk_chunks(read_at_memory(bytes, size), size, INT_MAX, &chunks, why, &unreadable) !=
           WavWalk::refused;
}

}  // namespace

void prepare_wav_decoding(const SdlDecodeApi& api) {
    // Override priority beats an environment variable of the same name, which a plain SDL_SetHint
    // would yield to. The loader reads the hint as it parses, so this must run before the first
    // decode.
    api.SetHintWithPriority(SDL_HINT_WAVE_TRUNCATION, "verystrict", SDL_HINT_OVERRIDE);
}

// `samples` is filled only in the innermost branch, so each failure before it returns an empty
// vector with `why` set. The early returns come before SDL has handed over a buffer; past the
// load, control must fall through to FreeWAV.
std::vector<float> decode_wav_sdl(const SdlDecodeApi& api, const unsigned char* bytes,
                                  std::size_t size, int rate, int channels, const char* name,
                                  std::string* why) {
    std::vector<float> samples;
    const std::string file = std::string("sound file ") + name;
    if (size > sound_file_limit) {
        *why = "Sound file " + std::string(name) + " is too large for a strike";
        return samples;
    }
    std::string reason;
    if (!chunks_fit(bytes, size, &reason)) {
        *why = "Can't decode " + file + ": " + reason;
        return samples;
    }
    // This reads `bytes` in place, without a copy, so they must outlive the load.
    SDL_RWops* memory = api.RWFromConstMem(bytes, static_cast<int>(size));
    if (memory == nullptr) {
        *why = "Can't decode " + file + ": " + api.GetError();
        return samples;
    }
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    // The 1 makes SDL close `memory` itself, on failure too, so no path here closes it.
    if (api.LoadWAV_RW(memory, 1, &spec, &data, &length) == nullptr) {
        *why = "Can't decode " + file + ": " + api.GetError();
        return samples;
    }
    char format[96];
    std::snprintf(format, sizeof format, " from %d Hz, %d channels", spec.freq, spec.channels);
    // Bytes in one frame of the file: 16-bit stereo gives 16 / 8 * 2 = 4. Zero is turned away
    // below, before it is divided by.
    const size_t in_frame = static_cast<size_t>(SDL_AUDIO_BITSIZE(spec.format) / 8) * spec.channels;
    SDL_AudioCVT cvt{};
    if (spec.freq < sound_rate_min || spec.freq > sound_rate_max) {
        *why = "Can't convert " + file + format + ": the rate is not " +
               std::to_string(sound_rate_min) + " to " + std::to_string(sound_rate_max) + " Hz";
    } else if (spec.channels < 1 || spec.channels > sound_channels_max || in_frame == 0) {
        *why = "Can't convert " + file + format + ": not 1 to " +
               std::to_string(sound_channels_max) + " channels";
    } else if (api.BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_F32SYS,
                                 static_cast<Uint8>(channels), rate) < 0) {
        *why = "Can't convert " + file + format + ": " + api.GetError();
    } else {
        // Only what a strike can sound is converted, however long the file is.
        const size_t whole = length / in_frame;
        // The cap counts frames at the file's own rate, because it applies before the conversion.
        // A partial frame at the end is dropped: 10 bytes of 4-byte frames give 2.
        const size_t frames = std::min(
            whole, static_cast<size_t>(wav_strike_frames(static_cast<unsigned>(spec.freq))));
        const size_t in_bytes = frames * in_frame;
        const size_t out_frame = sizeof(float) * static_cast<size_t>(channels);
        if (frames == 0) {
            *why = "Sound file " + std::string(name) + " holds no sound";
        } else if (cvt.len_mult < 1 ||
                   in_bytes > static_cast<size_t>(SDL_MAX_SINT32 / cvt.len_mult)) {
            *why = "Sound file " + std::string(name) + " holds too much sound";
        } else {
            // SDL converts in place and may need len_mult times the input on the way. The bound
            // above keeps this product, and the int cast of in_bytes, within 32 bits.
            std::vector<Uint8> work(in_bytes * static_cast<size_t>(cvt.len_mult));
            std::memcpy(work.data(), data, in_bytes);
            cvt.buf = work.data();
            cvt.len = static_cast<int>(in_bytes);
            if (api.ConvertAudio(&cvt) != 0) {
                *why = "Can't convert " + file + ": " + api.GetError();
            } else if (cvt.len_cvt < static_cast<int>(out_frame)) {
                *why = "Sound file " + std::string(name) + " holds no whole frame of sound";
            } else {
                // Rounded down to whole output frames: with 2 channels a frame is 8 bytes, so 20
                // converted bytes give 2 frames, or 4 floats.
                const size_t out_frames = static_cast<size_t>(cvt.len_cvt) / out_frame;
                samples.resize(out_frames * static_cast<size_t>(channels));
                std::memcpy(samples.data(), work.data(), out_frames * out_frame);
            }
        }
    }
    // Every branch since the load ends here, failed or not, as the buffer is SDL's to free.
    api.FreeWAV(data);
    return samples;
}
