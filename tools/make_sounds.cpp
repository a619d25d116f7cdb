// Placeholder sound generator: writes short tones under the four names.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

static bool write_wav(const std::string& path, const std::vector<std::int16_t>& samples, int rate) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    auto u32 = [f](std::uint32_t v) {
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [f](std::uint16_t v) {
        unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * 2));
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    for (std::int16_t s : samples) u16(static_cast<std::uint16_t>(s));
    return std::fclose(f) == 0;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int rate = 48000;
    std::vector<std::int16_t> tone(rate / 2);
    for (size_t i = 0; i < tone.size(); ++i) {
        double t = static_cast<double>(i) / rate;
        tone[i] = static_cast<std::int16_t>(20000 * std::sin(2 * M_PI * 2000 * t) * std::exp(-t * 8));
    }
    for (const char* name : {"ding.wav", "Ding.WAV", "Tap.WAV", "Clack.WAV"}) {
        if (!write_wav(std::string(argv[1]) + "/" + name, tone, rate)) return 1;
    }
    return 0;
}
