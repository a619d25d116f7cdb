// How long the real program takes to render "7 5 5" (a 6.1 s ring) into a WAV file, from
// start to exit. Goal: a median under 20 ms.
// Usage: render_bench PATH_TO_PEALWIRE [RUNS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/ring_capture.h"

// Launches the program in sequence and gathers each run's wall time. The first failed run ends the
// benchmark with status 1, so no figure mixes in a broken render. The goal is only printed:
// missing it leaves the exit status 0.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_bench PATH_TO_PEALWIRE [RUNS]\n");
        return 2;
    }
    // At least one run, even for 0 or text that atoi reads as 0, so `wall` is never empty when
    // indexed below.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    try {
        ring::TempDir dir;
        ring::Launch launch;
        launch.program = argv[1];
        launch.args = {"7", "5", "5", "/WAV:" + dir.path() + "/close.wav"};
        std::vector<double> wall;
        for (int i = 0; i < runs; ++i) {
            ring::Run run = ring::run(launch);
            if (run.status != 0) {
                std::fprintf(stderr, "render failed (status %d): %s", run.status, run.out.c_str());
                return 1;
            }
            wall.push_back(run.wall_ms);
        }
        // Sorting puts the slowest last and the median at size / 2: with 10 runs, index 5, the
        // sixth fastest.
        std::sort(wall.begin(), wall.end());
        double load[3] = {0, 0, 0};
        // -1 marks a load that could not be read, distinct from an idle machine's 0.
        if (getloadavg(load, 3) < 0) load[0] = load[1] = load[2] = -1;
        std::printf(
            "render \"7 5 5\" to a file, %d runs: median %.2f ms, max %.2f ms (goal: "
            "median under 20 ms)\n",
            runs, wall[wall.size() / 2], wall.back());
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "render_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
