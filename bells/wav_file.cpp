// The render's WAV reader and writer. Byte order is spelled out, so the code is the same on a
// big-endian host.
#include "bells/wav_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Turns WAV bytes into interleaved floats and floats into 16-bit PCM bytes, holding no state
// between calls. Decoding first walks the chunks to find the format and the sound, then checks the
// format fields against each other, and only then converts sample by sample. Encoding is split
// into a header and a sample converter, so a caller can write the header first and the sound in
// pieces after it; the whole-file encoder simply joins the two. The reader and the writer share a
// scale of 32768 for 16-bit sound.
const unsigned format_pcm = 1;
const unsigned format_float = 3;
const unsigned format_extensible = 0xFFFE;

// The tail that every KSDATAFORMAT_SUBTYPE GUID of a WAVE format tag shares.
const unsigned char subtype_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Goes from the last byte down, so the first ends up lowest: 44 AC 00 00 gives 0xAC44, which is
// 44100. The result holds at most 4 bytes.
std::uint32_t read_le(const unsigned char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

void put_le(std::vector<unsigned char>* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void put_tag(std::vector<unsigned char>* out, const char* tag) {
    // One byte at a time: GCC 12 at -O3 misreads a range insert here as an overflow.
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(tag[i]));
}

// Relies on the caller having accepted the format and width: a float is read as 4 bytes whatever
// `bits` says.
float decode_sample(const unsigned char* at, unsigned format, unsigned bits) {
    if (format == format_float) {
        std::uint32_t raw = read_le(at, 4);
        float value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    // 8-bit WAV samples are unsigned with silence at 128, so 0 gives -1 and 255 gives about 0.992.
    if (bits == 8) return (static_cast<float>(at[0]) - 128.0f) / 128.0f;
    // Signed integers: the top bit is the sign.
    const std::uint32_t raw = read_le(at, static_cast<int>(bits / 8));
    const double full = static_cast<double>(1ULL << (bits - 1));
    double value = static_cast<double>(raw);
    // Undoes two's complement: 16-bit 0xFFFF is 65535, less 65536 is -1, and then -1/32768.
    if (raw >= full) value -= 2 * full;
    return static_cast<float>(value / full);
}

}  // namespace

// `out` is written only once every check has passed, so a false return leaves it as it was.
bool wav_decode(const std::vector<unsigned char>& bytes, WavData* out) {
    const size_t size = bytes.size();
    const unsigned char* b = bytes.data();
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) {
        return false;
    }
    const unsigned char* fmt = nullptr;
    size_t fmt_size = 0;
    const unsigned char* data = nullptr;
    size_t data_size = 0;
    for (size_t at = 12; at + 8 <= size;) {
        const size_t chunk = read_le(b + at + 4, 4);
        const size_t body = at + 8;
        // The loop condition keeps `body` within `size`, so the subtraction can't wrap. A chunk
        // that overruns fails the file even when the format and the sound were already found.
        if (chunk > size - body) return false;  // truncated
        if (std::memcmp(b + at, "fmt ", 4) == 0 && fmt == nullptr) {
            fmt = b + body;
            fmt_size = chunk;
        } else if (std::memcmp(b + at, "data", 4) == 0 && data == nullptr) {
            data = b + body;
            data_size = chunk;
        }
        // Chunks are padded to an even length; the last one's pad may be missing.
        at = body + chunk + (chunk & 1);
    }
    if (fmt == nullptr || data == nullptr || fmt_size < 16) return false;
    unsigned format = read_le(fmt, 2);
    const unsigned channels = read_le(fmt + 2, 2);
    const std::uint32_t rate = read_le(fmt + 4, 4);
    const unsigned align = read_le(fmt + 12, 2);
    const unsigned bits = read_le(fmt + 14, 2);
    if (format == format_extensible) {
        // The 22 extension bytes after the 18-byte start make up the 40 that the sub-format reads
        // below need.
        if (fmt_size < 40 || read_le(fmt + 16, 2) < 22) return false;
        if (std::memcmp(fmt + 26, subtype_tail, 14) != 0) return false;
        format = read_le(fmt + 24, 2);
    }
    const bool pcm = format == format_pcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floating = format == format_float && bits == 32;
    if (!pcm && !floating) return false;
    // Matching `align` to a nonzero frame size also keeps the remainder below from dividing by
    // zero.
    if (channels == 0 || rate == 0 || rate > 0x7FFFFFFFu || align != channels * bits / 8) {
        return false;
    }
    if (data_size % align != 0) return false;
    out->rate = static_cast<int>(rate);
    out->channels = static_cast<int>(channels);
    // Counts samples over all channels, not frames: 12 bytes of 16-bit stereo give 6 samples in 3
    // frames.
    out->samples.resize(data_size / (bits / 8));
    const size_t step = bits / 8;
    for (size_t i = 0; i < out->samples.size(); ++i) {
        out->samples[i] = decode_sample(data + i * step, format, bits);
    }
    return true;
}

std::vector<unsigned char> wav_header_16(std::uint64_t samples, int rate, int channels) {
    const std::uint32_t data_size = static_cast<std::uint32_t>(samples * 2);
    const std::uint32_t block = static_cast<std::uint32_t>(channels) * 2;
    std::vector<unsigned char> out;
    out.reserve(44);
    put_tag(&out, "RIFF");
    // The RIFF size leaves out its own 8 bytes: 44 of header less 8 is 36, plus the sound.
    put_le(&out, 36 + data_size, 4);
    put_tag(&out, "WAVE");
    put_tag(&out, "fmt ");
    put_le(&out, 16, 4);
    put_le(&out, format_pcm, 2);
    put_le(&out, static_cast<std::uint32_t>(channels), 2);
    put_le(&out, static_cast<std::uint32_t>(rate), 4);
    put_le(&out, static_cast<std::uint32_t>(rate) * block, 4);
    put_le(&out, block, 2);
    put_le(&out, 16, 2);
    put_tag(&out, "data");
    put_le(&out, data_size, 4);
    return out;
}

// The caller provides `out` with room for 2 * `count` bytes.
void wav_samples_16(const float* samples, size_t count, unsigned char* out) {
    for (size_t i = 0; i < count; ++i) {
        const float sample = samples[i];
        // Scaled as the reader scales, so 16-bit recordings come back bit for bit; rounded half
        // away from zero, clipped, and NaN (never equal to itself) taken as silence.
        double value = sample == sample ? static_cast<double>(sample) * 32768 : 0.0;
        // Full scale 1.0 becomes 32768, one more than 16 bits hold, and is clipped to 32767.
        // Clipping before the cast also keeps huge or infinite samples within the integer's range.
        value = std::clamp(value, -32768.0, 32767.0);
        // The cast drops the fraction, so adding half first rounds: 2.5 becomes 3 and -2.5 becomes
        // -3.
        const std::int32_t whole = static_cast<std::int32_t>(value + (value < 0 ? -0.5 : 0.5));
        const std::uint32_t bits = static_cast<std::uint32_t>(whole);
        *out++ = static_cast<unsigned char>(bits);
        *out++ = static_cast<unsigned char>(bits >> 8);
    }
}

std::vector<unsigned char> wav_encode_16(const std::vector<float>& samples, int rate,
                                         int channels) {
    std::vector<unsigned char> out = wav_header_16(samples.size(), rate, channels);
    const size_t header = out.size();
    out.resize(header + samples.size() * 2);
    wav_samples_16(samples.data(), samples.size(), out.data() + header);
    return out;
}
