// What the broker binding through libmosquitto (broker_mosquitto.cpp, portable) needs from each
// platform: loading the library, the system's error texts, and the one wait on the broker's
// socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

using MqttFunction = void (*)();

// The client library, loaded once; null, with the reason and what to install, when it cannot
// be had.
void* mqtt_library_load(std::string* error);
// The library's function `name`, or null.
MqttFunction mqtt_library_function(void* library, const char* name);
// Why the library cannot serve when it lacks the function `name`.
std::string mqtt_library_lacks(const char* name);

// A folder of CA certificates named with the system's own, which the library needs to connect
// again with TLS after a loss.
const char* mqtt_ca_folder();

// What the library's MOSQ_ERR_ERRNO means: the system's last error of a socket call.
std::string mqtt_socket_error();

struct MqttReady {
    bool readable = false;  // or closed, or failed: a read finds out which
    bool writable = false;
    bool closed = false;  // the broker has ended its side: nothing more will come
};

// Waits up to `wait_us` for the library's socket (-1: none) to be readable, or writable with
// `want_write`, or for any of `wake` (descriptors on POSIX, handles on Windows) to be ready.
MqttReady mqtt_socket_wait(int socket, bool want_write, std::int64_t wait_us,
                           const std::vector<std::intptr_t>& wake);

// True when bytes wait to be read on the socket. Asks without waiting, and without touching
// what the next wait is woken by.
bool mqtt_socket_unread(int socket);

// Copies up to `size` of the bytes waiting on the socket without taking them: how many, 0 when
// the broker has closed, -1 when nothing waits yet, -2 when the socket failed.
long mqtt_socket_peek(int socket, unsigned char* bytes, std::size_t size);

// What the library may be let read of the bytes from the broker, read as MQTT 5 packets from
// the start: how many whole packets (at most `wanted`) are fit for it, or why the first unfit
// one is refused. The library cannot be trusted with any other: it ends the process on a
// property it does not know, takes in whatever size a packet claims, and keeps the properties
// of an answer to none of the messages `awaited`.
struct MqttCheck {
    std::size_t packets = 0;
    std::size_t whole_bytes = 0;  // what those packets take, from the start
    const char* refused = nullptr;
    int reason = 0;  // the MQTT reason code to leave with when refused
};
MqttCheck mqtt_check_packets(const unsigned char* bytes, std::size_t size, std::size_t max_packet,
                             std::size_t wanted, std::set<int> awaited);
