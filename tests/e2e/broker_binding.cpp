// The program's MQTT binding itself, against a real mosquitto on a free port of 127.0.0.1: what
// the link's senders rely on, where the program alone would take too long to reach it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "link/broker.h"
#include "tests/support/broker_process.h"
#include "tests/support/ring_capture.h"
#include "util/clock.h"

namespace {

// Waits, bounded, until `done` holds.
template <typename F>
bool wait_until(Broker* broker, F done) {
    const std::int64_t until = clock_now_us() + 20000000;
    while (!done() && clock_now_us() < until) broker_wait(broker, clock_now_us() + 100000);
    return done();
}

// The library numbers messages with 16 bits, from 1 to 65 535 and round again: the first
// message of the second round is not taken as acknowledged before the broker answers it,
// though the first of the first round was.
TEST(BrokerBinding, AnIdUsedAgainIsNotAcknowledgedBeforeItsOwnAnswer) {
    if (access(ring::mosquitto_program, X_OK) != 0) GTEST_SKIP() << "no mosquitto broker";
    ring::TempDir dir;
    // Its answers sent at once, not held for our acknowledgement of the last (Nagle).
    const ring::BrokerProcess broker(dir.path(), "allow_anonymous true\nset_tcp_nodelay true\n");
    ASSERT_TRUE(broker.up());
    BrokerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = broker.port();
    settings.client_id = "pealwire-ids";
    std::string error;
    Broker* client = broker_open(settings, &error);
    ASSERT_NE(client, nullptr) << error;
    ASSERT_TRUE(wait_until(client, [&] { return broker_state(client) == BrokerState::connected; }));
    int first = 0;
    int last = 0;
    // In batches, each answered before the next, so nothing waits long in the library.
    for (int sent = 0; sent < 65535;) {
        for (int i = 0; i < 1000 && sent < 65535; ++i, ++sent) {
            last = broker_publish(client, "ids/test", "x", false, 0);
            ASSERT_NE(last, 0);
            if (first == 0) first = last;
        }
        ASSERT_TRUE(wait_until(client, [&] { return broker_acknowledged(client, last); }));
    }
    ASSERT_TRUE(broker_acknowledged(client, first));
    const int again = broker_publish(client, "ids/test", "x", false, 0);
    EXPECT_EQ(again, first);
    EXPECT_FALSE(broker_acknowledged(client, again));
    EXPECT_TRUE(wait_until(client, [&] { return broker_acknowledged(client, again); }));
    broker_close(client);
}

}  // namespace
