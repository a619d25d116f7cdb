// WAV files for the render: a reader of the common RIFF/WAVE encodings and a 16-bit PCM writer,
// both portable, so a ring renders the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A recording as interleaved float samples (full scale is 1) at its own rate and channels.
struct WavData {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
};

// Decodes a RIFF/WAVE file: PCM 8, 16, 24 or 32-bit integer or 32-bit float, plain or as
// WAVE_FORMAT_EXTENSIBLE. Returns false for any other encoding and for truncated or
// inconsistent data.
bool wav_decode(const std::vector<unsigned char>& bytes, WavData* out);

// A RIFF/WAVE file of 16-bit PCM, little-endian: each sample rounded and clipped to full scale.
std::vector<unsigned char> wav_encode_16(const std::vector<float>& samples, int rate, int channels);

// The first bytes of `wav_encode_16`'s file, for `samples` samples (at most 2^31 - 19, what
// RIFF's 32-bit sizes hold): the data follows, written by `wav_samples_16`.
std::vector<unsigned char> wav_header_16(std::uint64_t samples, int rate, int channels);

// `count` samples as `wav_encode_16` writes them, 2 bytes each, into `out`.
void wav_samples_16(const float* samples, size_t count, unsigned char* out);
