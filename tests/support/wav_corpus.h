// Malformed WAV files, made from a few rules rather than kept as files: truncated headers,
// absurd chunk sizes, rates, channels and sample sizes, encodings nothing here decodes. None of
// them holds anything a strike can play. Shared by the sound tests and the fuzzing seeds.
#pragma once

#include <string>
#include <vector>

namespace wav_corpus {

struct Format {
    unsigned tag;  // 1 is PCM
    unsigned channels;
    unsigned rate;
    unsigned bits;
};

// A canonical RIFF/WAVE file: a 16-byte format chunk then the data chunk, the sizes and the
// block alignment computed from `format` (each in 32 or 16 bits, as the header holds them).
std::string wav_file(const Format& format, const std::string& data);

// The same with the format chunk's body given whole, for the encodings that extend it.
std::string wav_file_with_fmt(const std::string& fmt_body, const std::string& data);

// `value` as `bytes` little-endian bytes.
std::string le(unsigned long long value, int bytes);

struct Case {
    std::string name;   // an identifier: letters and digits
    std::string bytes;  // the whole file
};

// Every malformed file of the corpus.
std::vector<Case> malformed();

}  // namespace wav_corpus
