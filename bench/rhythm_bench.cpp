// Rhythm fidelity of the real program: where each strike starts in the audio it plays against
// the nominal schedule, on devices that behave as sound cards do, the process overhead around
// the sleeps, and peak memory.
// With --keys, a tapper key's sound instead: how long after the key it is heard.
// Usage: rhythm_bench PATH_TO_PEALWIRE [RUNS] [--busy THREADS] [--device NAME]...
//        rhythm_bench PATH_TO_PEALWIRE [RUNS] [--busy THREADS] --keys QUIET_SECONDS
//        rhythm_bench PATH_TO_PEALWIRE [RUNS] [--busy THREADS] --rest [--device NAME]...
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/broker_process.h"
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
    // The short sounds, one at the slow tempo.
    {"/TAP 3 3", {"/TAP", "3", "3"}, {3, 3}, 260, 75},
    {"/CLACK /slow 4", {"/CLACK", "/slow", "4"}, {4}, 460, 150},
};

struct Device {
    const char* name;
    ring::Device device;
};

const Device devices[] = {
    {"steady", ring::Device::steady},       {"deep_first_fill", ring::Device::deep_first_fill},
    {"stalls", ring::Device::stalls},       {"fast", ring::Device::fast},
    {"slow", ring::Device::slow},           {"fast_card", ring::Device::fast_card},
    {"slow_card", ring::Device::slow_card}, {"staircase", ring::Device::staircase},
};

// "1": one strike, then 260 + 5 x 75 + 100 ms in the player and 500 ms in the driver.
const double one_strike_sleeps_ms = 260 + 375 + 100 + 500;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string load_average() {
    std::ifstream load("/proc/loadavg");
    std::string text;
    std::getline(load, text);
    return text;
}

void bench_rhythm(const std::string& program, int runs, const std::vector<Device>& chosen,
                  long* peak_kb) {
    std::printf("Strike onsets against the schedule, from the first onset (%d runs each)\n", runs);
    for (const Device& device : chosen) {
        std::printf("Device %s (load average %s)\n", device.name, load_average().c_str());
        std::printf("  %-16s %8s %12s %12s\n", "code", "strikes", "largest ms", "mean ms");
        double device_largest = 0;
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
                launch.device = device.device;
                ring::Run run = ring::run(launch);
                *peak_kb = std::max(*peak_kb, run.own_peak_kb);
                std::vector<long> onsets = ring::find_onsets(run.audio);
                if (run.status != 0 || onsets.size() != nominal.size()) {
                    std::printf("  %-16s run %d: status %d, %zu onsets found, %zu expected\n",
                                code.label, r + 1, run.status, onsets.size(), nominal.size());
                    complete = false;
                    continue;
                }
                for (size_t i = 0; i < onsets.size(); ++i) {
                    // By the device's own rate: its frames are what the listener hears.
                    double at_ms =
                        static_cast<double>(onsets[i] - onsets[0]) * 1000.0 / run.device_rate;
                    double deviation = std::fabs(at_ms - nominal[i]);
                    largest = std::max(largest, deviation);
                    sum += deviation;
                    ++count;
                }
            }
            if (count == 0) continue;
            device_largest = std::max(device_largest, largest);
            std::printf("  %-16s %8zu %12.3f %12.3f%s\n", code.label, nominal.size(), largest,
                        sum / static_cast<double>(count), complete ? "" : "  (incomplete)");
        }
        std::printf("  %-16s %8s %12.3f\n", "all codes", "", device_largest);
    }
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
            peak_kb = std::max(peak_kb, run.own_peak_kb);
        }
        std::printf("  %-20s %10.1f %10.1f %10.1f %12ld\n", setting.label,
                    *std::min_element(overheads.begin(), overheads.end()), median(overheads),
                    *std::max_element(overheads.begin(), overheads.end()), peak_kb);
    }
}

