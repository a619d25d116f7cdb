// The relay on POSIX: one thread, poll over the listener and both ends of every connection.
#include "tests/support/tcp_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "tests/support/broker_process.h"

namespace ring {

namespace {

struct Pair {
    int a;  // accepted from the near side
    int b;  // to the far side
};

// Copies what `from` has to `to`; false when either end has closed.
bool pump(int from, int to) {
    char bytes[16384];
    const ssize_t got = read(from, bytes, sizeof bytes);
    if (got <= 0) return false;
    ssize_t sent = 0;
    while (sent < got) {
        const ssize_t n = write(to, bytes + sent, static_cast<size_t>(got - sent));
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

}  // namespace

TcpRelay::TcpRelay(int to_port) : to_port_(to_port) {
    if (pipe2(wake_, O_CLOEXEC) != 0) return;
    listener_ = listen_loopback(&port_);
    if (listener_ < 0) return;
    fcntl(listener_, F_SETFD, FD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

TcpRelay::~TcpRelay() {
    ending_ = true;
    if (wake_[1] >= 0) (void)!write(wake_[1], "e", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) close(fd);
    }
}

void TcpRelay::cut() {
    cut_ = true;
    ++cuts_;
    (void)!write(wake_[1], "c", 1);
}

void TcpRelay::heal() {
    cut_ = false;
    (void)!write(wake_[1], "h", 1);
}

void TcpRelay::run() {
    std::vector<Pair> pairs;
    unsigned cuts_seen = 0;
    const auto close_all = [&] {
        for (const Pair& pair : pairs) {
            close(pair.a);
            close(pair.b);
        }
        pairs.clear();
    };
    while (!ending_) {
        if (cuts_ != cuts_seen) {
            cuts_seen = cuts_;
            close_all();
        }
        std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Pair& pair : pairs) {
            fds.push_back({pair.a, POLLIN, 0});
            fds.push_back({pair.b, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
        if (fds[0].revents != 0) {
            char byte[16];
            (void)!read(wake_[0], byte, sizeof byte);
        }
        if (fds[1].revents & POLLIN) {
            const int a = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (a >= 0) {
                const int b = cut_ ? -1 : connect_loopback(to_port_);
                // Not handed to a program the test starts, which would hold a cut line open.
                if (b >= 0) fcntl(b, F_SETFD, FD_CLOEXEC);
                if (b < 0) {
                    close(a);
                } else {
                    pairs.push_back({a, b});
                }
            }
        }
        // Pairs that closed at either end go; the others carry on. Accepted ones come after
        // those polled, so they are looked at next time round.
        std::vector<Pair> kept;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const std::size_t at = 2 + 2 * i;
            bool open = true;
            if (at < fds.size()) {
                if (fds[at].revents != 0) open = pump(pairs[i].a, pairs[i].b);
                if (open && fds[at + 1].revents != 0) open = pump(pairs[i].b, pairs[i].a);
            }
            if (open) {
                kept.push_back(pairs[i]);
            } else {
                close(pairs[i].a);
                close(pairs[i].b);
            }
        }
        pairs.swap(kept);
    }
    close_all();
}

}  // namespace ring
