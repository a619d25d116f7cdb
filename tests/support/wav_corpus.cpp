// The rules behind the malformed WAV files.
#include "tests/support/wav_corpus.h"

namespace wav_corpus {

std::string le(unsigned long long value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
}

std::string wav_file_with_fmt(const std::string& fmt_body, const std::string& data) {
    const std::string chunks =
        "fmt " + le(fmt_body.size(), 4) + fmt_body + "data" + le(data.size(), 4) + data;
    return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks;
}

namespace {

std::string fmt_body(const Format& f) {
    const unsigned long long block = static_cast<unsigned long long>(f.channels) * f.bits / 8;
    return le(f.tag, 2) + le(f.channels, 2) + le(f.rate, 4) + le(f.rate * block, 4) + le(block, 2) +
           le(f.bits, 2);
}

// Loud enough to hear if it ever played: a sawtooth of 16-bit samples.
std::string loud(size_t bytes) {
    std::string data;
    for (size_t i = 0; i < bytes; ++i) data += static_cast<char>(i % 2 == 0 ? 0 : (i * 7) % 256);
    return data;
}

const Format pcm16{1, 1, 48000, 16};

// A well-formed file whose `at` header bytes (from the start) are replaced by `value`.
std::string patched(std::string file, size_t at, const std::string& value) {
    return file.replace(at, value.size(), value);
}

}  // namespace

std::string wav_file(const Format& format, const std::string& data) {
    return wav_file_with_fmt(fmt_body(format), data);
}

std::vector<Case> malformed() {
    const std::string good = wav_file(pcm16, loud(9600));
    std::vector<Case> cases;
    // Cut inside the RIFF header, the format chunk, the data chunk's header and its samples.
    for (size_t length : {4, 8, 11, 12, 20, 30, 36, 40, 43, 44 + 4800}) {
        cases.push_back({"TruncatedAt" + std::to_string(length), good.substr(0, length)});
    }
    // Chunk sizes: the format chunk at byte 16, the data chunk at byte 40.
    cases.push_back({"FormatChunkSize0", patched(good, 16, le(0, 4))});
    cases.push_back({"FormatChunkSizeMax", patched(good, 16, le(0xFFFFFFFF, 4))});
    cases.push_back({"DataChunkSize0", patched(good, 40, le(0, 4))});
    cases.push_back({"DataChunkSizeMax", patched(good, 40, le(0xFFFFFFFF, 4))});
    cases.push_back({"NoDataChunk", good.substr(0, 36)});
    cases.push_back({"NotWave", patched(good, 8, "AVI ")});
    // Channels, rates and sample sizes no recording has, with 10 KB of samples.
    for (unsigned channels : {0u, 9u, 255u, 65535u}) {
        cases.push_back({"Channels" + std::to_string(channels),
                         wav_file({1, channels, 48000, 16}, loud(10240))});
    }
    for (unsigned long long rate :
         {0ull, 1ull, 3ull, 7ull, 20ull, 999ull, 192001ull, 0x7FFFFFFFull, 0xFFFFFFFFull}) {
        cases.push_back({"Rate" + std::to_string(rate),
                         wav_file({1, 1, static_cast<unsigned>(rate), 16}, loud(10240))});
    }
    for (unsigned bits : {0u, 1u, 12u, 255u}) {
        cases.push_back(
            {"Bits" + std::to_string(bits), wav_file({1, 1, 48000, bits}, loud(10240))});
    }
    cases.push_back({"BlockAlign0", patched(good, 32, le(0, 2))});
    // The sound before the format that would say what it is.
    const std::string data_chunk = "data" + le(10240, 4) + loud(10240);
    const std::string fmt_chunk = "fmt " + le(16, 4) + fmt_body(pcm16);
    cases.push_back({"DataBeforeFormat", "RIFF" + le(4 + data_chunk.size() + fmt_chunk.size(), 4) +
                                             "WAVE" + data_chunk + fmt_chunk});
    // Compressed or unknown encodings, or known ones with a broken format chunk.
    struct Encoding {
        const char* name;
        Format format;
    } const encodings[] = {
        {"MsAdpcmWithoutCoefficients", {2, 1, 48000, 4}},
        // A PCM header in every other field, under the code of no encoding.
        {"FormatCode0", {0, 1, 48000, 16}},
        {"ImaAdpcmBits0", {0x11, 1, 48000, 0}},
        {"ImaAdpcmBlockAlign0", {0x11, 1, 48000, 4}},
        {"ALaw16Bit", {6, 1, 48000, 16}},
        {"MuLaw0Bit", {7, 1, 48000, 0}},
        {"Float16Bit", {3, 1, 48000, 16}},
        {"Gsm", {0x31, 1, 8000, 0}},
        {"Mpeg3", {0x55, 2, 44100, 0}},
        {"Extensible", {0xFFFE, 1, 48000, 16}},
    };
    for (const Encoding& e : encodings) {
        cases.push_back({e.name, wav_file(e.format, loud(10240))});
    }
    // An MS ADPCM chunk that claims more coefficient pairs than it holds.
    cases.push_back(
        {"MsAdpcmCoefficientsPastChunk",
         wav_file_with_fmt(le(2, 2) + le(1, 2) + le(48000, 4) + le(24000, 4) + le(256, 2) +
                               le(4, 2) + le(32, 2) + le(500, 2) + le(0xFFFF, 2),
                           loud(10240))});
    // An extensible chunk whose sub-format is no encoding.
    cases.push_back({"ExtensibleUnknownSubformat",
                     wav_file_with_fmt(fmt_body({0xFFFE, 1, 48000, 16}) + le(22, 2) + le(16, 2) +
                                           le(4, 4) + std::string(16, '\x5a'),
                                       loud(10240))});
    return cases;
}

}  // namespace wav_corpus
