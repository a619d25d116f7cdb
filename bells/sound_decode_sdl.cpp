// Reading and decoding a sound file for the SDL service. A file the program is pointed at may
// be anything: a FIFO nobody writes to, a device, a header that claims 3 Hz or 65535 channels.
// None of these may hold up the ring or take memory beyond what one strike needs.
#include "bells/sound_decode_sdl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

std::string not_regular(const char* path) {
    return std::string("Sound file ") + path + " is not a regular file";
}

std::string too_large(const char* path) {
    return std::string("Sound file ") + path + " is too large for a strike";
}

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// SDL's loader allocates a chunk's declared length before it finds the file shorter: a
// format or data chunk that claims more than the file holds is refused here first.
bool chunks_fit(const unsigned char* bytes, std::size_t size) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return true;  // not RIFF/WAVE: the loader says why
    std::size_t pos = 12;
    while (size - pos >= 8) {
        const std::uint64_t length = le32(bytes + pos + 4);
        const bool wanted =
            std::memcmp(bytes + pos, "fmt ", 4) == 0 || std::memcmp(bytes + pos, "data", 4) == 0;
        if (wanted && length > size - pos - 8) return false;
        if (std::memcmp(bytes + pos, "data", 4) == 0) return true;
        const std::uint64_t next = pos + 8 + length + (length & 1);
        if (next > size) return true;
        pos = static_cast<std::size_t>(next);
    }
    return true;
}

}  // namespace

bool read_sound_file(const char* path, std::vector<unsigned char>* bytes, std::string* why) {
    bytes->clear();
    // Nothing but a regular file is opened when it can be told beforehand (opening some
    // devices does something); the descriptor's own type is what counts, so a file swapped
    // in between is still never waited on.
    struct stat info {};
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        *why = not_regular(path);
        return false;
    }
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("Can't open sound file ") + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = false;
    if (fstat(fd, &info) != 0) {
        *why = std::string("Can't open sound file ") + path + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        *why = not_regular(path);
    } else if (static_cast<std::uint64_t>(info.st_size) > sound_file_limit) {
        *why = too_large(path);
    } else {
        bytes->resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t have = 0;
        ok = true;
        // One byte more than the size says, to see a file that grew.
        while (have < bytes->size()) {
            const ssize_t n = read(fd, bytes->data() + have, bytes->size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *why = std::string("Can't read sound file ") + path + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            have += static_cast<std::size_t>(n);
            if (have == bytes->size() && have <= sound_file_limit) bytes->resize(have + 65536);
        }
        if (ok && have > sound_file_limit) {
            *why = too_large(path);
            ok = false;
        }
        bytes->resize(ok ? have : 0);
    }
    close(fd);
    return ok;
}

void prepare_wav_decoding(const SdlDecodeApi& api) {
    api.SetHintWithPriority(SDL_HINT_WAVE_TRUNCATION, "verystrict", SDL_HINT_OVERRIDE);
}

std::vector<float> decode_wav_sdl(const SdlDecodeApi& api, const unsigned char* bytes,
                                  std::size_t size, int rate, int channels, const char* name,
                                  std::string* why) {
    std::vector<float> samples;
    const std::string file = std::string("sound file ") + name;
    if (size > sound_file_limit) {
        *why = "Sound file " + std::string(name) + " is too large for a strike";
        return samples;
    }
    if (!chunks_fit(bytes, size)) {
        *why = "Can't decode " + file + ": a chunk runs past the end of the file";
        return samples;
    }
    SDL_RWops* memory = api.RWFromConstMem(bytes, static_cast<int>(size));
    if (memory == nullptr) {
        *why = "Can't decode " + file + ": " + api.GetError();
        return samples;
    }
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (api.LoadWAV_RW(memory, 1, &spec, &data, &length) == nullptr) {
        *why = "Can't decode " + file + ": " + api.GetError();
        return samples;
    }
    char format[96];
    std::snprintf(format, sizeof format, " from %d Hz, %d channels", spec.freq, spec.channels);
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
        const double wanted = std::ceil(strike_limit_s * spec.freq) + 1;
        const size_t whole = length / in_frame;
        const size_t frames = std::min(whole, static_cast<size_t>(wanted));
        const size_t in_bytes = frames * in_frame;
        const size_t out_frame = sizeof(float) * static_cast<size_t>(channels);
        if (frames == 0) {
            *why = "Sound file " + std::string(name) + " holds no sound";
        } else if (cvt.len_mult < 1 ||
                   in_bytes > static_cast<size_t>(SDL_MAX_SINT32 / cvt.len_mult)) {
            *why = "Sound file " + std::string(name) + " holds too much sound";
        } else {
            std::vector<Uint8> work(in_bytes * static_cast<size_t>(cvt.len_mult));
            std::memcpy(work.data(), data, in_bytes);
            cvt.buf = work.data();
            cvt.len = static_cast<int>(in_bytes);
            if (api.ConvertAudio(&cvt) != 0) {
                *why = "Can't convert " + file + ": " + api.GetError();
            } else if (cvt.len_cvt < static_cast<int>(out_frame)) {
                *why = "Sound file " + std::string(name) + " holds no whole frame of sound";
            } else {
                const size_t out_frames = static_cast<size_t>(cvt.len_cvt) / out_frame;
                samples.resize(out_frames * static_cast<size_t>(channels));
                std::memcpy(samples.data(), work.data(), out_frames * out_frame);
            }
        }
    }
    api.FreeWAV(data);
    return samples;
}
