// The broker binding's POSIX side: libmosquitto through dlopen, and poll() on its socket with the
// descriptors its caller wakes on beside it.
#include <dlfcn.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "link/broker_mosquitto.h"

namespace {

// A name without a slash makes dlopen search the system's library paths. The .1 suffix is the
// soname, which a plain runtime install provides without the development package's .so link.
const char* const mosquitto_library = "libmosquitto.so.1";
// Where Debian and its kin keep the system's CAs, hashed for OpenSSL.
const char* const system_ca_folder = "/etc/ssl/certs";

}  // namespace

void* mqtt_library_load(std::string* error) {
    // RTLD_NOW resolves the library's functions at once, so one that cannot be resolved gives null
    // here and not a failure at some later call.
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
    // errno holds only the thread's latest error, so this must be asked before another call can
    // overwrite it.
    return std::strerror(errno);
}

MqttReady mqtt_socket_wait(int socket, bool want_write, std::int64_t wait_us,
                           const std::vector<std::intptr_t>& wake) {
    std::vector<pollfd> fds;
    for (const std::intptr_t fd : wake) fds.push_back(pollfd{static_cast<int>(fd), POLLIN, 0});
    // The wake descriptors go in first, so the socket's entry, when there is one, comes right
    // after them: with two of them it is fds[2].
    const std::size_t socket_at = fds.size();
    if (socket >= 0) {
        fds.push_back(
            pollfd{socket, static_cast<short>(POLLIN | POLLRDHUP | (want_write ? POLLOUT : 0)), 0});
    }
    // Rounded up, so a wake-up is never before its deadline.
    const int timeout_ms = static_cast<int>((wait_us + 999) / 1000);
    const int ready = poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout_ms);
    MqttReady result;
    if (socket >= 0 && ready > 0) {
        // Zero when only a wake descriptor was ready, which leaves all three flags false; a
        // timeout or an interrupted poll gives the same result.
        const short events = fds[socket_at].revents;
        result.readable = (events & (POLLIN | POLLHUP | POLLERR)) != 0;
        result.writable = (events & POLLOUT) != 0;
        result.closed = (events & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    return result;
}

long mqtt_socket_peek(int socket, unsigned char* bytes, std::size_t size) {
    // MSG_DONTWAIT keeps this one call from blocking, whatever mode the socket is in.
    const ssize_t got = recv(socket, bytes, size, MSG_PEEK | MSG_DONTWAIT);
    if (got >= 0) return static_cast<long>(got);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
}

bool mqtt_socket_unread(int socket) {
    int count = 0;
    return ioctl(socket, FIONREAD, &count) == 0 && count > 0;
}
