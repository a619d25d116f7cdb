// Running the program with its sound captured through a paced FIFO.
#include "tests/support/ring_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ring {

namespace {

// The smallest pipe, one page, so the writer is held close to the reader's clock. The writer
// waits until a page is read to its end before it writes the next.
const int pipe_bytes = 4096;
const long long frame_bytes = channels * sizeof(float);

// True once the FIFO has data or its writer has gone; false when the child ended without
// ever opening it.
bool wait_for_writer(int fd, const std::atomic<bool>& child_done) {
    for (;;) {
        bool done = child_done.load();
        pollfd p{fd, POLLIN, 0};
        // Before any writer has opened it, a FIFO reports neither data nor hang-up.
        if (poll(&p, 1, done ? 0 : 10) > 0) return true;
        if (done) return false;
    }
}

struct Pace {
    long long frames_per_s;  // of steady time
    long long first_fill;    // frames taken at once at the first byte; none more till they are due
    bool stalls;
    bool own_steps;   // its steps on its own clock, 48 frames each, not the steady clock's ms
    int step_ms = 1;  // steady milliseconds in each step that is not its own clock's
};

Pace pace_of(Device device) {
    switch (device) {
        case Device::deep_first_fill:
            // 10.7 ms: a whole page, so the writer may refill at once, as after a real
            // device's first fill.
            return {rate, pipe_bytes / frame_bytes, false, false};
        case Device::stalls:
            return {rate, 0, true, false};
        case Device::fast:
            return {rate + rate * 3 / 1000, 0, false, false};
        case Device::slow:
            return {rate - rate * 3 / 1000, 0, false, false};
        case Device::fast_card:
            return {rate + rate * 3 / 1000, 0, false, true};
        case Device::slow_card:
            return {rate - rate * 3 / 1000, 0, false, true};
        case Device::staircase:
            return {rate + rate * 3 / 1000, 0, false, false, 2};
        case Device::steady:
            break;
    }
    return {rate, 0, false, false};
}

// Reads until `due` bytes have come in all, adding to `waited_ns` the time spent waiting for the
// writer; false once the writer has closed the device.
bool read_until(int fd, size_t due, size_t* total, std::vector<char>* bytes, long long* waited_ns) {
    char buffer[4096];
    while (*total < due) {
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, due - *total));
        if (n > 0) {
            bytes->insert(bytes->end(), buffer, buffer + n);
            *total += static_cast<size_t>(n);
        } else if (n == 0) {
            return false;
        } else if (errno == EAGAIN) {
            pollfd p{fd, POLLIN, 0};
            const long long before = now_ns();
            poll(&p, 1, 10);
            *waited_ns += now_ns() - before;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

const long long underrun_restart_ns = 200000000;

// Plays the part of a sound card: takes audio a step at a time on absolute deadlines counted
// from the first byte, so a late wake-up is made up at the next and the writer can never run
// ahead of the device's clock by more than the pipe holds. A step is a millisecond of the steady
// clock, taking what the device's clock has made by then, or 48 frames at a step of its own.
// Until the writer closes the device; then true when it has opened it again (a device let go
// while quiet and taken up again), the FIFO read afresh on `*fd`, as a card started anew.
bool read_paced_once(int fd, const Pace& pace, const std::atomic<bool>& child_done,
                     std::vector<char>* bytes, long long* first_byte_ns);

void read_paced(const std::string& fifo, int* fd, Device device,
                const std::atomic<bool>& child_done, std::vector<char>* bytes,
                std::vector<Segment>* segments) {
    const Pace pace = pace_of(device);
    for (;;) {
        const long frame = static_cast<long>(bytes->size() / frame_bytes);
        long long first_byte_ns = 0;
        if (!wait_for_writer(*fd, child_done)) return;
        const bool again_open = read_paced_once(*fd, pace, child_done, bytes, &first_byte_ns);
        segments->push_back({first_byte_ns, frame});
        if (!again_open) return;
        // A read end opened anew hears no hang-up of the writer gone, only the next one's data;
        // the pipe, held open meanwhile, keeps its size.
        const int fresh = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fresh < 0) return;
        close(*fd);
        *fd = fresh;
    }
}

bool read_paced_once(int fd, const Pace& pace, const std::atomic<bool>& child_done,
                     std::vector<char>* bytes, long long* first_byte_ns) {
    // Fixed seed: every run meets the same stalls.
    std::minstd_rand random(20250);
    auto between = [&random](long long low, long long high) {
        return low + static_cast<long long>(random() % static_cast<unsigned>(high - low + 1));
    };
    long long next_stall = pace.stalls ? between(500, 1000) : -1;
    long long start = now_ns();
    *first_byte_ns = start;
    size_t total = 0;
    const auto step_ns = [&pace](long long steps) {
        return pace.own_steps ? steps * (rate / 1000) * 1000000000 / pace.frames_per_s
                              : steps * pace.step_ms * 1000000;
    };
    const auto frames_by = [&pace](long long steps) {
        return pace.own_steps ? steps * (rate / 1000)
                              : steps * pace.step_ms * pace.frames_per_s / 1000;
    };
    for (long long ms = 1;; ++ms) {
        const long long due_frames = std::max(pace.first_fill, frames_by(ms));
        const size_t held = bytes->size() / frame_bytes * frame_bytes;
        long long waited_ns = 0;
        if (!read_until(fd, static_cast<size_t>(due_frames * frame_bytes), &total, bytes,
                        &waited_ns)) {
            return !child_done.load();
        }
        // A writer that kept the device waiting a long while (the program was stopped) has
        // underrun it; as a sound card restarts its stream then, the clock starts again here.
        // The card played silence meanwhile, where its data ran out, and the capture holds it.
        // Only if it was the writer that kept it waiting: a reader that woke late itself (the
        // test's own process starved) found the data there, and nothing ran out.
        const long long behind_ns = now_ns() - (start + step_ns(ms));
        if (behind_ns > underrun_restart_ns && waited_ns > underrun_restart_ns / 2) {
            start += behind_ns;
            const long long silent_frames = behind_ns * pace.frames_per_s / 1000000000;
            // Zero bytes are zero samples.
            const std::vector<char> silence(static_cast<size_t>(silent_frames * frame_bytes));
            bytes->insert(bytes->begin() + static_cast<std::ptrdiff_t>(held), silence.begin(),
                          silence.end());
        }
        if (ms == next_stall) {
            // The deadlines run on through the stall; the next read takes what it missed.
            ms += between(10, 30);
            next_stall = ms + between(500, 1000);
        }
        sleep_until_ns(start + step_ns(ms));
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string env_name(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

std::vector<std::string> child_environment(const Launch& launch,
                                           const std::vector<std::string>& extra) {
    std::vector<std::string> removed = launch.unset_env;
    std::vector<std::string> added = launch.set_env;
    added.insert(added.end(), extra.begin(), extra.end());
    for (const std::string& entry : added) removed.push_back(env_name(entry));
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        if (std::find(removed.begin(), removed.end(), env_name(text)) == removed.end()) {
            env.push_back(text);
        }
    }
    env.insert(env.end(), added.begin(), added.end());
    return env;
}

std::vector<char*> pointers(std::vector<std::string>* texts) {
    std::vector<char*> result;
    for (std::string& text : *texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// The signals the program is tested with, as a program started from a terminal has them. A
// test run in the background (a shell without job control ignores SIGINT and SIGQUIT for it)
// would otherwise hand the ignore on, and a program keeps an ignore it inherits.
const int tested_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// In a child after fork: async-signal-safe calls only.
void reset_signals() {
    for (int signal_number : tested_signals) signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Starts the program in a session of its own with the terminal `slave` as its controlling
// terminal and standard input. Between fork and exec only async-signal-safe calls: the caller
// has other threads.
pid_t spawn_at_terminal(const std::string& slave, const std::string& out_path,
                        const std::string& err_path, const char* program, char* const argv[],
                        char* const envp[]) {
    // Closed on exec: the parent returns only once the child runs the program, so nothing reads
    // the forked copy of the test's own memory as the program's.
    int execed[2];
    if (pipe2(execed, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid != 0) {
        close(execed[1]);
        char byte = 0;
        while (pid > 0 && read(execed[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(execed[0]);
        return pid;
    }
    close(execed[0]);
    reset_signals();
    if (!take_terminal(slave)) _exit(127);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
        _exit(127);
    }
    for (int fd : {out, err}) {
        if (fd > STDERR_FILENO) close(fd);
    }
    execve(program, argv, envp);
    _exit(127);
}

// Types each of `keys` into the terminal at its time after `start`, and meanwhile reads what
// the terminal sends back, so the program never waits on a full terminal.
void type_keys(int master, const std::vector<Keys>& keys, long long start,
               const std::atomic<bool>& child_done, std::vector<long long>* typed_ns) {
    size_t next = 0;
    while (!child_done.load()) {
        long long wake = now_ns() + 10000000;
        if (next < keys.size()) wake = std::min(wake, start + keys[next].at_ms * 1000000LL);
        pollfd p{master, POLLIN, 0};
        const long long wait_ns = std::max(0LL, wake - now_ns());
        if (poll(&p, 1, static_cast<int>((wait_ns + 999999) / 1000000)) > 0) {
            char echoed[1024];
            // With no slave open (not yet, or no longer) poll reports a hang-up at once, every
            // time: wait for the deadline instead.
            if ((p.revents & POLLIN) == 0 || read(master, echoed, sizeof echoed) <= 0) {
                sleep_until_ns(wake);
            }
        }
        while (next < keys.size() && now_ns() >= start + keys[next].at_ms * 1000000LL) {
            const std::string& typed = keys[next].bytes;
            if (write(master, typed.data(), typed.size()) < 0) break;
            typed_ns->push_back(now_ns());
            ++next;
        }
    }
}

// A running process's own peak resident memory (VmHWM) so far, kept in `peak_kb` when higher.
// Only while the process is not reaped, so that its id is still its own.
void note_peak_memory(pid_t pid, long* peak_kb) {
    *peak_kb = std::max(*peak_kb, process_peak_kb(pid));
}

// Polls the child every millisecond until `deadline` (steady ns), noting its peak; true, with
// its status, once it has ended. Polled rather than waited for: the child is not reaped before
// the caller's signals, so its process id cannot pass to another meanwhile.
bool reaped_by(pid_t pid, long long deadline, int* status, long* peak_kb) {
    while (now_ns() < deadline) {
        note_peak_memory(pid, peak_kb);
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        sleep_until_ns(std::min(deadline, now_ns() + 1000000));
    }
    return false;
}

// Notes the process's peak every 2 ms until it has ended, leaving it to be reaped.
void sample_peak_memory_until_exit(pid_t pid, long* peak_kb) {
    for (;;) {
        note_peak_memory(pid, peak_kb);
        siginfo_t info{};
        const int got = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((got == 0 && info.si_pid == pid) || (got < 0 && errno != EINTR)) return;
        sleep_until_ns(now_ns() + 2000000);
    }
}

}  // namespace

long process_peak_kb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

long long process_cpu_ticks(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return -1;
    // After the name: state is the 3rd field, utime and stime the 14th and 15th.
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::atoll(field.c_str());
        if (n == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

int process_sdl_threads(int pid) {
    int count = 0;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.compare(0, 3, "SDL") == 0) ++count;
    }
    return count;
}

int open_terminal(std::string* slave) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return -1;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    if (name == nullptr) {
        close(master);
        return -1;
    }
    *slave = name;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    return master;
}

bool take_terminal(const std::string& slave) {
    if (setsid() < 0) return false;
    const int in = open(slave.c_str(), O_RDWR);
    if (in < 0 || ioctl(in, TIOCSCTTY, 0) != 0 || dup2(in, STDIN_FILENO) < 0) return false;
    if (in > STDERR_FILENO) close(in);
    return true;
}

long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleep_until_ns(long long deadline) {
    timespec ts{static_cast<time_t>(deadline / 1000000000),
                static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/pealwire-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Run run(const Launch& launch) {
    TempDir dir;
    const std::string fifo = dir.path() + "/sound.raw";
    const std::string out_path = dir.path() + "/stdout";
    const std::string err_path = dir.path() + "/stderr";

    std::vector<std::string> extra;
    int fifo_fd = -1;
    if (launch.capture) {
        if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        // Opened first, without blocking, so the program's open of the device finds a reader.
        fifo_fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fifo_fd < 0) throw std::runtime_error("cannot open the FIFO");
        fcntl(fifo_fd, F_SETPIPE_SZ, pipe_bytes);
        // The reader sets the pace; the driver must not sleep on its own as well.
        extra = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + fifo, "SDL_DISKAUDIODELAY=0"};
    }

    std::vector<std::string> argv_texts{launch.program};
    argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env_texts = child_environment(launch, extra);
    std::vector<char*> argv = pointers(&argv_texts);
    std::vector<char*> envp = pointers(&env_texts);

    std::string slave;
    const int master = launch.terminal ? open_terminal(&slave) : -1;
    if (launch.terminal && master < 0) {
        if (fifo_fd >= 0) close(fifo_fd);
        throw std::runtime_error("no pseudo-terminal");
    }

    Run result;
    std::vector<char> bytes;
    std::atomic<bool> child_done{false};
    const long long start = now_ns();
    pid_t pid = 0;
    int spawned = 0;
    if (launch.terminal) {
        pid = spawn_at_terminal(slave, out_path, err_path, launch.program.c_str(), argv.data(),
                                envp.data());
        spawned = pid < 0 ? errno : 0;
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal_number : tested_signals) sigaddset(&defaults, signal_number);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        spawned = posix_spawn(&pid, launch.program.c_str(), &actions, &attributes, argv.data(),
                              envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    if (spawned != 0) {
        if (fifo_fd >= 0) close(fifo_fd);
        if (master >= 0) close(master);
        throw std::runtime_error("cannot start " + launch.program);
    }
    if (launch.pid != nullptr) *launch.pid = pid;
    std::thread typist;
    if (master >= 0) {
        typist = std::thread(type_keys, master, std::cref(launch.keys), start,
                             std::cref(child_done), &result.typed_ns);
    }
    std::thread reader;
    if (fifo_fd >= 0) {
        reader = std::thread(read_paced, fifo, &fifo_fd, launch.device, std::cref(child_done),
                             &bytes, &result.segments);
    }

    int status = 0;
    bool reaped = false;
    if (launch.stop_at_ms >= 0) {
        reaped =
            reaped_by(pid, start + launch.stop_at_ms * 1000000LL, &status, &result.own_peak_kb);
        if (!reaped) {
            kill(pid, SIGSTOP);
            sleep_until_ns(now_ns() + launch.stop_for_ms * 1000000LL);
            kill(pid, SIGCONT);
        }
    }
    if (launch.end_at_ms >= 0) {
        reaped = reaped ||
                 reaped_by(pid, start + launch.end_at_ms * 1000000LL, &status, &result.own_peak_kb);
        if (!reaped) kill(pid, launch.end_signal);
    }
    if (!reaped) sample_peak_memory_until_exit(pid, &result.own_peak_kb);
    while (!reaped && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.wall_ms = static_cast<double>(now_ns() - start) / 1e6;
    child_done = true;
    if (reader.joinable()) reader.join();
    if (typist.joinable()) typist.join();
    if (fifo_fd >= 0) close(fifo_fd);
    if (master >= 0) close(master);

    if (!result.segments.empty()) result.first_byte_ns = result.segments.front().first_byte_ns;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.device_rate = static_cast<double>(pace_of(launch.device).frames_per_s);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    const size_t frame = static_cast<size_t>(frame_bytes);
    result.audio.resize(bytes.size() / frame);
    for (size_t i = 0; i < result.audio.size(); ++i) {
        std::memcpy(&result.audio[i], bytes.data() + i * frame, sizeof(float));
    }
    return result;
}

long long heard_ns(const Run& run, long frame) {
    const Segment* in = nullptr;
    for (const Segment& segment : run.segments) {
        if (segment.first_frame <= frame) in = &segment;
    }
    if (in == nullptr) return 0;
    return in->first_byte_ns + static_cast<long long>(static_cast<double>(frame - in->first_frame) *
                                                      1e9 / run.device_rate);
}

std::vector<long> find_onsets(const std::vector<float>& audio) {
    const size_t width = rate / 500;   // 2 ms of template
    const size_t min_gap = rate / 10;  // strikes are at least 260 ms apart
    size_t first = 0;
    while (first < audio.size() && audio[first] == 0.0f) ++first;
    std::vector<long> onsets;
    if (first + width > audio.size()) return onsets;
    onsets.push_back(static_cast<long>(first));
    const auto tmpl = audio.begin() + static_cast<long>(first);
    for (size_t at = first + min_gap; at + width <= audio.size(); ++at) {
        if (audio[at] != *tmpl) continue;
        if (!std::equal(tmpl, tmpl + static_cast<long>(width),
                        audio.begin() + static_cast<long>(at))) {
            continue;
        }
        onsets.push_back(static_cast<long>(at));
        at += min_gap - 1;
    }
    return onsets;
}

std::vector<double> nominal_starts(const std::vector<int>& groups, int interval_ms,
                                   int gap_unit_ms) {
    std::vector<double> starts;
    double at = 0;
    for (int strikes : groups) {
        if (strikes <= 0) continue;
        for (int i = 0; i < strikes; ++i) {
            starts.push_back(at);
            at += interval_ms;
        }
        at += 5.0 * gap_unit_ms;
    }
    return starts;
}

}  // namespace ring
