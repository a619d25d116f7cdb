// The program's one WAV writer: 16-bit PCM, portable, so a ring renders the same on every
// platform and the sound generator writes its files as the render does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A RIFF/WAVE file of 16-bit PCM, little-endian: each sample rounded and clipped to full scale.
std::vector<unsigned char> wav_encode_16(const std::vector<float>& samples, int rate, int channels);

// The first bytes of `wav_encode_16`'s file, for `samples` samples (at most 2^31 - 19, what
// RIFF's 32-bit sizes hold): the data follows, written by `wav_samples_16`.
std::vector<unsigned char> wav_header_16(std::uint64_t samples, int rate, int channels);

// The first bytes of any RIFF/WAVE file of one format chunk, whose body is `fmt`, and one data
// chunk of `data_bytes` bytes, which follow: what the reader's excerpt of a recording is
// written with too.
std::vector<unsigned char> wav_header(const std::vector<unsigned char>& fmt,
                                      std::uint64_t data_bytes);

// `count` samples as `wav_encode_16` writes them, 2 bytes each, into `out`.
void wav_samples_16(const float* samples, size_t count, unsigned char* out);
