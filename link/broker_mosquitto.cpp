// The broker seam through libmosquitto, loaded at run time (only its header is needed to
// build), the same on every platform: its files load the library and wait on its socket, with no
// thread of ours and none of the library's. Connection events go to standard error under
// /DEBUG; the password never does.
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "link/broker.h"
#include "link/broker_mosquitto.h"
#include "link/payload.h"
#include "util/clock.h"
#include "util/print.h"
#include "util/stop_signals.h"

namespace {

struct MosquittoApi {
    decltype(&mosquitto_lib_init) lib_init;
    decltype(&mosquitto_new) create;
    decltype(&mosquitto_destroy) destroy;
    decltype(&mosquitto_int_option) int_option;
    decltype(&mosquitto_username_pw_set) username_pw_set;
    decltype(&mosquitto_tls_set) tls_set;
    decltype(&mosquitto_tls_opts_set) tls_opts_set;
    decltype(&mosquitto_tls_insecure_set) tls_insecure_set;
    decltype(&mosquitto_log_callback_set) log_callback_set;
    decltype(&mosquitto_will_set_v5) will_set_v5;
    decltype(&mosquitto_connect_bind_v5) connect_bind_v5;
    decltype(&mosquitto_reconnect) reconnect;
    decltype(&mosquitto_disconnect_v5) disconnect_v5;
    decltype(&mosquitto_publish_v5) publish_v5;
    decltype(&mosquitto_subscribe_v5) subscribe_v5;
    decltype(&mosquitto_socket) socket;
    decltype(&mosquitto_want_write) want_write;
    decltype(&mosquitto_loop_read) loop_read;
    decltype(&mosquitto_loop_write) loop_write;
    decltype(&mosquitto_loop_misc) loop_misc;
    decltype(&mosquitto_connect_v5_callback_set) connect_v5_callback_set;
    decltype(&mosquitto_disconnect_v5_callback_set) disconnect_v5_callback_set;
    decltype(&mosquitto_publish_v5_callback_set) publish_v5_callback_set;
    decltype(&mosquitto_message_v5_callback_set) message_v5_callback_set;
    decltype(&mosquitto_property_add_int32) property_add_int32;
    decltype(&mosquitto_property_read_int16) property_read_int16;
    decltype(&mosquitto_property_free_all) property_free_all;
    decltype(&mosquitto_strerror) strerror;
    decltype(&mosquitto_reason_string) reason_string;
};

MosquittoApi api{};
bool api_loaded = false;

// Messages kept between two takes; a flood beyond is dropped here, before it is even read.
const std::size_t inbox_limit = 1024;
const int keepalive_s = 10;
const std::int64_t first_backoff_us = 500000;
const std::int64_t max_backoff_us = 15000000;
// The largest packet the broker may send us (MQTT 5's Maximum Packet Size): the longest payload
// we read, with room for its topic and properties. A longer message is never sent to us.
const std::size_t max_packet_bytes = payload_max_bytes + 1024;
// At most this many packets are looked at before the library reads.
const std::size_t max_packets_checked = 64;
// While whole packets are awaited, how often the socket is looked at again.
const std::int64_t more_poll_us = 5000;
// Ours the library sends before it waits for answers, unless the broker asks for fewer.
const std::uint16_t send_maximum = 20;
// No more bytes for this long while more answers were awaited: none are on their way.
const std::int64_t answers_settled_us = 200000;

// A function that is missing names the reason the library cannot serve.
template <typename F>
bool resolve(void* library, const char* name, F* function, std::string* error) {
    *function = reinterpret_cast<F>(mqtt_library_function(library, name));
    if (*function == nullptr && error->empty()) *error = mqtt_library_lacks(name);
    return *function != nullptr;
}

bool load_mosquitto(std::string* error) {
    if (api_loaded) return true;
    void* library = mqtt_library_load(error);
    if (library == nullptr) return false;
    std::string lacks;
    const bool ok =
        resolve(library, "mosquitto_lib_init", &api.lib_init, &lacks) &&
        resolve(library, "mosquitto_new", &api.create, &lacks) &&
        resolve(library, "mosquitto_destroy", &api.destroy, &lacks) &&
        resolve(library, "mosquitto_int_option", &api.int_option, &lacks) &&
        resolve(library, "mosquitto_username_pw_set", &api.username_pw_set, &lacks) &&
        resolve(library, "mosquitto_tls_set", &api.tls_set, &lacks) &&
        resolve(library, "mosquitto_tls_opts_set", &api.tls_opts_set, &lacks) &&
        resolve(library, "mosquitto_tls_insecure_set", &api.tls_insecure_set, &lacks) &&
        resolve(library, "mosquitto_log_callback_set", &api.log_callback_set, &lacks) &&
        resolve(library, "mosquitto_will_set_v5", &api.will_set_v5, &lacks) &&
        resolve(library, "mosquitto_connect_bind_v5", &api.connect_bind_v5, &lacks) &&
        resolve(library, "mosquitto_reconnect", &api.reconnect, &lacks) &&
        resolve(library, "mosquitto_disconnect_v5", &api.disconnect_v5, &lacks) &&
        resolve(library, "mosquitto_publish_v5", &api.publish_v5, &lacks) &&
        resolve(library, "mosquitto_subscribe_v5", &api.subscribe_v5, &lacks) &&
        resolve(library, "mosquitto_socket", &api.socket, &lacks) &&
        resolve(library, "mosquitto_want_write", &api.want_write, &lacks) &&
        resolve(library, "mosquitto_loop_read", &api.loop_read, &lacks) &&
        resolve(library, "mosquitto_loop_write", &api.loop_write, &lacks) &&
        resolve(library, "mosquitto_loop_misc", &api.loop_misc, &lacks) &&
        resolve(library, "mosquitto_connect_v5_callback_set", &api.connect_v5_callback_set,
                &lacks) &&
        resolve(library, "mosquitto_disconnect_v5_callback_set", &api.disconnect_v5_callback_set,
                &lacks) &&
        resolve(library, "mosquitto_publish_v5_callback_set", &api.publish_v5_callback_set,
                &lacks) &&
        resolve(library, "mosquitto_message_v5_callback_set", &api.message_v5_callback_set,
                &lacks) &&
        resolve(library, "mosquitto_property_add_int32", &api.property_add_int32, &lacks) &&
        resolve(library, "mosquitto_property_read_int16", &api.property_read_int16, &lacks) &&
        resolve(library, "mosquitto_property_free_all", &api.property_free_all, &lacks) &&
        resolve(library, "mosquitto_strerror", &api.strerror, &lacks) &&
        resolve(library, "mosquitto_reason_string", &api.reason_string, &lacks);
    if (!ok) {
        *error = lacks;
        return false;
    }
    api.lib_init();
    api_loaded = true;
    return true;
}

}  // namespace

