// The broker seam: one MQTT connection, QoS 1, reconnected on its own. The program's files for
// each platform load the client library at run time, so a machine without it still rings on its
// own. The unit tests link the seam of a build without a client, which reaches no broker; the
// end-to-end tests start a real one. No broker types show here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BrokerSettings {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string cafile;  // for TLS: "" verifies against the system's CAs
    // From the environment or a file only the owner reads; never shown or logged.
    std::string user;
    std::string password;
    std::string client_id;
    // Published retained on every connect, and as the last will, the will kept by the broker.
    std::string status_topic;
    std::string present_payload;
    std::string gone_payload;
    // Seconds between one publishing of the present payload and the next while connected (0:
    // only on connect), so that a box not heard from can be shown unknown.
    int present_every_s = 0;
    std::vector<std::string> subscriptions;  // subscribed again on every connect, QoS 1
    // The same, for what is only rung as it comes: a retained message there is never taken.
    std::vector<std::string> live_subscriptions;
    bool debug = false;  // connection events on standard error
    // A box: a broker that does not take the connection at the start (not up yet, the network
    // not yet there) is tried again with the back-off of a lost connection, not given up on.
    bool wait_for_broker = false;
};

struct BrokerMessage {
    std::string topic;
    std::string payload;
    std::int64_t arrived_us;  // steady time it was read
    // How long it may have waited in the socket unread: since the socket was last seen empty.
    // Long only when the process was stopped or starved meanwhile.
    std::int64_t held_us = 0;
};

enum class BrokerState {
    connecting,  // not yet connected, or connecting again after a loss
    connected,
    refused,  // the broker said no (a wrong password, an unknown CA): trying again will not help
};

struct Broker;

// Loads the client library and starts connecting. Null, with the reason in `error`, when the
// library cannot be had or the broker cannot be reached at all now; with `wait_for_broker`, only
// when what is wrong will not mend (an unknown host name, unusable TLS settings), and otherwise
// connecting, with the reason the first try failed.
Broker* broker_open(const BrokerSettings& settings, std::string* error);

BrokerState broker_state(const Broker* broker);
// Why the broker refused, or why the connection was last lost.
std::string broker_reason(const Broker* broker);
// The refused state as an error line says it: who refused (the broker, or this end, which
// refuses a broker whose certificate fails), and why.
std::string broker_refusal(const Broker* broker);
// True once after each loss of the connection (for the screen and the log).
bool broker_take_lost(Broker* broker);

// Publishes with QoS 1, `expiry_s` seconds of MQTT 5 message expiry (0: none). Returns the
// message's id, or 0 when it could not be queued.
int broker_publish(Broker* broker, const std::string& topic, const std::string& payload,
                   bool retain, int expiry_s);
// True once the broker has acknowledged the message `id`.
bool broker_acknowledged(const Broker* broker, int id);
// True when the broker refused the message `id` (not allowed to publish there), with its reason.
bool broker_refused(const Broker* broker, int id, std::string* reason);

// Waits on the broker's socket until `deadline_us` (steady time), something arrives, or a stop
// signal comes (util/stop_signals.h); does the network's work and reconnects with back-off when
// the connection is lost. A process has one loop: this is where it waits. Any of `wake` that is
// ready ends the wait too (descriptors on POSIX, handles on Windows: a box at a terminal passes
// the keyboard's), so that one loop waits on all together.
void broker_wait(Broker* broker, std::int64_t deadline_us,
                 const std::vector<std::intptr_t>& wake = {});
// What has arrived since the last call, oldest first. At most a bounded number are kept between
// calls; the rest are dropped, and `dropped` gets how many so far.
std::vector<BrokerMessage> broker_take(Broker* broker, std::uint64_t* dropped);

// Publishes the gone status (when connected), disconnects and frees the broker.
void broker_close(Broker* broker);
