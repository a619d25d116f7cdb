// What the broker binding through libmosquitto (broker_mosquitto.cpp, portable) needs from each
// platform: loading the library, the system's error texts, and the one wait on the broker's
// socket. The seam's stop signals and password file are the platform's files' too.
#pragma once

#include <cstdint>
#include <string>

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
};

// Waits up to `wait_us` for the library's socket (-1: none) to be readable, or writable with
// `want_write`, for a stop signal, and with `wake_on_key` for a key at the terminal.
MqttReady mqtt_socket_wait(int socket, bool want_write, std::int64_t wait_us, bool wake_on_key);

// True when bytes wait to be read on the socket. Asks without waiting, and without touching
// what the next wait is woken by.
bool mqtt_socket_unread(int socket);

// The broker is closed: whatever waits for the box to leave may go on.
void mqtt_closed();