struct Broker {
    BrokerSettings settings;
    mosquitto* client = nullptr;
    BrokerState state = BrokerState::connecting;
    bool lost = false;  // a loss not yet taken
    std::string reason;
    bool refused_here = false;   // refused by this end (the broker's certificate), not the broker's
    bool name_mismatch = false;  // the library said the certificate is not for the host name
    std::set<int> acknowledged;
    std::map<int, std::string> refused;  // messages the broker would not take, and why
    // Ours that await the broker's answer: the library reads one packet for each at once.
    std::set<int> in_flight;
    bool more_wanted = false;  // packets have begun to come, not yet whole
    // How many of ours the library has sent and not had answered, at the most.
    std::size_t sent_at_most = send_maximum;
    // While more are wanted: since when nothing more has come, and what had.
    std::int64_t unchanged_since_us = 0;
    long unchanged_bytes = -1;
    std::string left_why;  // why we left the connection: what the broker sent
    std::uint64_t retained_dropped = 0;
    std::vector<unsigned char> peeked;
    std::vector<BrokerMessage> inbox;
    std::uint64_t dropped = 0;
    std::int64_t backoff_us = first_backoff_us;
    std::int64_t retry_at_us = 0;
    bool connected_once = false;
    bool closing = false;          // our own disconnect is no loss
    std::string last_error;        // the library's last error line: why TLS failed
    std::int64_t empty_at_us = 0;  // when the socket was last seen with nothing to read
    bool left_empty = true;        // so seen as the last wait ended
    unsigned continued_seen = 0;   // the process's continues after a stop, as the last wait saw
    std::int64_t present_again_us = INT64_MAX;  // when the present payload is next published
};

