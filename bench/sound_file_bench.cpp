// What the first strike of a sound file costs the SDL sound service: reading the file and
// decoding a strike's length of it to the device format, for a minute's recording (10 MB,
// stereo, 44.1 kHz), a 2 s one of the same format and the bell. The minute should cost what
// the 2 s cost.
// Usage: sound_file_bench PATH_TO_DING_WAV [RUNS]
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bells/sound_decode_sdl.h"
#include "bells/wav_read.h"
#include "tests/support/linked_sdl.h"

namespace {

std::string le(unsigned long value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
}

// A decaying stereo tone of 16-bit PCM at 44.1 kHz.
void write_recording(const std::string& path, double seconds) {
    const unsigned long frames = static_cast<unsigned long>(44100 * seconds);
    std::string data;
    data.reserve(frames * 4);
    for (unsigned long i = 0; i < frames; ++i) {
        const double value = 0.25 * std::sin(i * 0.06) * std::exp(-1.0 * i / frames);
        const long sample = std::lround(32767 * value);
        data +=
            le(static_cast<unsigned long>(sample), 2) + le(static_cast<unsigned long>(-sample), 2);
    }
    const std::string fmt =
        le(1, 2) + le(2, 2) + le(44100, 4) + le(44100 * 4, 4) + le(4, 2) + le(16, 2);
    const std::string chunks = "fmt " + le(16, 4) + fmt + "data" + le(data.size(), 4) + data;
    std::ofstream(path, std::ios::binary) << "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sound_file_bench PATH_TO_DING_WAV [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pealwire-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string minute = (dir / "minute.wav").string();
    const std::string two = (dir / "two.wav").string();
    write_recording(minute, 60);
    write_recording(two, 2);
    prepare_wav_decoding(linked_sdl_decode_api);

    struct File {
        const char* label;
        std::string path;
    } const files[] = {
        {"60 s stereo 44.1 kHz", minute}, {"2 s stereo 44.1 kHz", two}, {"bell", argv[1]}};
    // Runs of the files taken in turn, so a busy moment of the machine falls on all of them.
    std::vector<std::vector<double>> ms(3);
    std::vector<std::size_t> kept(3);
    // The first round, untimed, builds SDL's resampler tables.
    for (int i = -1; i < runs; ++i) {
        for (std::size_t f = 0; f < 3; ++f) {
            const auto start = std::chrono::steady_clock::now();
            std::vector<unsigned char> bytes;
            std::string why;
            std::vector<float> samples;
            if (read_sound_file(files[f].path.c_str(), &bytes, &why)) {
                samples = decode_wav_sdl(linked_sdl_decode_api, bytes.data(), bytes.size(), 48000,
                                         2, "x", &why);
            }
            const double elapsed =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (i >= 0) ms[f].push_back(elapsed);
            kept[f] = bytes.size();
            if (samples.empty()) {
                std::fprintf(stderr, "%s: %s\n", files[f].label, why.c_str());
                std::filesystem::remove_all(dir);
                return 1;
            }
        }
    }
    for (std::size_t f = 0; f < 3; ++f) {
        std::sort(ms[f].begin(), ms[f].end());
        std::printf("%-22s %9.1f KB file, %8.1f KB read: median %6.2f ms, worst %6.2f ms\n",
                    files[f].label, std::filesystem::file_size(files[f].path) / 1024.0,
                    kept[f] / 1024.0, ms[f][ms[f].size() / 2], ms[f].back());
    }
    std::filesystem::remove_all(dir);
    return 0;
}
