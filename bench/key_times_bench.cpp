// How late the tapper stamps a key press: a child process on a pseudo-terminal of its own
// reads presses with read_timed_key; the parent writes one byte at a time into the terminal at
// irregular moments and compares each stamp with the moment it wrote. Both read the same
// monotonic clock.
//   key_times_bench [PRESSES]
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/console.h"
#include "console/key_times.h"
#include "util/clock.h"

namespace {

// The child: stamps every press and sends the stamp up the pipe; ends on 'q'.
[[noreturn]] void stamp_presses(const char* slave_name, int report) {
    setsid();
    const int slave = open(slave_name, O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(2);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    keyboard_begin();
    for (;;) {
        TimedKey key{};
        if (read_timed_key(-1, &key) <= 0 || key.code == 'q') break;
        if (write(report, &key.at_us, sizeof key.at_us) < 0) break;
    }
    keyboard_end();
    _exit(0);
}

long long percentile(std::vector<long long> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::atoi(argv[1]) : 200;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        stamp_presses(ptsname(master), pipe_fds[1]);
    }
    close(pipe_fds[1]);
    // Let the child take the terminal, then drain what it writes.
    sleep_ms(300);
    std::vector<long long> late_us;
    std::srand(1);
    for (int i = 0; i < presses; ++i) {
        // Irregular moments, as a tapper's are: 150 to 400 ms apart.
        sleep_ms(150 + std::rand() % 250);
        const long long sent = clock_now_us();
        if (write(master, " ", 1) != 1) break;
        long long stamp = 0;
        if (read(pipe_fds[0], &stamp, sizeof stamp) != sizeof stamp) break;
        late_us.push_back(stamp - sent);
        // What the child may have written (nothing, but the terminal must not fill).
        char sink[256];
        while (true) {
            const int flags = fcntl(master, F_GETFL);
            fcntl(master, F_SETFL, flags | O_NONBLOCK);
            const ssize_t n = read(master, sink, sizeof sink);
            fcntl(master, F_SETFL, flags);
            if (n <= 0) break;
        }
    }
    if (write(master, "q", 1) != 1) std::perror("write");
    int status = 0;
    waitpid(child, &status, 0);
    if (late_us.empty()) {
        std::fprintf(stderr, "no stamps came back\n");
        return 1;
    }
    std::printf("Key press stamps, %zu presses through a pseudo-terminal:\n", late_us.size());
    std::printf("  late by: median %lld us, 99th percentile %lld us, worst %lld us\n",
                percentile(late_us, 0.5), percentile(late_us, 0.99),
                *std::max_element(late_us.begin(), late_us.end()));
    std::printf("  (a prompt polled every 50 ms would be up to 50000 us late)\n");
    return 0;
}
