// The program's one WAV writer. Byte order is spelled out, so the code is the same on a
// big-endian host.
#include "bells/wav_write.h"

#include <algorithm>
#include <cstdint>

namespace {

const unsigned format_pcm = 1;

void put_le(std::vector<unsigned char>* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void put_tag(std::vector<unsigned char>* out, const char* tag) {
    // One byte at a time: GCC 12 at -O3 misreads a range insert here as an overflow.
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(tag[i]));
}

}  // namespace

std::vector<unsigned char> wav_header(const std::vector<unsigned char>& fmt,
                                      std::uint64_t data_bytes) {
    // A chunk of odd length is padded to an even byte.
    const std::uint32_t fmt_padded = static_cast<std::uint32_t>(fmt.size() + (fmt.size() & 1));
    const std::uint32_t data_size = static_cast<std::uint32_t>(data_bytes);
    std::vector<unsigned char> out;
    out.reserve(20 + fmt_padded + 8);
    put_tag(&out, "RIFF");
    put_le(&out, 4 + 8 + fmt_padded + 8 + data_size, 4);
    put_tag(&out, "WAVE");
    put_tag(&out, "fmt ");
    put_le(&out, static_cast<std::uint32_t>(fmt.size()), 4);
    out.insert(out.end(), fmt.begin(), fmt.end());
    if (fmt.size() & 1) out.push_back(0);
    put_tag(&out, "data");
    put_le(&out, data_size, 4);
    return out;
}

std::vector<unsigned char> wav_header_16(std::uint64_t samples, int rate, int channels) {
    const std::uint32_t block = static_cast<std::uint32_t>(channels) * 2;
    std::vector<unsigned char> fmt;
    fmt.reserve(16);
    put_le(&fmt, format_pcm, 2);
    put_le(&fmt, static_cast<std::uint32_t>(channels), 2);
    put_le(&fmt, static_cast<std::uint32_t>(rate), 4);
    put_le(&fmt, static_cast<std::uint32_t>(rate) * block, 4);
    put_le(&fmt, block, 2);
    put_le(&fmt, 16, 2);
    return wav_header(fmt, samples * 2);
}

void wav_samples_16(const float* samples, size_t count, unsigned char* out) {
    for (size_t i = 0; i < count; ++i) {
        const float sample = samples[i];
        // Scaled as the reader scales, so 16-bit recordings come back bit for bit; rounded half
        // away from zero, clipped, and NaN (never equal to itself) taken as silence.
        double value = sample == sample ? static_cast<double>(sample) * 32768 : 0.0;
        value = std::clamp(value, -32768.0, 32767.0);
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