namespace {

void debug_line(const Broker* broker, const std::string& text) {
    if (!broker->settings.debug) return;
    std::fflush(stdout);
    // Through the program's own standard error, which a muted one for the sound drivers leaves
    // alone, and which shows a terminal any control character of the broker's text harmlessly.
    print_err("DEBUG: link: %s\n", text.c_str());
}

// The box's presence, retained, now and again at its interval while the connection lasts.
void publish_present(Broker* broker, std::int64_t now_us) {
    const BrokerSettings& settings = broker->settings;
    if (settings.status_topic.empty()) return;
    const std::string& present = settings.present_payload;
    int id = 0;
    if (api.publish_v5(broker->client, &id, settings.status_topic.c_str(),
                       static_cast<int>(present.size()), present.data(), 1, true,
                       nullptr) == MOSQ_ERR_SUCCESS) {
        broker->in_flight.insert(id);
    }
    broker->present_again_us = settings.present_every_s > 0
                                   ? now_us + std::int64_t{settings.present_every_s} * 1000000
                                   : INT64_MAX;
}

void on_connect(mosquitto*, void* data, int rc, int, const mosquitto_property* properties) {
    Broker* broker = static_cast<Broker*>(data);
    if (rc != 0) {
        broker->reason = api.reason_string(rc);
        // Refused for good: a wrong password, or not allowed.
        if (rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED ||
            rc == MQTT_RC_BANNED || rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION ||
            rc == MQTT_RC_CLIENTID_NOT_VALID) {
            broker->state = BrokerState::refused;
        }
        debug_line(broker, "the broker refused the connection: " + broker->reason);
        return;
    }
    broker->state = BrokerState::connected;
    broker->backoff_us = first_backoff_us;
    broker->connected_once = true;
    // The library keeps to the broker's Receive Maximum, where it gives one.
    std::uint16_t receive_maximum = send_maximum;
    if (api.property_read_int16(properties, MQTT_PROP_RECEIVE_MAXIMUM, &receive_maximum, false) !=
            nullptr &&
        receive_maximum > 0) {
        broker->sent_at_most = receive_maximum;
    } else {
        broker->sent_at_most = send_maximum;
    }
    debug_line(broker, "connected to " + broker->settings.host + ":" +
                           std::to_string(broker->settings.port));
    for (const std::string& topic : broker->settings.subscriptions) {
        api.subscribe_v5(broker->client, nullptr, topic.c_str(), 1, 0, nullptr);
    }
    for (const std::string& topic : broker->settings.live_subscriptions) {
        api.subscribe_v5(broker->client, nullptr, topic.c_str(), 1, MQTT_SUB_OPT_SEND_RETAIN_NEVER,
                         nullptr);
    }
    publish_present(broker, clock_now_us());
}

void on_disconnect(mosquitto*, void* data, int rc, const mosquitto_property*) {
    Broker* broker = static_cast<Broker*>(data);
    // The broker took the connection and never answered it: the library gave up at the
    // keep-alive.
    if (broker->state == BrokerState::connecting && rc == MOSQ_ERR_KEEPALIVE) {
        broker->reason = "no answer from the broker";
        debug_line(broker, "connecting failed (" + broker->reason + "), reconnecting");
    } else if (broker->state == BrokerState::connecting && rc != 0 && !broker->settings.tls &&
               broker->left_why.empty()) {
        // An MQTT broker answers a connection, if only to refuse it; a TLS port closes on
        // plain MQTT without a word.
        broker->reason =
            "it closed the connection without answering; if that port is for TLS, use mqtts://";
        debug_line(broker, "connecting failed (" + broker->reason + "), reconnecting");
    }
    if (broker->state == BrokerState::connected && !broker->closing) {
        broker->lost = true;
        broker->reason = !broker->left_why.empty() ? broker->left_why
                         : rc == 0                 ? "disconnected"
                                                   : api.strerror(rc);
        debug_line(broker, "link lost (" + broker->reason + "), reconnecting");
    }
    if (broker->state != BrokerState::refused) broker->state = BrokerState::connecting;
    broker->left_why.clear();
    broker->more_wanted = false;
}

std::string where_of(const Broker* broker) {
    return broker->settings.host + ":" + std::to_string(broker->settings.port);
}

// What is wrong with the broker's certificate, in the user's terms: the name it was reached by,
// or the chain to a trusted CA.
std::string certificate_problem(const Broker* broker) {
    if (broker->name_mismatch) {
        return "its certificate does not carry the host name " + broker->settings.host +
               " (reach it by a name the certificate names)";
    }
    return "its certificate could not be verified against " + (broker->settings.cafile.empty()
                                                                   ? std::string("the system's CAs")
                                                                   : broker->settings.cafile);
}

bool has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The library says why a TLS handshake failed only in its log. A certificate that cannot be
// verified will not be verified by trying again. A handshake cut off, or answered by something
// that is not TLS, is most likely a port for plain MQTT.
void on_log(mosquitto*, void* data, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    Broker* broker = static_cast<Broker*>(data);
    broker->last_error.assign(text, std::min<std::size_t>(std::strlen(text), 200));
    // A few of its lines end with a line end of their own.
    while (!broker->last_error.empty() &&
           (broker->last_error.back() == '\n' || broker->last_error.back() == '\r')) {
        broker->last_error.pop_back();
    }
    debug_line(broker, broker->last_error);
    if (!broker->settings.tls) return;
    const std::string& line = broker->last_error;
    if (has(line, "host name verification failed")) broker->name_mismatch = true;
    if (has(line, "certificate verify failed")) {
        broker->state = BrokerState::refused;
        broker->refused_here = true;
        broker->reason = certificate_problem(broker);
    } else if (broker->state == BrokerState::connecting &&
               (has(line, "unexpected eof") || has(line, "wrong version number") ||
                has(line, "packet length too long") || has(line, "record layer failure"))) {
        broker->reason =
            "the TLS handshake was cut off; if that port is for plain MQTT, use mqtt://";
    }
}

// The reason a connection could not be made, in the user's terms where TLS is at fault.
std::string connect_error(const Broker* broker, int rc) {
    const std::string where = where_of(broker);
    if (rc == MOSQ_ERR_TLS) {
        if (has(broker->last_error, "certificate verify failed")) {
            return "Refused the broker " + where + ": " + certificate_problem(broker);
        }
        return "TLS with the broker " + where + " failed" +
               (broker->last_error.empty() ? "" : ": " + broker->last_error);
    }
    return "Can't reach the broker " + where + ": " +
           (rc == MOSQ_ERR_ERRNO ? mqtt_socket_error() : std::string(api.strerror(rc)));
}

void on_publish(mosquitto*, void* data, int mid, int reason_code, const mosquitto_property*) {
    Broker* broker = static_cast<Broker*>(data);
    broker->in_flight.erase(mid);
    // A reason of 128 or more is the broker's refusal, not an acknowledgement.
    if (reason_code < 128) {
        broker->acknowledged.insert(mid);
    } else {
        broker->refused[mid] = api.reason_string(reason_code);
    }
}

void on_message(mosquitto*, void* data, const mosquitto_message* message,
                const mosquitto_property*) {
    Broker* broker = static_cast<Broker*>(data);
    if (message->retain && message->topic != nullptr) {
        const auto& live = broker->settings.live_subscriptions;
        if (std::find(live.begin(), live.end(), message->topic) != live.end()) {
            // Left by someone long ago: not a code for now.
            ++broker->retained_dropped;
            debug_line(broker, "a retained message dropped, " +
                                   std::to_string(broker->retained_dropped) + " so far");
            return;
        }
    }
    if (broker->inbox.size() >= inbox_limit || message->topic == nullptr ||
        message->payloadlen < 0) {
        ++broker->dropped;
        return;
    }
    BrokerMessage kept;
    kept.topic = message->topic;
    // One byte past the longest payload we read: enough for the reader to refuse it as too long.
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(message->payloadlen), payload_max_bytes + 1);
    kept.payload.assign(static_cast<const char*>(message->payload), length);
    kept.arrived_us = clock_now_us();
    kept.held_us = kept.arrived_us - broker->empty_at_us;
    broker->inbox.push_back(std::move(kept));
}