// From a tapper's key to its sound: /TAPIN at a terminal, three taps typed 260 ms apart and the
// fourth after a quiet of `quiet_ms` once they are rung back; each tap's onset on the paced FIFO
// against the moment it was typed. The first opens the device (its start-up); a quiet past the
// device's rest (a minute) closes it again for the fourth.
void bench_keys(const std::string& program, int runs, int quiet_ms) {
    std::printf(
        "A tap's key to its sound, /TAPIN on the paced FIFO (%d runs, fourth tap after "
        "%.1f s)\n",
        runs, quiet_ms / 1000.0);
    std::printf("  %-28s %10s %10s\n", "tap", "largest ms", "mean ms");
    // The fourth once the three are rung back (two seconds' pause, then 1.3 s of ringing).
    const int at_ms[] = {1500, 1760, 2020, 2020 + 3500 + quiet_ms};
    const char* const labels[] = {"first (the device opens)", "second", "third", "after the quiet"};
    std::vector<double> largest(4, 0), sum(4, 0);
    int heard_runs = 0;
    for (int r = 0; r < runs; ++r) {
        ring::TempDir home;
        ring::Launch launch;
        launch.program = program;
        launch.args = {"/TAPIN"};
        launch.capture = true;
        launch.terminal = true;
        launch.set_env = {"HOME=" + home.path(), "XDG_STATE_HOME=" + home.path()};
        for (int at : at_ms) launch.keys.push_back({at, " "});
        // Past the fourth tap's ring back.
        launch.keys.push_back({at_ms[3] + 4000, "\x1b"});
        launch.end_at_ms = at_ms[3] + 8000;
        const ring::Run run = ring::run(launch);
        const std::vector<long> onsets = ring::find_onsets(run.audio);
        // Each tap, then the three rung back, then the fourth and its one rung back.
        const size_t tap_onsets[] = {0, 1, 2, 6};
        if (onsets.size() != 8 || run.typed_ns.size() < 4) {
            std::printf("  run %d: %zu onsets, %zu keys typed\n", r + 1, onsets.size(),
                        run.typed_ns.size());
            continue;
        }
        ++heard_runs;
        for (size_t i = 0; i < 4; ++i) {
            const double ms =
                static_cast<double>(ring::heard_ns(run, onsets[tap_onsets[i]]) - run.typed_ns[i]) /
                1e6;
            largest[i] = std::max(largest[i], ms);
            sum[i] += ms;
        }
    }
    for (size_t i = 0; i < 4 && heard_runs > 0; ++i) {
        std::printf("  %-28s %10.3f %10.3f\n", labels[i], largest[i], sum[i] / heard_runs);
    }
}

// A headless box idle long enough for its device to rest (it opens it at its start and lets it
// go half a minute later), then a code sent to it by the program's own /TO: through a broker of
// the benchmark's: the code's strikes, the first on a device opened again, against its
// schedule.
void bench_after_rest(const std::string& program, int runs, const std::vector<Device>& chosen) {
    if (access(ring::mosquitto_program, X_OK) != 0) {
        std::printf("A code after the device's rest: no mosquitto broker; nothing measured\n");
        return;
    }
    const std::vector<int> groups = {3, 1, 1};
    const std::vector<double> nominal = ring::nominal_starts(groups, 260, 75);
    const int quiet_ms = 36000;
    std::printf(
        "\"3 1 1\" to a headless box %.0f s after its start, its device rested "
        "(%d runs each)\n",
        quiet_ms / 1000.0, runs);
    std::printf("  %-16s %12s %12s %10s\n", "device", "largest ms", "mean ms", "opened");
    for (const Device& device : chosen) {
        double largest = 0, sum = 0;
        size_t count = 0;
        int reopened = 0;
        std::string load = load_average();
        for (int r = 0; r < runs; ++r) {
            ring::TempDir dir;
            // Started as it is made, and stopped as it goes.
            const ring::BrokerProcess broker(dir.path());
            const std::string at = "/BROKER:127.0.0.1:" + std::to_string(broker.port());
            ring::Launch box;
            box.program = program;
            box.args = {at, "/BOX:Exeter", "/PLAYOUT:150"};
            box.set_env = {"HOME=" + dir.path(), "XDG_STATE_HOME=" + dir.path()};
            box.unset_env = {"PEALWIRE_BROKER", "PEALWIRE_BROKER_USER", "PEALWIRE_BROKER_PASSWORD",
                             "PEALWIRE_BROKER_PASSWORD_FILE", "PEALWIRE_BROKER_CAFILE"};
            box.capture = true;
            box.device = device.device;
            box.end_at_ms = quiet_ms + 6000;
            ring::Run boxed;
            std::thread running([&] { boxed = ring::run(box); });
            std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms));
            ring::Launch send;
            send.program = program;
            send.args = {at, "/TO:Exeter"};
            for (int strikes : groups) send.args.push_back(std::to_string(strikes));
            send.set_env = {"SDL_AUDIODRIVER=dummy", "HOME=" + dir.path(),
                            "XDG_STATE_HOME=" + dir.path()};
            send.unset_env = box.unset_env;
            const ring::Run sent = ring::run(send);
            running.join();
            const std::vector<long> onsets = ring::find_onsets(boxed.audio);
            if (onsets.size() != nominal.size() || sent.status != 0) {
                std::printf("  %-16s run %d: %zu onsets found, %zu expected, /TO: status %d\n",
                            device.name, r + 1, onsets.size(), nominal.size(), sent.status);
                continue;
            }
            reopened += boxed.segments.size() >= 2;
            for (size_t i = 0; i < onsets.size(); ++i) {
                const double at_ms =
                    static_cast<double>(onsets[i] - onsets[0]) * 1000.0 / boxed.device_rate;
                const double deviation = std::fabs(at_ms - nominal[i]);
                largest = std::max(largest, deviation);
                sum += deviation;
                ++count;
            }
        }
        if (count == 0) continue;
        std::printf("  %-16s %12.3f %12.3f %7d/%d  (load average %s)\n", device.name, largest,
                    sum / static_cast<double>(count), reopened, runs, load.c_str());
    }
}

