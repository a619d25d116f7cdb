// How fast the help page appears and turns, in a real terminal (a tmux pane, 80 x 25):
//   console_bench PEALWIRE [RUNS]
// Watches the pane's output as tmux's control mode streams it, and prints the time from
// starting the program to its first More prompt, and from sending Page Down to the next one.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string more = "-- More (PgUp, PgDn, Home, End, Esc quits) --";

struct Tmux {
    pid_t pid = -1;
    int to = -1;          // its commands
    int from = -1;        // its notifications
    std::string pending;  // notification text not yet split into lines
    std::string output;   // the pane's output since the last mark
};

// A private server's socket in a folder of its own, made once, so that a forked client finds
// the same server.
const std::string& socket_path() {
    static const std::string path = [] {
        char folder[] = "/tmp/pealwire-bench-XXXXXX";
        return std::string(mkdtemp(folder) ? folder : "/tmp") + "/tmux.socket";
    }();
    return path;
}

int run_tmux(const std::vector<std::string>& args) {
    std::string command = "tmux -S " + socket_path() + " -f /dev/null";
    for (const std::string& a : args) {
        std::string quoted;
        for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " '" + quoted + "'";
    }
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Starts a control-mode client attached to the session.
bool attach(Tmux* t) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    t->pid = fork();
    if (t->pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        execlp("tmux", "tmux", "-S", socket_path().c_str(), "-f", "/dev/null", "-C", "attach", "-t",
               "bench", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    t->to = in[1];
    t->from = out[0];
    return t->pid > 0;
}

void send(Tmux* t, const std::string& command) {
    const std::string line = command + "\n";
    if (write(t->to, line.data(), line.size()) < 0) std::perror("write");
}

// Control mode escapes the pane's output: "\ooo" for control characters and the backslash.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Reads notifications until the pane's output holds `wanted`, and drops the output up to it.
// Returns the milliseconds from `since` until it was seen; a negative duration on a time-out.
double wait_for_output(Tmux* t, const std::string& wanted, Clock::time_point since) {
    const Clock::time_point limit = since + std::chrono::seconds(10);
    for (;;) {
        std::size_t end_of_line;
        while ((end_of_line = t->pending.find('\n')) != std::string::npos) {
            const std::string line = t->pending.substr(0, end_of_line);
            t->pending.erase(0, end_of_line + 1);
            if (line.rfind("%output ", 0) == 0) {
                const std::size_t data = line.find(' ', 8);
                if (data != std::string::npos) t->output += unescape(line.substr(data + 1));
            }
        }
        const std::size_t at = t->output.find(wanted);
        if (at != std::string::npos) {
            // What came after the match stays for the next wait.
            t->output.erase(0, at + wanted.size());
            return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
        if (left <= 0) return -1;
        pollfd p{t->from, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[65536];
        const ssize_t n = read(t->from, buffer, sizeof buffer);
        if (n <= 0) return -1;
        t->pending.append(buffer, static_cast<std::size_t>(n));
    }
}

void report(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-34s no samples\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) sum += m;
    std::printf("%-34s median %6.2f ms  mean %6.2f ms  min %6.2f ms  max %6.2f ms  (%zu runs)\n",
                what, ms[ms.size() / 2], sum / static_cast<double>(ms.size()), ms.front(),
                ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: console_bench PEALWIRE [RUNS]\n");
        return 2;
    }
    const std::string program = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    if (run_tmux({"new-session", "-d", "-s", "bench", "-x", "80", "-y", "25",
                  "env PS1='$ ' HISTFILE=/dev/null sh"}) != 0) {
        std::fprintf(stderr, "console_bench: cannot start tmux\n");
        return 1;
    }
    run_tmux({"set", "-g", "window-size", "manual"});
    run_tmux({"resize-window", "-t", "bench", "-x", "80", "-y", "25"});
    Tmux t;
    if (!attach(&t)) return 1;

    // Programs start from a shell in the pane, as a reader starts them. (Respawning the pane
    // instead crashes tmux 3.3a's server now and then while a control client is attached.)
    const std::string prompt_end = "$ ";
    const auto shell_ready = [&] { return wait_for_output(&t, prompt_end, Clock::now()) >= 0; };
    send(&t, "send-keys -t bench Enter");
    if (!shell_ready()) {
        std::fprintf(stderr, "console_bench: no shell in the pane\n");
        return 1;
    }

    // What the shell and tmux take to start a program and pass on its output: a small program
    // that prints the More prompt at once (split on its command line, so that the echo of the
    // command is no match).
    std::vector<double> baseline_ms;
    const std::string half = more.substr(0, 10);
    const std::string rest = more.substr(10);
    for (int run = 0; run < runs; ++run) {
        t.output.clear();
        const Clock::time_point since = Clock::now();
        send(&t, "send-keys -t bench \"/usr/bin/printf '%s%s\\\\n' '" + half + "' '" + rest +
                     "'\" Enter");
        const double shown = wait_for_output(&t, more, since);
        if (shown >= 0) baseline_ms.push_back(shown);
        if (!shell_ready()) break;
    }

    std::vector<double> start_ms;
    std::vector<double> page_down_ms;
    bool failed = false;
    for (int run = 0; run < runs && !failed; ++run) {
        t.output.clear();
        Clock::time_point since = Clock::now();
        send(&t, "send-keys -t bench '" + program + " /?' Enter");
        const double first = wait_for_output(&t, more, since);
        if (first < 0) {
            std::fprintf(stderr, "console_bench: no first page in run %d\n", run + 1);
            failed = true;
            break;
        }
        start_ms.push_back(first);
        // Three Page Downs turn the four screens; then Esc.
        for (int page = 0; page < 3; ++page) {
            usleep(20000);  // let the prompt settle into its wait
            t.output.clear();
            since = Clock::now();
            send(&t, "send-keys -t bench PageDown");
            const double turn = wait_for_output(&t, more, since);
            if (turn < 0) {
                std::fprintf(stderr, "console_bench: no page %d in run %d\n", page + 2, run + 1);
                failed = true;
                break;
            }
            page_down_ms.push_back(turn);
        }
        t.output.clear();
        send(&t, "send-keys -t bench Escape");
        if (!failed && !shell_ready()) {
            std::fprintf(stderr, "console_bench: the pager did not end in run %d\n", run + 1);
            failed = true;
        }
    }

    std::printf("Help page in a tmux pane, 80 x 25 (goal: both under 20 ms)\n");
    report("start to first page drawn", start_ms);
    report("  (a small program, for comparison)", baseline_ms);
    report("Page Down to next page drawn", page_down_ms);

    close(t.to);
    kill(t.pid, SIGTERM);
    waitpid(t.pid, nullptr, 0);
    run_tmux({"kill-server"});
    unlink(socket_path().c_str());
    rmdir(socket_path().substr(0, socket_path().rfind('/')).c_str());
    if (failed) {
        std::fprintf(stderr, "console_bench: the pager did not answer in time\n");
        return 1;
    }
    return 0;
}