// A connection lost or never made: try again once the back-off has passed.
void try_reconnect(Broker* broker, std::int64_t now_us) {
    if (broker->state != BrokerState::connecting || api.socket(broker->client) >= 0) return;
    if (now_us < broker->retry_at_us) return;
    const int rc = api.reconnect(broker->client);
    const std::int64_t wait_us = broker->backoff_us;
    broker->retry_at_us = now_us + wait_us;
    broker->backoff_us = std::min(broker->backoff_us * 2, max_backoff_us);
    // What trying again cannot mend (a name that no longer resolves, TLS that cannot start) ends
    // the link, as it would have at the start.
    if (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_EAI) {
        broker->state = BrokerState::refused;
        broker->reason = connect_error(broker, rc);
        debug_line(broker, "reconnecting failed for good (" + broker->reason + ")");
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        broker->reason = rc == MOSQ_ERR_ERRNO ? mqtt_socket_error() : api.strerror(rc);
        debug_line(broker, "reconnecting failed (" + broker->reason + "), next try in " +
                               std::to_string(wait_us / 1000) + " ms");
    }
}

// Leaves the connection before the library reads what the broker sent: it is reconnected as after
// any loss.
void leave_connection(Broker* broker, const char* why, int reason) {
    broker->left_why = std::string("the broker sent ") + why;
    debug_line(broker, broker->left_why + ", leaving the connection");
    api.disconnect_v5(broker->client, reason, nullptr);
}