// Keeps the machine's cores busy while the benchmark runs, for the figures under load.
class Busy {
  public:
    explicit Busy(int threads) {
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] {
                volatile unsigned spin = 0;
                while (!stop_) spin = spin + 1;
            });
        }
    }
    ~Busy() {
        stop_ = true;
        for (std::thread& thread : threads_) thread.join();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

int usage() {
    std::fprintf(stderr,
                 "usage: rhythm_bench PATH_TO_PEALWIRE [RUNS] [--busy THREADS] "
                 "[--device NAME]... [--rest] | [--keys QUIET_SECONDS]\n  devices:");
    for (const Device& device : devices) std::fprintf(stderr, " %s", device.name);
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    int runs = 3;
    int busy_threads = 0;
    std::vector<Device> chosen;
    int key_quiet_ms = -1;
    bool after_rest = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--busy" && i + 1 < argc) {
            busy_threads = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--keys" && i + 1 < argc) {
            key_quiet_ms = std::max(0, std::atoi(argv[++i])) * 1000;
        } else if (arg == "--rest") {
            after_rest = true;
        } else if (arg == "--device" && i + 1 < argc) {
            const std::string name = argv[++i];
            auto found = std::find_if(std::begin(devices), std::end(devices),
                                      [&name](const Device& d) { return name == d.name; });
            if (found == std::end(devices)) return usage();
            chosen.push_back(*found);
        } else if (i == 2 && !arg.empty() && arg[0] != '-') {
            runs = std::max(1, std::atoi(arg.c_str()));
        } else {
            return usage();
        }
    }
    if (chosen.empty() && after_rest) {
        // Each run waits out the rest: a nominal clock, a staircase and a coarser one.
        for (const char* name : {"steady", "fast", "staircase"}) {
            chosen.push_back(
                *std::find_if(std::begin(devices), std::end(devices),
                              [name](const Device& d) { return d.name == std::string(name); }));
        }
    }
    if (chosen.empty()) chosen.assign(std::begin(devices), std::end(devices));
    std::printf("Load average at start: %s\n", load_average().c_str());
    if (busy_threads > 0) std::printf("Busy threads beside the program: %d\n", busy_threads);
    try {
        Busy busy(busy_threads);
        if (key_quiet_ms >= 0) {
            bench_keys(argv[1], runs, key_quiet_ms);
            std::printf("Load average at end: %s\n", load_average().c_str());
            return 0;
        }
        if (after_rest) {
            bench_after_rest(argv[1], runs, chosen);
            std::printf("Load average at end: %s\n", load_average().c_str());
            return 0;
        }
        long peak_kb = 0;
        bench_rhythm(argv[1], runs, chosen, &peak_kb);
        std::printf("  peak memory of the program while ringing: %ld KiB\n", peak_kb);
        bench_overhead(argv[1], runs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "rhythm_bench: %s\n", error.what());
        return 1;
    }
    std::printf("Load average at end: %s\n", load_average().c_str());
    return 0;
}
