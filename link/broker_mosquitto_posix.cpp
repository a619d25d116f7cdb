// The broker binding's POSIX side: libmosquitto through dlopen, poll() on its socket, a pipe
// that the stop signals write to, and the terminal beside them.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "console/keyboard_posix.h"
#include "console/terminal_posix.h"
#include "link/broker.h"
#include "link/broker_mosquitto.h"

namespace {

const char* const mosquitto_library = "libmosquitto.so.1";
// Where Debian and its kin keep the system's CAs, hashed for OpenSSL.
const char* const system_ca_folder = "/etc/ssl/certs";

int stop_pipe[2] = {-1, -1};
volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal_number) {
    stop_signal = signal_number;
    const int saved = errno;
    if (stop_pipe[1] >= 0) (void)!write(stop_pipe[1], "x", 1);
    errno = saved;
}

}  // namespace

void* mqtt_library_load(std::string* error) {
    void* library = dlopen(mosquitto_library, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        *error =
            std::string("the MQTT client library (") + mosquitto_library + ") is not installed";
    }
    return library;
}

MqttFunction mqtt_library_function(void* library, const char* name) {
    return reinterpret_cast<MqttFunction>(dlsym(library, name));
}

std::string mqtt_library_lacks(const char*) {
    return std::string(mosquitto_library) + " is too old: MQTT 5 is needed";
}

const char* mqtt_ca_folder() {
    return system_ca_folder;
}

std::string mqtt_socket_error() {
    return std::strerror(errno);
}

MqttReady mqtt_socket_wait(int socket, bool want_write, std::int64_t wait_us, bool wake_on_key) {
    if (wake_on_key) {
        // A lone Esc is decided by time alone, with nothing more to read.
        const int undecided_ms = keyboard_undecided_ms();
        if (undecided_ms >= 0) wait_us = std::min<std::int64_t>(wait_us, undecided_ms * 1000LL);
    }
    pollfd fds[4] = {};
    int count = 0;
    if (stop_pipe[0] >= 0) fds[count++] = pollfd{stop_pipe[0], POLLIN, 0};
    // Keys the keyboard already holds would not wake poll: the caller reads those first. A
    // continue after a stop wakes it too, for the screen to be drawn again.
    const int key_fd = wake_on_key ? terminal_input_fd() : -1;
    if (key_fd >= 0) fds[count++] = pollfd{key_fd, POLLIN, 0};
    const int resume_fd = wake_on_key ? terminal_resume_fd() : -1;
    if (resume_fd >= 0) fds[count++] = pollfd{resume_fd, POLLIN, 0};
    const int socket_at = count;
    if (socket >= 0) {
        fds[count++] =
            pollfd{socket, static_cast<short>(POLLIN | POLLRDHUP | (want_write ? POLLOUT : 0)), 0};
    }
    // Rounded up, so a wake-up is never before its deadline.
    const int timeout_ms = static_cast<int>((wait_us + 999) / 1000);
    const int ready = poll(fds, static_cast<nfds_t>(count), timeout_ms);
    if (ready > 0 && stop_pipe[0] >= 0 && (fds[0].revents & POLLIN) != 0) {
        char drained[16];
        (void)!read(stop_pipe[0], drained, sizeof drained);
    }
    MqttReady result;
    if (socket >= 0 && ready > 0) {
        const short events = fds[socket_at].revents;
        result.readable = (events & (POLLIN | POLLHUP | POLLERR)) != 0;
        result.writable = (events & POLLOUT) != 0;
        result.closed = (events & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    return result;
}

long mqtt_socket_peek(int socket, unsigned char* bytes, std::size_t size) {
    const ssize_t got = recv(socket, bytes, size, MSG_PEEK | MSG_DONTWAIT);
    if (got >= 0) return static_cast<long>(got);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
}

bool mqtt_socket_unread(int socket) {
    int count = 0;
    return ioctl(socket, FIONREAD, &count) == 0 && count > 0;
}

// A signal waits for nothing: the process ends when the loop that it stopped is done.
void mqtt_closed() {}

void broker_catch_stop_signals() {
    if (stop_pipe[0] < 0 && pipe(stop_pipe) == 0) {
        for (int end : stop_pipe) {
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
            fcntl(end, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old = {};
        sigaction(signal_number, nullptr, &old);
        // A signal ignored when we were started (nohup) stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
    // A broker gone mid-write is a lost connection, not the end of the program.
    signal(SIGPIPE, SIG_IGN);
}

bool broker_stop_requested() {
    return stop_signal != 0;
}