// Lets the library read from its socket only what has been checked. Through TLS only the library
// can read the bytes: there the broker is one whose certificate was verified.
void read_checked(Broker* broker, int fd, bool closed) {
    broker->more_wanted = false;
    if (broker->settings.tls) {
        api.loop_read(broker->client, 1);
        return;
    }
    // The library reads as many packets at once as ours await an answer: all of them must be
    // here whole and checked, or it could read on into bytes that came after the check.
    // Only those it has sent can be answered; the rest wait in the library.
    const std::size_t wanted =
        std::max<std::size_t>(1, std::min(broker->in_flight.size(), broker->sent_at_most));
    broker->peeked.resize(std::min(wanted, max_packets_checked) * max_packet_bytes);
    const long got = mqtt_socket_peek(fd, broker->peeked.data(), broker->peeked.size());
    if (got == -1) return;
    if (got > 0) {
        const MqttCheck check =
            mqtt_check_packets(broker->peeked.data(), static_cast<std::size_t>(got),
                               max_packet_bytes, wanted, broker->in_flight);
        if (check.refused != nullptr) {
            leave_connection(broker, check.refused, check.reason);
            return;
        }
        // Once the broker has closed, nothing can come after the check. With more of ours
        // unanswered than are looked at, the library may read on past them.
        const bool full = static_cast<std::size_t>(got) == broker->peeked.size();
        // Ours counted unanswered include those the library has not sent yet (it keeps to the
        // broker's Receive Maximum): when no more comes for a while and what is here is whole,
        // no more answers are on their way, and what is here is all the library finds.
        const std::int64_t now_us = clock_now_us();
        if (got != broker->unchanged_bytes) {
            broker->unchanged_bytes = got;
            broker->unchanged_since_us = now_us;
        }
        const bool settled = static_cast<std::size_t>(got) == check.whole_bytes &&
                             now_us - broker->unchanged_since_us >= answers_settled_us;
        if (check.packets < wanted && !closed && !full && !settled) {
            broker->more_wanted = true;
            return;
        }
    }
    broker->unchanged_bytes = -1;
    api.loop_read(broker->client, 1);
}

}  // namespace

