// The live MQTT client, through the program's own binding and the real library, against a fake
// broker on 127.0.0.1 that accepts it and then sends the input as its bytes. Nothing the broker
// sends may end the process; each input has a few tens of milliseconds.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/broker.h"
#include "tests/support/broker_process.h"
#include "util/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int port = 0;
    const int listener = ring::listen_loopback(&port);
    if (listener < 0) return 0;
    BrokerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.client_id = "pealwire-fuzz";
    settings.status_topic = "pealwire/default/box/Fuzz/status";
    settings.present_payload = "pealwire 1 presence from=Fuzz state=present";
    settings.gone_payload = "pealwire 1 presence from=Fuzz state=gone";
    settings.subscriptions.push_back("pealwire/default/box/+/status");
    settings.live_subscriptions.push_back("pealwire/default/box/Fuzz/bell");
    std::string error;
    Broker* broker = broker_open(settings, &error);
    if (broker == nullptr) {
        close(listener);
        return 0;
    }
    pollfd waiting{listener, POLLIN, 0};
    const int client = poll(&waiting, 1, 1000) == 1 ? accept(listener, nullptr, nullptr) : -1;
    if (client >= 0) {
        // The CONNECT, and the client accepted; then whatever the input holds.
        char connect_packet[4096];
        (void)!recv(client, connect_packet, sizeof connect_packet, MSG_DONTWAIT);
        const std::string bytes = std::string("\x20\x03\x00\x00\x00", 5) +
                                  std::string(reinterpret_cast<const char*>(data), size);
        (void)!send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        const std::int64_t until = clock_now_us() + 30000;
        while (clock_now_us() < until) {
            broker_wait(broker, until);
            broker_take_lost(broker);
            broker_take(broker, nullptr);
        }
    }
    // Gone first, so the box's leaving does not wait for an answer that never comes.
    if (client >= 0) close(client);
    broker_close(broker);
    close(listener);
    return 0;
}
