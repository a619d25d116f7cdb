// Checks that WAV files are fit to be struck by the bell player:
//   check_wav FILE...
// Each must be PCM, 16-bit, mono, 44.1 or 48 kHz, under a second, with headroom below full scale
// and its attack in the first few milliseconds. Prints the figures; exits 1 on any failure.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Judges WAV files one at a time: check reads a file whole, walks its chunks for the format and
// samples, then tests the figures, and main prints each failure and sets the exit code. le reads
// the little-endian numbers that all of this rests on. It does not check bounds, so its callers
// first make sure the bytes are there.
std::uint32_t le(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    // Goes from the last byte to the first: 44 AC 00 00 in hex gives 44100.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// Returns an empty string when the file passes, else the first reason it does not.
std::string check(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open";
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return "not a RIFF/WAVE file";
    // The stored size leaves out the first 8 bytes: a file of 1008 bytes must say 1000.
    if (le(b, 4, 4) != b.size() - 8) return "RIFF size does not match the file size";

    std::uint32_t format = 0, channels = 0, rate = 0, byte_rate = 0, align = 0, bits = 0;
    std::vector<std::int16_t> pcm;
    bool have_fmt = false, have_data = false;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<long>(at),
                             b.begin() + static_cast<long>(at) + 4);
        const std::size_t size = le(b, at + 4, 4);
        const std::size_t body = at + 8;
        // Tested before the body is read, which keeps the reads below inside the file.
        if (body + size > b.size()) return "chunk '" + id + "' runs past the end";
        if (id == "fmt " && size >= 16) {
            format = le(b, body, 2);
            channels = le(b, body + 2, 2);
            rate = le(b, body + 4, 4);
            byte_rate = le(b, body + 8, 4);
            align = le(b, body + 12, 2);
            bits = le(b, body + 14, 2);
            have_fmt = true;
        } else if (id == "data") {
            for (std::size_t i = 0; i + 1 < size; i += 2)
                pcm.push_back(static_cast<std::int16_t>(le(b, body + i, 2)));
            have_data = true;
        }
        // Chunks are padded to an even length, so one of 5 bytes takes up 6.
        at = body + size + (size & 1);
    }
    if (!have_fmt || !have_data) return "missing fmt or data chunk";
    if (format != 1 || bits != 16 || channels != 1) return "not PCM 16-bit mono";
    if (rate != 44100 && rate != 48000) return "rate " + std::to_string(rate) + " Hz";
    if (align != 2 || byte_rate != rate * 2) return "inconsistent block align or byte rate";

    int peak = 0;
    // Widened to int first, because 32768 does not fit 16 bits.
    for (std::int16_t s : pcm) peak = std::max(peak, std::abs(static_cast<int>(s)));
    // Counts the samples before the first that reaches half the peak; silence gives 0.
    std::size_t attack = 0;
    while (attack < pcm.size() && 2 * std::abs(static_cast<int>(pcm[attack])) < peak) ++attack;
    const double ms = 1000.0 / rate;
    // Silence gets -999, as zero has no logarithm. A peak of 16384 is about -6.02 dBFS.
    const double peak_db = peak > 0 ? 20 * std::log10(peak / 32768.0) : -999;
    std::printf("%s: %.1f ms, peak %.2f dBFS, half of peak reached at %.2f ms\n", path.c_str(),
                static_cast<double>(pcm.size()) * ms, peak_db, static_cast<double>(attack) * ms);
    if (pcm.empty() || pcm.size() >= rate) return "duration not between 0 and 1 s";
    if (peak == 0) return "silent";
    if (peak_db > -1.0) return "peak above -1 dBFS";
    // At 44100 Hz, 220 samples pass and 221 fail.
    if (static_cast<double>(attack) * ms > 5.0) return "attack later than 5 ms";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string why = check(argv[i]);
        if (!why.empty()) {
            std::printf("%s: FAIL: %s\n", argv[i], why.c_str());
            ++failures;
        }
    }
    // Naming no file also counts as failure.
    return argc > 1 && failures == 0 ? 0 : 1;
}