Broker* broker_open(const BrokerSettings& settings, std::string* error) {
    if (!load_mosquitto(error)) return nullptr;
    Broker* broker = new Broker;
    broker->settings = settings;
    broker->empty_at_us = clock_now_us();
    broker->continued_seen = stop_signals_box_continued();
    broker->client = api.create(settings.client_id.c_str(), true, broker);
    if (broker->client == nullptr) {
        *error = "the MQTT client could not be made";
        delete broker;
        return nullptr;
    }
    api.int_option(broker->client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // A tap is a small packet that must go at once, not wait for the last one's acknowledgement.
    api.int_option(broker->client, MOSQ_OPT_TCP_NODELAY, 1);
    api.int_option(broker->client, MOSQ_OPT_SEND_MAXIMUM, send_maximum);
    api.connect_v5_callback_set(broker->client, on_connect);
    api.disconnect_v5_callback_set(broker->client, on_disconnect);
    api.publish_v5_callback_set(broker->client, on_publish);
    api.message_v5_callback_set(broker->client, on_message);
    api.log_callback_set(broker->client, on_log);
    if (!settings.user.empty()) {
        api.username_pw_set(broker->client, settings.user.c_str(),
                            settings.password.empty() ? nullptr : settings.password.c_str());
    }
    int rc = MOSQ_ERR_SUCCESS;
    if (settings.tls) {
        if (settings.cafile.empty()) {
            // The system's CAs, and their folder too: without a CA file or folder the library
            // refuses to connect again after a loss.
            rc = api.int_option(broker->client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            if (rc == MOSQ_ERR_SUCCESS) {
                rc = api.tls_set(broker->client, nullptr, mqtt_ca_folder(), nullptr, nullptr,
                                 nullptr);
            }
        } else {
            rc = api.tls_set(broker->client, settings.cafile.c_str(), nullptr, nullptr, nullptr,
                             nullptr);
        }
        // The broker's certificate and its name are always checked.
        if (rc == MOSQ_ERR_SUCCESS) rc = api.tls_opts_set(broker->client, 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS) rc = api.tls_insecure_set(broker->client, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = settings.cafile.empty()
                         ? std::string("the TLS settings cannot be used: ")
                         : "the CA file " + settings.cafile + " cannot be used: ";
            *error += api.strerror(rc);
            broker_close(broker);
            return nullptr;
        }
    }
    if (!settings.status_topic.empty()) {
        const std::string& gone = settings.gone_payload;
        api.will_set_v5(broker->client, settings.status_topic.c_str(),
                        static_cast<int>(gone.size()), gone.data(), 1, true, nullptr);
    }
    // Kept by the library for every reconnection too.
    mosquitto_property* connect_properties = nullptr;
    api.property_add_int32(&connect_properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                           static_cast<std::uint32_t>(max_packet_bytes));
    rc = api.connect_bind_v5(broker->client, settings.host.c_str(), settings.port, keepalive_s,
                             nullptr, connect_properties);
    api.property_free_all(&connect_properties);
    // The socket's own errors (refused, unreachable, timed out) pass once the broker or the
    // network is up; a name that does not resolve or TLS that cannot start does not.
    if (rc == MOSQ_ERR_ERRNO && settings.wait_for_broker) {
        broker->reason = mqtt_socket_error();
        debug_line(broker, "connecting to " + settings.host + ":" + std::to_string(settings.port) +
                               " failed (" + broker->reason + "), next try in " +
                               std::to_string(broker->backoff_us / 1000) + " ms");
        broker->retry_at_us = clock_now_us() + broker->backoff_us;
        broker->backoff_us = std::min(broker->backoff_us * 2, max_backoff_us);
        return broker;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = connect_error(broker, rc);
        broker_close(broker);
        return nullptr;
    }
    debug_line(broker, "connecting to " + settings.host + ":" + std::to_string(settings.port) +
                           (settings.tls ? " with TLS" : ""));
    return broker;
}

BrokerState broker_state(const Broker* broker) {
    return broker->state;
}

std::string broker_reason(const Broker* broker) {
    return broker->reason;
}

std::string broker_refusal(const Broker* broker) {
    if (broker->refused_here)
        return "Refused the broker " + where_of(broker) + ": " + broker->reason;
    return "The broker refused the connection: " + broker->reason;
}

bool broker_take_lost(Broker* broker) {
    const bool lost = broker->lost;
    broker->lost = false;
    return lost;
}

int broker_publish(Broker* broker, const std::string& topic, const std::string& payload,
                   bool retain, int expiry_s) {
    mosquitto_property* properties = nullptr;
    if (expiry_s > 0) {
        api.property_add_int32(&properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL,
                               static_cast<std::uint32_t>(expiry_s));
    }
    int id = 0;
    const int rc =
        api.publish_v5(broker->client, &id, topic.c_str(), static_cast<int>(payload.size()),
                       payload.data(), 1, retain, properties);
    if (properties != nullptr) api.property_free_all(&properties);
    if (rc != MOSQ_ERR_SUCCESS) return 0;
    // The library's ids are 16 bits and come round again: an id is the new message's from now,
    // unanswered, whatever an older message of that id was told.
    broker->acknowledged.erase(id);
    broker->refused.erase(id);
    broker->in_flight.insert(id);
    return id;
}

bool broker_acknowledged(const Broker* broker, int id) {
    return broker->acknowledged.count(id) != 0;
}

bool broker_refused(const Broker* broker, int id, std::string* reason) {
    const auto found = broker->refused.find(id);
    if (found == broker->refused.end()) return false;
    *reason = found->second;
    return true;
}

void broker_wait(Broker* broker, std::int64_t deadline_us, const std::vector<std::intptr_t>& wake) {
    std::vector<std::intptr_t> handles = wake;
    const std::intptr_t stop = stop_signals_box_wake();
    if (stop != -1) handles.push_back(stop);
    std::int64_t now_us = clock_now_us();
    try_reconnect(broker, now_us);
    if (broker->state == BrokerState::connected && now_us >= broker->present_again_us) {
        publish_present(broker, now_us);
    }
    const int fd = api.socket(broker->client);
    std::int64_t wait_us = std::max<std::int64_t>(0, deadline_us - now_us);
    if (broker->state == BrokerState::connected) {
        wait_us = std::min(wait_us, std::max<std::int64_t>(0, broker->present_again_us - now_us));
    }
    // The next reconnection attempt and the answer to a connection need the loop now and then.
    // A connection that is up needs it only for the library's keep-alive: a ping a keep-alive
    // after the last packet out, which the broker awaits half as long again. A presence
    // published at least that often is such a packet, and wakes the loop itself.
    std::int64_t loop_every_us = 1000000;
    if (broker->state == BrokerState::connected) {
        const int present_s = broker->settings.present_every_s;
        loop_every_us = std::int64_t{keepalive_s} * 1000000;
        if (present_s <= 0 || present_s > keepalive_s) loop_every_us /= 2;
    }
    wait_us = std::min(wait_us, loop_every_us);
    if (fd < 0 && broker->state == BrokerState::connecting) {
        wait_us = std::min(wait_us, std::max<std::int64_t>(0, broker->retry_at_us - now_us));
    }
    const bool want_write = fd >= 0 && api.want_write(broker->client);
    MqttReady ready;
    if (fd >= 0 && broker->more_wanted) {
        // What waits is not yet whole: the socket stays readable, so it is looked at again soon
        // rather than waited on.
        mqtt_socket_wait(-1, false, std::min(wait_us, more_poll_us), handles);
        ready = mqtt_socket_wait(fd, want_write, 0, {});
    } else {
        ready = mqtt_socket_wait(fd, want_write, wait_us, handles);
    }
    if (stop != -1) stop_signals_box_woken();
    // Seen empty as the last wait ended and not stopped since: what woke this one came as it
    // woke, however long it waited.
    const unsigned continued = stop_signals_box_continued();
    if (ready.readable && broker->left_empty && continued == broker->continued_seen) {
        broker->empty_at_us = clock_now_us();
    }
    broker->continued_seen = continued;
    if (fd >= 0) {
        if (ready.readable) read_checked(broker, fd, ready.closed);
        if (ready.writable || api.want_write(broker->client)) api.loop_write(broker->client, 16);
        api.loop_misc(broker->client);
    }
    // The library may read only part of what waits; until the socket is seen empty again, what
    // is read later may have waited since then (all the while, when the process was stopped).
    // Looked at also when the wait did not see it readable: a continue after a stop ends it.
    broker->left_empty = fd < 0 || !mqtt_socket_unread(fd);
    if (broker->left_empty) broker->empty_at_us = clock_now_us();
}

std::vector<BrokerMessage> broker_take(Broker* broker, std::uint64_t* dropped) {
    std::vector<BrokerMessage> taken;
    taken.swap(broker->inbox);
    if (dropped != nullptr) *dropped = broker->dropped;
    return taken;
}

void broker_close(Broker* broker) {
    if (broker == nullptr) return;
    if (broker->client != nullptr) {
        if (broker->state == BrokerState::connected) {
            if (!broker->settings.status_topic.empty()) {
                const int id = broker_publish(broker, broker->settings.status_topic,
                                              broker->settings.gone_payload, true, 0);
                // The gone status has a second to reach the broker.
                const std::int64_t until = clock_now_us() + 1000000;
                while (id != 0 && !broker_acknowledged(broker, id) &&
                       broker->state == BrokerState::connected && clock_now_us() < until) {
                    broker_wait(broker, until);
                }
            }
            broker->closing = true;
            api.disconnect_v5(broker->client, 0, nullptr);
            // The disconnect goes out before the socket closes.
            api.loop_write(broker->client, 1);
        }
        api.destroy(broker->client);
    }
    delete broker;
    stop_signals_box_left();
}

namespace {

// Reads the fields of one packet; any read past its end fails the packet.
struct PacketReader {
    const unsigned char* at;
    const unsigned char* end;
    bool ok = true;

    std::size_t left() const { return ok ? static_cast<std::size_t>(end - at) : 0; }
    void skip(std::size_t count) {
        if (left() < count) {
            ok = false;
        } else {
            at += count;
        }
    }
    std::uint32_t uint16() {
        if (left() < 2) {
            ok = false;
            return 0;
        }
        const std::uint32_t value = (std::uint32_t{at[0]} << 8) | at[1];
        at += 2;
        return value;
    }
    // MQTT's variable byte integer: at most four bytes.
    std::uint32_t varint() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4 && left() > 0; ++i) {
            const unsigned char byte = *at++;
            value |= std::uint32_t{byte & 0x7fu} << (7 * i);
            if ((byte & 0x80) == 0) return value;
        }
        ok = false;
        return 0;
    }
};

// A packet's properties, each of a kind the library knows and within their length.
bool properties_fit(PacketReader* packet) {
    const std::uint32_t length = packet->varint();
    if (!packet->ok || length > packet->left()) return false;
    PacketReader properties{packet->at, packet->at + length};
    packet->at += length;
    while (properties.ok && properties.left() > 0) {
        switch (properties.varint()) {
            case MQTT_PROP_PAYLOAD_FORMAT_INDICATOR:
            case MQTT_PROP_REQUEST_PROBLEM_INFORMATION:
            case MQTT_PROP_REQUEST_RESPONSE_INFORMATION:
            case MQTT_PROP_MAXIMUM_QOS:
            case MQTT_PROP_RETAIN_AVAILABLE:
            case MQTT_PROP_WILDCARD_SUB_AVAILABLE:
            case MQTT_PROP_SUBSCRIPTION_ID_AVAILABLE:
            case MQTT_PROP_SHARED_SUB_AVAILABLE:
                properties.skip(1);
                break;
            case MQTT_PROP_SERVER_KEEP_ALIVE:
            case MQTT_PROP_RECEIVE_MAXIMUM:
            case MQTT_PROP_TOPIC_ALIAS_MAXIMUM:
            case MQTT_PROP_TOPIC_ALIAS:
                properties.skip(2);
                break;
            case MQTT_PROP_MESSAGE_EXPIRY_INTERVAL:
            case MQTT_PROP_SESSION_EXPIRY_INTERVAL:
            case MQTT_PROP_WILL_DELAY_INTERVAL:
            case MQTT_PROP_MAXIMUM_PACKET_SIZE:
                properties.skip(4);
                break;
            case MQTT_PROP_SUBSCRIPTION_IDENTIFIER:
                properties.varint();
                break;
            case MQTT_PROP_CONTENT_TYPE:
            case MQTT_PROP_RESPONSE_TOPIC:
            case MQTT_PROP_ASSIGNED_CLIENT_IDENTIFIER:
            case MQTT_PROP_AUTHENTICATION_METHOD:
            case MQTT_PROP_RESPONSE_INFORMATION:
            case MQTT_PROP_SERVER_REFERENCE:
            case MQTT_PROP_REASON_STRING:
            case MQTT_PROP_AUTHENTICATION_DATA:
            case MQTT_PROP_CORRELATION_DATA:
                properties.skip(properties.uint16());
                break;
            case MQTT_PROP_USER_PROPERTY:
                properties.skip(properties.uint16());
                properties.skip(properties.uint16());
                break;
            default:
                // The library ends the process on one it does not know.
                return false;
        }
    }
    return properties.ok;
}

// A whole packet from the broker: null when the library may read it, else why not. `awaited`:
// our messages not yet answered, less those this packet answers.
const char* packet_unfit(unsigned char first, PacketReader packet, std::set<int>* awaited) {
    const unsigned flags = first & 0x0fu;
    switch (first >> 4) {
        case 2:  // CONNACK
            if (flags != 0) return "a malformed packet";
            packet.skip(2);
            break;
        case 3: {  // PUBLISH
            const unsigned qos = (flags >> 1) & 3u;
            // We subscribe at QoS 1: the broker sends nothing above it.
            if (qos > 1) return "a message above QoS 1";
            packet.skip(packet.uint16());
            if (qos > 0) packet.skip(2);
            break;
        }
        case 4: {  // PUBACK
            const int id = static_cast<int>(packet.uint16());
            // The library keeps the properties of an answer to no message of its own.
            if (awaited->erase(id) == 0 && packet.left() > 1) {
                return "an answer to no message of ours";
            }
            if (packet.left() > 0) packet.skip(1);
            if (packet.ok && packet.left() == 0) return nullptr;
            break;
        }
        case 5:  // PUBREC, PUBREL, PUBCOMP: we never publish nor take QoS 2
        case 6:
        case 7:
            return "a packet of QoS 2";
        case 9:  // SUBACK, UNSUBACK
        case 11:
            packet.skip(2);
            break;
        case 13:  // PINGRESP
            return nullptr;
        case 14:  // DISCONNECT, AUTH
        case 15:
            if (packet.left() > 0) packet.skip(1);
            if (packet.ok && packet.left() == 0) return nullptr;
            break;
        default:
            return "a packet a client is never sent";
    }
    if (!packet.ok || !properties_fit(&packet)) return "a malformed packet";
    return nullptr;
}

}  // namespace

