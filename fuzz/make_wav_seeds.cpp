// Writes the WAV fuzzing seeds into a folder: a few files that play, in the encodings SDL's
// loader knows, and the malformed corpus of the tests.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/wav_corpus.h"

namespace {

using wav_corpus::le;

// A short tone, `frames` of it, as bytes of `bits` (8-bit unsigned, else signed).
std::string tone(unsigned frames, unsigned channels, unsigned bits) {
    std::string data;
    for (unsigned i = 0; i < frames; ++i) {
        const double value = 0.5 * std::sin(i * 0.2);
        for (unsigned c = 0; c < channels; ++c) {
            if (bits == 8) {
                data += le(static_cast<unsigned>(std::lround(128 + 127 * value)), 1);
            } else {
                const long long full = (1ll << (bits - 1)) - 1;
                data += le(static_cast<unsigned long long>(std::llround(full * value)), bits / 8);
            }
        }
    }
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_wav_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::vector<wav_corpus::Case> seeds = {
        {"Pcm8Mono22k", wav_corpus::wav_file({1, 1, 22050, 8}, tone(200, 1, 8))},
        {"Pcm16Stereo44k", wav_corpus::wav_file({1, 2, 44100, 16}, tone(200, 2, 16))},
        {"Pcm24Mono48k", wav_corpus::wav_file({1, 1, 48000, 24}, tone(200, 1, 24))},
        {"Pcm32Quad96k", wav_corpus::wav_file({1, 4, 96000, 32}, tone(100, 4, 32))},
        {"ALaw8k", wav_corpus::wav_file({6, 1, 8000, 8}, std::string(400, '\x55'))},
        {"MuLaw8k", wav_corpus::wav_file({7, 1, 8000, 8}, std::string(400, '\x7f'))},
        // NaN samples, never equal to themselves.
        {"Float32NaN",
         wav_corpus::wav_file({3, 2, 96000, 32}, tone(50, 2, 16) + std::string(400, '\xff'))},
        // IMA ADPCM: 256-byte blocks of 505 samples, the extension giving that count.
        {"ImaAdpcm",
         wav_corpus::wav_file_with_fmt(le(0x11, 2) + le(1, 2) + le(22050, 4) + le(11100, 4) +
                                           le(256, 2) + le(4, 2) + le(2, 2) + le(505, 2),
                                       std::string(512, '\x17'))},
    };
    for (const wav_corpus::Case& c : wav_corpus::malformed()) seeds.push_back(c);
    for (const wav_corpus::Case& seed : seeds) {
        std::ofstream out(folder / (seed.name + ".wav"), std::ios::binary);
        out << seed.bytes;
        if (!out) {
            std::fprintf(stderr, "make_wav_seeds: can't write %s\n", seed.name.c_str());
            return 1;
        }
    }
    return 0;
}
