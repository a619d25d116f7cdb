// How long the real program takes to read a codes file and list it (/CODES: and /LIST), from
// start to exit: files of 1000 to 5000 short rows, the most codes a file may hold with
// descriptions that fill 1 MB, and 1 MB of short rows, which is refused at the first code past
// the most. Goal: every file well under a second, the program's own start the most of it.
// Usage: codes_file_bench PATH_TO_PEALWIRE [RUNS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "bells/code_table.h"
#include "tests/support/ring_capture.h"

namespace {

struct Sample {
    std::string label;
    std::string text;  // "" for no codes file
    int status;        // the program's exit status expected
};

std::string short_rows(int codes) {
    std::string text;
    for (int i = 0; i < codes; ++i) text += "/U" + std::to_string(i) + "\t3 1 3\tx\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: codes_file_bench PATH_TO_PEALWIRE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int most = user_code_limit;
    const size_t megabyte = 1 << 20;  // the longest codes file read
    std::vector<Sample> samples = {{"no codes file", "", 0}};
    for (int codes = 1000; codes <= most; codes += 1000) {
        samples.push_back({std::to_string(codes) + " short rows", short_rows(codes), 0});
    }
    std::string full;
    const std::string description(megabyte / most - 17, 'd');
    for (int i = 0; i < most; ++i) {
        full += "/U" + std::to_string(10000 + i) + "\t3 1 3\t" + description + "\n";
    }
    samples.push_back({std::to_string(most) + " rows, 1 MB", full, 0});
    std::string many;
    for (int i = 0; many.size() + 32 < megabyte; ++i) {
        many += "/U" + std::to_string(i) + "\t3 1 3\tx\n";
    }
    samples.push_back({"1 MB of short rows, refused", many, 2});
    try {
        ring::TempDir dir;
        const std::string path = dir.path() + "/codes.tsv";
        std::printf("%-28s %8s %12s %9s %9s\n", "codes file", "bytes", "median (ms)", "max (ms)",
                    "peak (KB)");
        for (const Sample& sample : samples) {
            ring::Launch launch;
            launch.program = argv[1];
            launch.args = {"/LIST"};
            if (!sample.text.empty()) {
                std::ofstream(path, std::ios::binary) << sample.text;
                launch.args.push_back("/CODES:" + path);
            }
            // No user folder: only the file named is read.
            launch.unset_env = {"XDG_DATA_HOME", "HOME"};
            std::vector<double> wall;
            long peak = 0;
            for (int i = 0; i < runs; ++i) {
                const ring::Run run = ring::run(launch);
                if (run.status != sample.status) {
                    std::fprintf(stderr, "%s: status %d, not %d: %s", sample.label.c_str(),
                                 run.status, sample.status, run.err.c_str());
                    return 1;
                }
                wall.push_back(run.wall_ms);
                peak = std::max(peak, run.own_peak_kb);
            }
            std::sort(wall.begin(), wall.end());
            const double median = wall[wall.size() / 2];
            std::printf("%-28s %8zu %12.1f %9.1f %9ld\n", sample.label.c_str(), sample.text.size(),
                        median, wall.back(), peak);
        }
        double load[3] = {0, 0, 0};
        if (getloadavg(load, 3) < 0) load[0] = load[1] = load[2] = -1;
        std::printf("%d runs each\n", runs);
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "codes_file_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