MqttCheck mqtt_check_packets(const unsigned char* bytes, std::size_t size, std::size_t max_packet,
                             std::size_t wanted, std::set<int> awaited) {
    MqttCheck check;
    std::size_t at = 0;
    while (check.packets < wanted && size - at >= 2) {
        // The fixed header: the packet's kind, then its remaining length.
        std::size_t remaining = 0;
        std::size_t header = 1;
        bool whole_header = false;
        for (int i = 0; i < 4 && at + header < size; ++i) {
            const unsigned char byte = bytes[at + header++];
            remaining |= std::size_t{byte & 0x7fu} << (7 * i);
            if ((byte & 0x80) == 0) {
                whole_header = true;
                break;
            }
        }
        if (!whole_header) {
            if (header == 5) {
                check.refused = "a malformed packet";
                check.reason = MQTT_RC_MALFORMED_PACKET;
            }
            return check;
        }
        // Refused unread, whatever it claims to hold.
        if (header + remaining > max_packet) {
            check.refused = "a packet over the size we accept";
            check.reason = MQTT_RC_PACKET_TOO_LARGE;
            return check;
        }
        if (size - at < header + remaining) return check;
        const unsigned char* body = bytes + at + header;
        const char* unfit = packet_unfit(bytes[at], PacketReader{body, body + remaining}, &awaited);
        if (unfit != nullptr) {
            check.refused = unfit;
            check.reason = MQTT_RC_MALFORMED_PACKET;
            return check;
        }
        ++check.packets;
        at += header + remaining;
        check.whole_bytes = at;
    }
    return check;
}
