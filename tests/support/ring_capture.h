// Runs the real program and captures what it rings: SDL's disk driver writes into a FIFO that
// is read on absolute steady-clock deadlines, like a sound card's clock, at the nominal sample
// rate or misbehaving as real devices do. Shared by the end-to-end tests and the benchmark.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace ring {

// The device format the program opens: 48 kHz, stereo, 32-bit float.
const int rate = 48000;
const int channels = 2;

// How the FIFO's reader takes audio: sound cards the program has to keep time with.
enum class Device {
    steady,           // 48 frames every millisecond from the first byte
    deep_first_fill,  // 10 ms at once at the first byte, then steady from 10 ms on
    stalls,           // now and then stops for 10-30 ms, then catches up on its deadlines
    // Its clock 0.3 % fast: 48 144 frames a second of steady time, taken at each millisecond
    // of the steady clock (48 or 49 at a time), as a USB device's are on the host's frames.
    fast,
    slow,       // the same 0.3 % slow: 47 856 frames a second
    fast_card,  // 0.3 % fast, 48 frames at each step of its own clock, as a card's crystal runs
    slow_card,  // the same 0.3 % slow
    // 0.3 % fast, its frames taken at every other steady millisecond: a USB device whose driver
    // learns its position only as each transfer of two packets completes, a coarser staircase.
    staircase,
};

// Bytes typed at the program's terminal, `at_ms` after its start.
struct Keys {
    int at_ms = 0;
    std::string bytes;
};

struct Launch {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> set_env;    // NAME=value, replacing any inherited value
    std::vector<std::string> unset_env;  // names removed from the inherited environment
    bool capture = false;                // sound through the disk driver into the paced FIFO
    Device device = Device::steady;      // how the FIFO is read
    // With stop_at_ms 0 or more, the program is stopped (SIGSTOP) that long after its start,
    // for stop_for_ms, and then continued.
    int stop_at_ms = -1;
    int stop_for_ms = 0;
    // With end_at_ms 0 or more, the program is sent `end_signal` that long after its start
    // (a program that runs until it is told to end, such as a linked box).
    int end_at_ms = -1;
    int end_signal = 15;
    // Standard input a pseudo-terminal, the program's controlling terminal in a session of its
    // own (standard output and error are still captured); `keys` are typed into it in order,
    // and whatever it echoes is read and dropped.
    bool terminal = false;
    std::vector<Keys> keys;
    // Given, set to the program's process id once it runs (it is not reaped before the run ends,
    // unless it ends by itself), for a test that signals it at moments of its own.
    std::atomic<int>* pid = nullptr;
};

// One stretch of the device's audio: from each open of the device to its close.
struct Segment {
    long long first_byte_ns;  // steady time (CLOCK_MONOTONIC, ns) the device took its first frame
    long first_frame;         // where in `audio` it starts
};

struct Run {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
    double wall_ms = 0;  // from start to exit
    // The program's own peak (VmHWM), read from /proc every millisecond or two from its exec
    // until it ends. Not the kernel's ru_maxrss, which also counts the test's memory that the
    // forked child held before its exec and so grows with the test, not the program. 0 when the
    // program ended before the first sample (within a millisecond or so of its start).
    long own_peak_kb = 0;
    std::vector<float> audio;  // first channel of everything the device played
    // Frames the device took per second of steady time: converts frames of `audio` to ms.
    double device_rate = rate;
    // Steady time (CLOCK_MONOTONIC, ns) the device took its first frame: where `audio` starts.
    long long first_byte_ns = 0;
    // A program that closed its device and opened it again wrote several stretches, one after
    // another in `audio`; their starts, first first.
    std::vector<Segment> segments;
    // Steady time (ns) each of the launch's keys was typed, in order.
    std::vector<long long> typed_ns;
};

// Steady time (ns) the device took frame `frame` of the run's audio, by its stretch.
long long heard_ns(const Run& run, long frame);

// A bound on the program's own peak memory for this build: `release_kb` for the release
// build, `sanitized_kb` for the address and undefined-behaviour sanitizers, whose shadow memory
// and freed-block quarantine make every peak several times the release build's.
constexpr long peak_bound_kb(long release_kb, long sanitized_kb) {
    return PEALWIRE_SANITIZED ? sanitized_kb : release_kb;
}

// Starts the program, waits for it and collects its output. Throws std::runtime_error when
// the run itself cannot be set up.
Run run(const Launch& launch);

// Frames at which a strike starts. Every strike begins with the same samples (one voice, each
// strike from the recording's first sample), so the first strike's opening serves as a
// template that is matched exactly.
std::vector<long> find_onsets(const std::vector<float>& audio);

// Nominal start of every strike in ms after the first, for groups rung at the given tempo.
std::vector<double> nominal_starts(const std::vector<int>& groups, int interval_ms,
                                   int gap_unit_ms);

// The master side of a new pseudo-terminal of 80 by 24 (close on exec), and the path of its
// slave in `slave`; -1 when none can be had.
int open_terminal(std::string* slave);

// In a child after fork: a session of its own, with `slave` as its controlling terminal and
// standard input. Only async-signal-safe calls, so a process with threads may fork for it.
bool take_terminal(const std::string& slave);

// What /proc tells of a running process `pid`: its own peak resident memory (VmHWM) in kB,
// the ticks of CPU (user and system) it has used, and how many of its threads SDL started (its
// audio thread is SDLAudioP1, P2, ...); -1 for the first two once it is gone.
long process_peak_kb(int pid);
long long process_cpu_ticks(int pid);
int process_sdl_threads(int pid);

// The steady clock (CLOCK_MONOTONIC) in ns, and a sleep until a time on it.
long long now_ns();
void sleep_until_ns(long long deadline);

// Directory removed with its contents when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace ring
