// Rhythm fidelity of the real program: where each strike starts in the audio it plays against
// the nominal schedule, the process overhead around the sleeps, and peak memory.
// Usage: rhythm_bench PATH_TO_PEALWIRE [RUNS]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ring_capture.h"

namespace {

struct Code {
    const char* label;
    std::vector<std::string> args;
    std::vector<int> groups;
    int interval_ms;
    int gap_unit_ms;
};

const Code codes[] = {
    {"16", {"16"}, {16}, 260, 75},
    {"7 5 5", {"7", "5", "5"}, {7, 5, 5}, 260, 75},
    {"2 1 /SARCASTIC", {"2", "1", "/SARCASTIC"}, {2, 1}, 460, 150},
    {"1 3 1 2", {"1", "3", "1", "2"}, {1, 3, 1, 2}, 260, 75},
};

// "1": one strike, then 260 + 5 x 75 + 100 ms in the player and 500 ms in the driver.
const double one_strike_sleeps_ms = 260 + 375 + 100 + 500;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void bench_rhythm(const std::string& program, int runs) {
    std::printf("Strike onsets against the schedule, from the first onset (%d runs each)\n", runs);
    std::printf("  %-16s %8s %12s %12s\n", "code", "strikes", "largest ms", "mean ms");
    long peak_kb = 0;
    for (const Code& code : codes) {
        std::vector<double> nominal =
            ring::nominal_starts(code.groups, code.interval_ms, code.gap_unit_ms);
        double largest = 0;
        double sum = 0;
        size_t count = 0;
        bool complete = true;
        for (int r = 0; r < runs; ++r) {
            ring::Launch launch;
            launch.program = program;
            launch.args = code.args;
            launch.capture = true;
            ring::Run run = ring::run(launch);
            peak_kb = std::max(peak_kb, run.max_rss_kb);
            std::vector<long> onsets = ring::find_onsets(run.audio);
            if (run.status != 0 || onsets.size() != nominal.size()) {
                std::printf("  %-16s run %d: status %d, %zu onsets found, %zu expected\n",
                            code.label, r + 1, run.status, onsets.size(), nominal.size());
                complete = false;
                continue;
            }
            for (size_t i = 0; i < onsets.size(); ++i) {
                double at_ms = static_cast<double>(onsets[i] - onsets[0]) * 1000.0 / ring::rate;
                double deviation = std::fabs(at_ms - nominal[i]);
                largest = std::max(largest, deviation);
                sum += deviation;
                ++count;
            }
        }
        if (count == 0) continue;
        std::printf("  %-16s %8zu %12.3f %12.3f%s\n", code.label, nominal.size(), largest,
                    sum / static_cast<double>(count), complete ? "" : "  (incomplete)");
    }
    std::printf("  peak memory of the program while ringing: %ld KiB\n", peak_kb);
}

void bench_overhead(const std::string& program, int runs) {
    struct Setting {
        const char* label;
        bool capture;
        std::vector<std::string> set_env;
        const char* code;
        double sleeps_ms;
    };
    const Setting settings[] = {
        {"disk driver, paced", true, {}, "1", one_strike_sleeps_ms},
        {"dummy driver", false, {"SDL_AUDIODRIVER=dummy"}, "1", one_strike_sleeps_ms},
        {"no sound device", false, {}, "1", one_strike_sleeps_ms},
        // For comparison: the same process that rings nothing (100 + 500 ms of sleeps) and
        // so never opens the sound device.
        {"\"x\", no strike", false, {}, "x", 600},
    };
    std::printf("Overhead of \"pealwire 1\": wall time minus %.0f ms of sleeps (%d runs)\n",
                one_strike_sleeps_ms, runs * 2);
    std::printf("  %-20s %10s %10s %10s %12s\n", "sound", "min ms", "median ms", "max ms",
                "peak KiB");
    for (const Setting& setting : settings) {
        std::vector<double> overheads;
        long peak_kb = 0;
        for (int r = 0; r < runs * 2; ++r) {
            ring::Launch launch;
            launch.program = program;
            launch.args = {setting.code};
            launch.capture = setting.capture;
            launch.set_env = setting.set_env;
            if (!setting.capture) {
                launch.unset_env = {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"};
            }
            ring::Run run = ring::run(launch);
            overheads.push_back(run.wall_ms - setting.sleeps_ms);
            peak_kb = std::max(peak_kb, run.max_rss_kb);
        }
        std::printf("  %-20s %10.1f %10.1f %10.1f %12ld\n", setting.label,
                    *std::min_element(overheads.begin(), overheads.end()), median(overheads),
                    *std::max_element(overheads.begin(), overheads.end()), peak_kb);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rhythm_bench PATH_TO_PEALWIRE [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::ifstream load("/proc/loadavg");
    std::string load_text;
    if (std::getline(load, load_text)) std::printf("Load average: %s\n", load_text.c_str());
    try {
        bench_rhythm(argv[1], runs);
        bench_overhead(argv[1], runs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "rhythm_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
