// The one WAV reader. A file the program is pointed at may be anything: a FIFO nobody writes
// to, a device, a header that claims 3 Hz or a chunk of 4 GB. None of these may hold up the
// ring or take memory beyond what one strike needs. Byte order is spelled out, so the code is
// the same on a big-endian host.
#include "bells/wav_read.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "bells/wav_write.h"
#include "util/read_file.h"

namespace {

const unsigned tag_pcm = 1;
const unsigned tag_float = 3;
const unsigned tag_extensible = 0xFFFE;
// What follows the encoding's tag in the sub-format GUID of an extensible format chunk.
const unsigned char guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// A PCM format chunk is 16 to 40 bytes; a longer one is left to SDL's loader.
const std::uint64_t fmt_body_max = 1024;

// Little-endian, `bytes` long.
std::uint32_t read_le(const unsigned char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

std::uint32_t le32(const unsigned char* p) {
    return read_le(p, 4);
}

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(read_le(p, 2));
}

float decode_sample(const unsigned char* at, unsigned format, unsigned bits) {
    if (format == tag_float) {
        std::uint32_t raw = read_le(at, 4);
        float value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    if (bits == 8) return (static_cast<float>(at[0]) - 128.0f) / 128.0f;
    // Signed integers: the top bit is the sign.
    const std::uint32_t raw = read_le(at, static_cast<int>(bits / 8));
    const double full = static_cast<double>(1ULL << (bits - 1));
    double value = static_cast<double>(raw);
    if (raw >= full) value -= 2 * full;
    return static_cast<float>(value / full);
}

std::string not_regular(const char* path) {
    return std::string("Sound file ") + path + " is not a regular file";
}

std::string too_large(const char* path) {
    return std::string("Sound file ") + path + " is too large for a strike";
}

bool read_whole(const RegularFile& file, const char* path, std::vector<unsigned char>* bytes,
                std::string* why, std::string* system_reason) {
    if (file.size > sound_file_limit) {
        *why = too_large(path);
        return false;
    }
    bytes->resize(static_cast<std::size_t>(file.size) + 1);
    std::size_t have = 0;
    bool ok = true;
    // One byte more than the size says, to see a file that grew.
    while (have < bytes->size()) {
        std::string error;
        const long long n =
            read_file_at(file, have, bytes->data() + have, bytes->size() - have, &error);
        if (n < 0) {
            *why = std::string("Can't read sound file ") + path + ": " + error;
            *system_reason = error;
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

bool wav_parse_format(const unsigned char* body, std::size_t size, WavFormat* out) {
    if (size < 16) return false;
    *out = WavFormat{};
    out->tag = le16(body);
    out->channels = le16(body + 2);
    out->rate = le32(body + 4);
    out->block_align = le16(body + 12);
    out->bits = le16(body + 14);
    if (out->tag == tag_extensible) {
        if (size < 40 || le16(body + 16) < 22) return false;
        out->tag = std::memcmp(body + 26, guid_tail, 14) == 0 ? le16(body + 24) : 0;
    }
    return true;
}

std::uint64_t wav_plain_frame_bytes(const WavFormat& format) {
    const unsigned bits = format.bits;
    const bool pcm = format.tag == tag_pcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool ieee = format.tag == tag_float && bits == 32;
    if (!pcm && !ieee) return 0;
    if (format.channels < 1 || format.channels > sound_channels_max) return 0;
    if (format.rate < static_cast<std::uint32_t>(sound_rate_min) ||
        format.rate > static_cast<std::uint32_t>(sound_rate_max))
        return 0;
    return std::uint64_t{format.channels} * bits / 8;
}

std::uint64_t wav_strike_frames(std::uint64_t rate) {
    return static_cast<std::uint64_t>(std::ceil(strike_limit_s * static_cast<double>(rate))) + 1;
}

ReadAt read_at_memory(const unsigned char* bytes, std::size_t size) {
    return [bytes, size](std::uint64_t offset, unsigned char* to, std::size_t length) {
        if (offset > size || length > size - offset) return false;
        std::memcpy(to, bytes + offset, length);
        return true;
    };
}

WavWalk wav_walk_chunks(const ReadAt& read_at, std::uint64_t file_size, int max_chunks,
                        WavChunks* out, std::string* why, bool* unreadable) {
    *out = WavChunks{};
    *unreadable = false;
    const auto refuse = [why](const char* reason) {
        *why = reason;
        return WavWalk::refused;
    };
    const auto cut_short = [&]() {
        *unreadable = true;
        return refuse("it is shorter than it was");
    };
    unsigned char head[12];
    if (file_size < 12) return WavWalk::other;
    if (!read_at(0, head, 12)) return cut_short();
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return WavWalk::other;
    bool have_fmt = false;
    bool plain = false;
    std::uint64_t pos = 12;
    for (int chunk = 0; chunk < max_chunks && file_size - pos >= 8; ++chunk) {
        unsigned char header[8];
        if (!read_at(pos, header, 8)) return cut_short();
        const std::uint64_t length = le32(header + 4);
        const std::uint64_t body = pos + 8;
        // SDL's loader allocates a chunk's declared length before it finds the file shorter.
        const bool fits = length <= file_size - body;
        if (std::memcmp(header, "fmt ", 4) == 0 && !have_fmt) {
            if (!fits) return refuse("a chunk runs past the end of the file");
            have_fmt = true;
            if (length <= fmt_body_max) {
                out->fmt.resize(static_cast<std::size_t>(length));
                if (length > 0 && !read_at(body, out->fmt.data(), out->fmt.size()))
                    return cut_short();
                plain = wav_parse_format(out->fmt.data(), out->fmt.size(), &out->format) &&
                        wav_plain_frame_bytes(out->format) != 0;
            }
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!have_fmt) return refuse("the sound comes before its format");
            if (!fits) return refuse("a chunk runs past the end of the file");
            out->data_at = body;
            out->data_length = length;
            if (!plain) return WavWalk::other;
            // SDL's loader takes a block smaller than the frame and drops what is left over;
            // such a header contradicts itself.
            if (out->format.block_align != wav_plain_frame_bytes(out->format))
                return refuse("the block alignment is not the size of a frame");
            return WavWalk::plain;
        }
        // Chunk sizes are odd or even; the next chunk starts on an even byte.
        pos = body + length + (length & 1);
        if (pos > file_size) break;
    }
    // No data chunk within reach: SDL's loader says why.
    return WavWalk::other;
}

Excerpt wav_strike_excerpt(const ReadAt& read_at, std::uint64_t file_size, const char* name,
                           std::vector<unsigned char>* out, std::string* why) {
    out->clear();
    WavChunks chunks;
    std::string reason;
    bool unreadable = false;
    switch (
        wav_walk_chunks(read_at, file_size, wav_file_chunks_max, &chunks, &reason, &unreadable)) {
        case WavWalk::other:
            return Excerpt::whole_file;
        case WavWalk::refused:
            *why = std::string(unreadable ? "Can't read" : "Can't decode") + " sound file " + name +
                   ": " + reason;
            return Excerpt::refused;
        case WavWalk::plain:
            break;
    }
    const std::vector<unsigned char>& fmt = chunks.fmt;
    const std::uint64_t frame_bytes = wav_plain_frame_bytes(chunks.format);
    const std::uint64_t length = chunks.data_length;
    // Whole frames only, as many as the decode keeps: the cut is never heard. A partial last
    // frame stays partial, so the excerpt is refused as the whole file is.
    std::uint64_t kept = std::min(length, wav_strike_frames(chunks.format.rate) * frame_bytes);
    if (kept < length) kept += length % frame_bytes;
    *out = wav_header(fmt, kept);
    const std::size_t at = out->size();
    out->resize(at + static_cast<std::size_t>(kept));
    if (kept > 0 && !read_at(chunks.data_at, out->data() + at, static_cast<std::size_t>(kept))) {
        out->clear();
        *why = std::string("Can't read sound file ") + name + ": it is shorter than it was";
        return Excerpt::refused;
    }
    return Excerpt::made;
}

bool read_sound_file(const char* path, std::vector<unsigned char>* bytes, std::string* why,
                     std::string* system_reason) {
    bytes->clear();
    std::string unused;
    if (system_reason == nullptr) system_reason = &unused;
    system_reason->clear();
    RegularFile file;
    std::string error;
    switch (open_regular_file(path, &file, &error)) {
        case FileOpen::not_regular:
            *why = not_regular(path);
            return false;
        case FileOpen::missing:
        case FileOpen::failed:
            *why = std::string("Can't open sound file ") + path + ": " + error;
            *system_reason = error;
            return false;
        case FileOpen::opened:
            break;
    }
    std::string read_error;
    const ReadAt read_at = [&file, &read_error](std::uint64_t offset, unsigned char* to,
                                                std::size_t length) {
        while (length > 0) {
            const long long n = read_file_at(file, offset, to, length, &read_error);
            if (n <= 0) return false;
            to += n;
            offset += static_cast<std::uint64_t>(n);
            length -= static_cast<std::size_t>(n);
        }
        return true;
    };
    bool ok = false;
    switch (wav_strike_excerpt(read_at, file.size, path, bytes, why)) {
        case Excerpt::made:
            ok = true;
            break;
        case Excerpt::refused:
            if (!read_error.empty()) {
                *why = std::string("Can't read sound file ") + path + ": " + read_error;
                *system_reason = read_error;
            }
            break;
        case Excerpt::whole_file:
            ok = read_whole(file, path, bytes, why, system_reason);
            break;
    }
    close_regular_file(&file);
    return ok;
}

bool wav_decode(const std::vector<unsigned char>& bytes, WavData* out) {
    WavChunks chunks;
    std::string why;
    bool unreadable = false;
    // In memory, every chunk before the sound is looked at, as SDL's loader does.
    if (wav_walk_chunks(read_at_memory(bytes.data(), bytes.size()), bytes.size(), INT_MAX, &chunks,
                        &why, &unreadable) != WavWalk::plain) {
        return false;
    }
    const WavFormat& format = chunks.format;
    const std::uint64_t frame = wav_plain_frame_bytes(format);
    // A partial last frame is a truncated file; a file shorter than a frame of the live device
    // holds no sound.
    const std::uint64_t frames = chunks.data_length / frame;
    if (chunks.data_length % frame != 0 || frames * sound_device_rate < format.rate) return false;
    out->rate = static_cast<int>(format.rate);
    out->channels = static_cast<int>(format.channels);
    const size_t step = format.bits / 8;
    out->samples.resize(static_cast<size_t>(chunks.data_length) / step);
    const unsigned char* data = bytes.data() + chunks.data_at;
    for (size_t i = 0; i < out->samples.size(); ++i) {
        out->samples[i] = decode_sample(data + i * step, format.tag, format.bits);
    }
    return true;
}
