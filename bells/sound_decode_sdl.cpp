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

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void put_le32(std::vector<unsigned char>* out, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The frames of a recording of `rate` Hz that a strike can sound.
std::uint64_t strike_frames(std::uint64_t rate) {
    return static_cast<std::uint64_t>(std::ceil(strike_limit_s * static_cast<double>(rate))) + 1;
}

const unsigned tag_pcm = 1;
const unsigned tag_float = 3;
const unsigned tag_extensible = 0xFFFE;
// What follows the encoding's tag in the sub-format GUID of an extensible format chunk.
const unsigned char guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// A PCM format chunk is 16 to 40 bytes; a longer one is left to SDL's loader.
const std::uint64_t fmt_body_max = 1024;
// Before the sound come a few tags and lists, not thousands of chunks.
const int chunks_before_data_max = 1000;

// The bytes of one frame of a format chunk's PCM or float samples, or 0 for an encoding or a
// format that is left to SDL's loader (which says why it refuses the absurd ones).
std::uint64_t plain_frame_bytes(const std::vector<unsigned char>& fmt) {
    if (fmt.size() < 16) return 0;
    const unsigned char* f = fmt.data();
    unsigned tag = le16(f);
    if (tag == tag_extensible) {
        if (fmt.size() < 40 || le16(f + 16) < 22 || std::memcmp(f + 26, guid_tail, 14) != 0)
            return 0;
        tag = le16(f + 24);
    }
    const unsigned channels = le16(f + 2);
    const std::uint32_t rate = le32(f + 4);
    const unsigned bits = le16(f + 14);
    const bool pcm = tag == tag_pcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool ieee = tag == tag_float && bits == 32;
    if (!pcm && !ieee) return 0;
    if (channels < 1 || channels > sound_channels_max) return 0;
    if (rate < static_cast<std::uint32_t>(sound_rate_min) ||
        rate > static_cast<std::uint32_t>(sound_rate_max))
        return 0;
    return std::uint64_t{channels} * bits / 8;
}

bool read_whole(int fd, std::uint64_t size, const char* path, std::vector<unsigned char>* bytes,
                std::string* why) {
    if (size > sound_file_limit) {
        *why = too_large(path);
        return false;
    }
    bytes->resize(static_cast<std::size_t>(size) + 1);
    std::size_t have = 0;
    bool ok = true;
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
    return ok;
}

}  // namespace

Excerpt wav_strike_excerpt(const ReadAt& read_at, std::uint64_t file_size, const char* name,
                           std::vector<unsigned char>* out, std::string* why) {
    out->clear();
    const std::string file = std::string("sound file ") + name;
    const auto refuse = [&](const char* reason) {
        out->clear();
        *why = "Can't decode " + file + ": " + reason;
        return Excerpt::refused;
    };
    const auto unreadable = [&]() {
        out->clear();
        *why = "Can't read " + file + ": it is shorter than it was";
        return Excerpt::refused;
    };
    unsigned char head[12];
    if (file_size < 12) return Excerpt::whole_file;
    if (!read_at(0, head, 12)) return unreadable();
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return Excerpt::whole_file;
    std::vector<unsigned char> fmt;
    bool have_fmt = false;
    std::uint64_t frame_bytes = 0;
    std::uint64_t pos = 12;
    for (int chunk = 0; chunk < chunks_before_data_max && file_size - pos >= 8; ++chunk) {
        unsigned char header[8];
        if (!read_at(pos, header, 8)) return unreadable();
        const std::uint64_t length = le32(header + 4);
        const std::uint64_t body = pos + 8;
        const bool fits = length <= file_size - body;
        if (std::memcmp(header, "fmt ", 4) == 0 && !have_fmt) {
            if (!fits) return refuse("a chunk runs past the end of the file");
            if (length > fmt_body_max) return Excerpt::whole_file;
            fmt.resize(static_cast<std::size_t>(length));
            if (length > 0 && !read_at(body, fmt.data(), fmt.size())) return unreadable();
            have_fmt = true;
            frame_bytes = plain_frame_bytes(fmt);
            if (frame_bytes == 0) return Excerpt::whole_file;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!have_fmt) return refuse("the sound comes before its format");
            if (!fits) return refuse("a chunk runs past the end of the file");
            // Whole frames only, as many as the decode keeps: the cut is never heard.
            const std::uint64_t kept =
                std::min(length, strike_frames(le32(fmt.data() + 4)) * frame_bytes);
            const std::uint64_t fmt_padded = fmt.size() + (fmt.size() & 1);
            out->reserve(static_cast<std::size_t>(20 + fmt_padded + 8 + kept));
            out->insert(out->end(), {'R', 'I', 'F', 'F'});
            put_le32(out, 4 + 8 + fmt_padded + 8 + kept);
            out->insert(out->end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
            put_le32(out, fmt.size());
            out->insert(out->end(), fmt.begin(), fmt.end());
            if (fmt.size() & 1) out->push_back(0);
            out->insert(out->end(), {'d', 'a', 't', 'a'});
            put_le32(out, kept);
            const std::size_t at = out->size();
            out->resize(at + static_cast<std::size_t>(kept));
            if (kept > 0 && !read_at(body, out->data() + at, static_cast<std::size_t>(kept)))
                return unreadable();
            return Excerpt::made;
        }
        // Chunk sizes are odd or even; the next chunk starts on an even byte.
        pos = body + length + (length & 1);
        if (pos > file_size) break;
    }
    // No data chunk within reach: SDL's loader says why.
    return Excerpt::whole_file;
}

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
    } else {
        const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        std::string read_error;
        const ReadAt read_at = [fd, &read_error](std::uint64_t offset, unsigned char* to,
                                                 std::size_t length) {
            while (length > 0) {
                const ssize_t n = pread(fd, to, length, static_cast<off_t>(offset));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) read_error = std::strerror(errno);
                if (n <= 0) return false;
                to += n;
                offset += static_cast<std::uint64_t>(n);
                length -= static_cast<std::size_t>(n);
            }
            return true;
        };
        switch (wav_strike_excerpt(read_at, size, path, bytes, why)) {
            case Excerpt::made:
                ok = true;
                break;
            case Excerpt::refused:
                if (!read_error.empty())
                    *why = std::string("Can't read sound file ") + path + ": " + read_error;
                break;
            case Excerpt::whole_file:
                ok = read_whole(fd, size, path, bytes, why);
                break;
        }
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
        const size_t whole = length / in_frame;
        const size_t frames =
            std::min(whole, static_cast<size_t>(strike_frames(static_cast<unsigned>(spec.freq))));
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
