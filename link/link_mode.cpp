// The linked modes over the broker seam: the send of one code, and the headless box. Every
// payload is read through the one payload reader; only checked box names and our own code
// names reach standard output.
#include "link/link_mode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <random>

#include "bells/strike.h"
#include "link/payload.h"
#include "link/playout.h"
#include "util/clock.h"
#include "util/print.h"
#include "util/read_file.h"
#include "util/text.h"

namespace {

// How long a send waits for the broker to connect and then to acknowledge.
const std::int64_t send_limit_us = 5000000;
const char* const default_sender = "pealwire";
// Longer than any password a person types or a generator makes; past it, a wrong file.
const std::size_t password_max_bytes = 1024;

std::string groups_line(const std::vector<int>& groups) {
    std::string text;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) text += ' ';
        text += std::to_string(groups[i]);
    }
    return text;
}

// The codes already written to the log, so a copy of one is not written again.
struct Reported {
    std::deque<std::string> keys;
    bool first_time(const std::string& key) {
        for (const std::string& known : keys) {
            if (known == key) return false;
        }
        keys.push_back(key);
        if (keys.size() > 64) keys.pop_front();
        return true;
    }
};

bool code_tracked(const Playout& playout, const std::string& sender, std::uint32_t code_seq) {
    for (const PlayoutCode& code : playout.codes) {
        if (code.sender == sender && code.code_seq == code_seq) return true;
    }
    return false;
}

// The password on the first line of a password file's `start`: one that is missing or too long
// is the wrong file or a damaged one, and sending it would only be refused or cut.
bool password_first_line(const std::string& path, std::string start, std::string* password,
                         std::string* error) {
    const std::size_t end = start.find_first_of("\r\n");
    const bool empty_file = start.empty();
    if (end != std::string::npos) start.erase(end);
    if (start.size() > password_max_bytes) {
        *error = "The password file " + path + " has a first line over " +
                 std::to_string(password_max_bytes) + " bytes, too long for a password";
        return false;
    }
    if (start.empty()) {
        *error = "The password file " + path +
                 (empty_file ? " is empty" : " has an empty first line, where the password goes");
        return false;
    }
    *password = start;
    return true;
}

}  // namespace

int link_fail(const std::string& text) {
    std::fflush(stdout);
    print_err("Error: %s\n", text.c_str());
    return 2;
}

std::uint32_t link_new_run() {
    std::random_device random;
    return static_cast<std::uint32_t>(random() ^ static_cast<std::uint64_t>(clock_now_us()));
}

bool link_broker_settings(const LinkSettings& link, BrokerSettings* settings, std::string* error) {
    std::string address = link.broker;
    if (address.empty()) {
        const char* from_env = std::getenv("PEALWIRE_BROKER");
        address = from_env != nullptr && from_env[0] != '\0' ? from_env : "localhost:1883";
    }
    if (!parse_broker_address(address, settings, error)) return false;
    const char* cafile = std::getenv("PEALWIRE_BROKER_CAFILE");
    if (cafile != nullptr) settings->cafile = cafile;
    // Said here with the system's reason: the TLS library would only call its arguments wrong.
    if (settings->tls && !settings->cafile.empty()) {
        RegularFile ca;
        std::string why;
        const FileOpen opened = open_regular_file(settings->cafile.c_str(), &ca, &why);
        if (opened == FileOpen::opened) close_regular_file(&ca);
        if (opened == FileOpen::not_regular) {
            *error = "The CA file " + settings->cafile + " is not a regular file";
            return false;
        }
        if (opened != FileOpen::opened) {
            *error = "Can't read the CA file " + settings->cafile + " (" + why + ")";
            return false;
        }
    }
    const char* user = std::getenv("PEALWIRE_BROKER_USER");
    if (user != nullptr) settings->user = user;
    const char* password = std::getenv("PEALWIRE_BROKER_PASSWORD");
    const char* password_file = std::getenv("PEALWIRE_BROKER_PASSWORD_FILE");
    if (password_file != nullptr && password_file[0] != '\0') {
        std::string start;
        if (!broker_read_password_file(password_file, password_max_bytes + 1, &start, error) ||
            !password_first_line(password_file, start, &settings->password, error)) {
            return false;
        }
    } else if (password != nullptr) {
        settings->password = password;
    }
    if (!settings->password.empty() && settings->user.empty()) {
        *error = "A broker password needs a user name (PEALWIRE_BROKER_USER)";
        return false;
    }
    return true;
}

bool link_wait_connected(Broker* broker, std::int64_t until_us) {
    while (broker_state(broker) == BrokerState::connecting && clock_now_us() < until_us &&
           !broker_stop_requested()) {
        broker_wait(broker, until_us);
    }
    return broker_state(broker) == BrokerState::connected;
}

void link_print_summary(const PlayoutCounts& counts, std::uint64_t bad, std::uint64_t unread,
                        const std::vector<std::pair<std::string, std::uint64_t>>& reasons) {
    std::fflush(stdout);
    print_err(
        "DEBUG: link: strikes on time %llu, late %llu, duplicate %llu, out of order %llu, "
        "stale %llu, over the bounds %llu; bad messages %llu\n",
        static_cast<unsigned long long>(counts.on_time),
        static_cast<unsigned long long>(counts.late),
        static_cast<unsigned long long>(counts.duplicate),
        static_cast<unsigned long long>(counts.out_of_order),
        static_cast<unsigned long long>(counts.stale),
        static_cast<unsigned long long>(counts.overflow), static_cast<unsigned long long>(bad));
    for (const auto& reason : reasons) {
        print_err("DEBUG: link: bad messages dropped (%s): %llu\n", reason.first.c_str(),
                  static_cast<unsigned long long>(reason.second));
    }
    if (unread > 0) {
        print_err("DEBUG: link: messages dropped unread, over the inbox's bound: %llu\n",
                  static_cast<unsigned long long>(unread));
    }
}

std::string link_local_time() {
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    const std::tm* local = std::localtime(&now);
    if (local != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}

bool link_wanted(const LinkSettings& link) {
    return !link.to.empty() || !link.box.empty() || !link.error.empty();
}

void link_apply_switch(SwitchAction action, const char* value, LinkSettings* link) {
    const std::string text = value;
    auto bad = [&](const std::string& why) {
        if (link->error.empty()) link->error = why;
    };
    switch (action) {
        case SwitchAction::link_to:
            if (!link_name_ok(text)) {
                bad("/TO: needs a box name: 1 to 32 letters, digits, - and _");
            } else {
                link->to.push_back(text);
            }
            break;
        case SwitchAction::link_box:
            if (!link_name_ok(text)) {
                bad("/BOX: needs a box name: 1 to 32 letters, digits, - and _");
            } else {
                link->box = text;
            }
            break;
        case SwitchAction::link_layout:
            if (!link_name_ok(text)) {
                bad("/LAYOUT: needs a layout name: 1 to 32 letters, digits, - and _");
            } else {
                link->layout = text;
            }
            break;
        case SwitchAction::link_broker:
            link->broker = text;
            if (text.empty()) bad("/BROKER: needs a broker's address");
            break;
        case SwitchAction::link_playout: {
            char* end = nullptr;
            const long ms = std::strtol(value, &end, 10);
            if (text.empty() || *end != '\0' || ms < 0 || ms > 2000) {
                bad("/PLAYOUT: needs a delay of 0 to 2000 ms");
            } else {
                link->playout_ms = static_cast<int>(ms);
            }
            break;
        }
        default:
            break;
    }
}

bool parse_broker_address(const std::string& text, BrokerSettings* settings, std::string* error) {
    std::string rest = text;
    bool tls = false;
    if (rest.compare(0, 7, "mqtt://") == 0) {
        rest.erase(0, 7);
    } else if (rest.compare(0, 8, "mqtts://") == 0) {
        rest.erase(0, 8);
        tls = true;
    } else if (rest.find("://") != std::string::npos) {
        *error = "The broker's address must start mqtt:// or mqtts://";
        return false;
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string host = rest;
    std::string port_text;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            *error = "The broker's address has an unclosed [";
            return false;
        }
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') {
                *error = "The broker's address is not host[:port]";
                return false;
            }
            port_text = rest.substr(close + 2);
        }
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon != std::string::npos) {
            host = rest.substr(0, colon);
            port_text = rest.substr(colon + 1);
        }
    }
    const bool host_ok = !host.empty() && host.size() <= 253 &&
                         host.find_first_not_of(
                             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                             "0123456789.-_:") == std::string::npos &&
                         host[0] != '-';
    if (!host_ok) {
        *error = "The broker's host name is not a host name";
        return false;
    }
    int port = tls ? 8883 : 1883;
    if (!port_text.empty() || (rest.size() > host.size() && rest.back() == ':')) {
        char* end = nullptr;
        const long value = std::strtol(port_text.c_str(), &end, 10);
        if (port_text.empty() || port_text.size() > 5 || *end != '\0' || value < 1 ||
            value > 65535 || port_text[0] == '+' || port_text[0] == '-') {
            *error = "The broker's port is not a number from 1 to 65535";
            return false;
        }
        port = static_cast<int>(value);
    }
    settings->host = host;
    settings->port = port;
    settings->tls = tls;
    return true;
}

std::vector<int> link_code_groups(const char* code) {
    std::vector<int> groups;
    char** tokens = nullptr;
    const int count = split_tokens(code, &tokens, "- ,./");
    for (int i = 0; i < count && i < 4; ++i) {
        const std::int32_t strikes = token_to_int(tokens[i]);
        if (strikes > 0) groups.push_back(strikes);
    }
    free_string_array(tokens, count);
    return groups;
}

const SwitchInfo* code_switch_for(const std::vector<int>& groups) {
    const std::string text = groups_line(groups);
    for (int i = 0; i < code_switch_count; ++i) {
        if (text == code_switches[i].code) return &code_switches[i];
    }
    for (int i = 0; i < unlisted_code_switch_count; ++i) {
        if (text == unlisted_code_switches[i].code) return &unlisted_code_switches[i];
    }
    return nullptr;
}

bool link_code_to_send(const char* code, Tempo tempo, LineCode* line_code, std::string* error) {
    const std::vector<int> groups = link_code_groups(code);
    if (groups.empty()) {
        *error = "No code to send: /TO: sends a code, /BOX: alone is a box";
        return false;
    }
    for (int strikes : groups) {
        if (strikes > group_max_strikes) {
            *error = "A group of a code to send has 1 to 99 strikes";
            return false;
        }
    }
    *line_code = LineCode{1, groups, code_offsets_us(groups, tempo)};
    if (line_code->offsets_us.back() > code_max_offset_us) {
        *error = "A code to send lasts at most 60 s";
        return false;
    }
    return true;
}

int run_link_send(const LinkSettings& link, const char* code, Tempo tempo, bool debug) {
    if (!link.error.empty()) return link_fail(link.error);
    // Here without a box to send to, a code was given to /BOX: alone.
    if (link.to.empty()) return link_fail("A code to send needs /TO: and a box name");
    LineCode line_code;
    std::string error;
    if (!link_code_to_send(code, tempo, &line_code, &error)) return link_fail(error);
    BrokerSettings settings;
    if (!link_broker_settings(link, &settings, &error)) return link_fail(error);
    const std::string from = link.box.empty() ? default_sender : link.box;
    const std::uint32_t run = link_new_run();
    settings.client_id = "pealwire-" + from + "-" + std::to_string(run);
    settings.debug = debug;
    Broker* broker = broker_open(settings, &error);
    if (broker == nullptr) return link_fail(error);
    const std::int64_t until = clock_now_us() + send_limit_us;
    if (!link_wait_connected(broker, until)) {
        const std::string why = broker_state(broker) == BrokerState::refused
                                    ? "The broker refused the connection: " + broker_reason(broker)
                                    : "The broker " + settings.host + ":" +
                                          std::to_string(settings.port) + " did not answer";
        broker_close(broker);
        return link_fail(why);
    }
    const std::string payload = format_code_payload(from, run, line_code);
    std::vector<int> ids;
    for (const std::string& box : link.to) {
        const int id =
            broker_publish(broker, box_bell_topic(link.layout, box), payload, false, code_expiry_s);
        if (id == 0) {
            broker_close(broker);
            return link_fail("The code could not be sent to " + box);
        }
        ids.push_back(id);
    }
    auto all_acknowledged = [&]() {
        for (int id : ids) {
            if (!broker_acknowledged(broker, id)) return false;
        }
        return true;
    };
    auto refusal = [&]() {
        std::string why;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (broker_refused(broker, ids[i], &why)) {
                return "The broker refused the code to " + link.to[i] + ": " + why;
            }
        }
        return std::string();
    };
    while (!all_acknowledged() && refusal().empty() && clock_now_us() < until &&
           broker_state(broker) == BrokerState::connected) {
        broker_wait(broker, until);
    }
    const std::string refused = refusal();
    if (!refused.empty()) {
        broker_close(broker);
        return link_fail(refused);
    }
    const bool delivered = all_acknowledged();
    broker_close(broker);
    if (!delivered) return link_fail("The broker did not acknowledge the code");
    return 0;
}

bool link_box_settings(const LinkSettings& link, bool debug, BrokerSettings* settings,
                       std::uint32_t* run, std::string* error) {
    if (!link.error.empty()) {
        *error = link.error;
        return false;
    }
    if (!link_broker_settings(link, settings, error)) return false;
    const std::uint32_t this_run = link_new_run();
    if (run != nullptr) *run = this_run;
    settings->client_id = "pealwire-" + link.box + "-" + std::to_string(this_run);
    settings->debug = debug;
    settings->status_topic = box_status_topic(link.layout, link.box);
    settings->present_payload = format_presence_payload(link.box, LinePresence::present);
    settings->gone_payload = format_presence_payload(link.box, LinePresence::gone);
    settings->live_subscriptions.push_back(box_bell_topic(link.layout, link.box));
    settings->wait_for_broker = true;
    return true;
}

int run_link_box(const LinkSettings& link, Sink& sink, const char* wav_path, bool debug) {
    BrokerSettings settings;
    std::string error;
    if (!link_box_settings(link, debug, &settings, nullptr, &error)) return link_fail(error);
    broker_catch_stop_signals();
    // The device open and settling, and the sound read, before the box says it is there.
    sink.set_debug(debug);
    sink.prepare(wav_path);
    Broker* broker = broker_open(settings, &error);
    if (broker == nullptr) return link_fail(error);
    // A broker not up yet (the box started first, at boot) or one that took the connection and
    // said nothing: said once, with the reason, and tried again until it answers.
    bool waiting = false;
    const auto say_waiting = [&] {
        if (waiting || broker_state(broker) != BrokerState::connecting) return;
        waiting = true;
        const std::string why = broker_reason(broker);
        std::fflush(stdout);
        print_err("waiting for the broker at %s:%d (%s)\n", settings.host.c_str(), settings.port,
                  why.empty() ? "no answer from the broker" : why.c_str());
    };
    if (!broker_reason(broker).empty()) say_waiting();
    link_wait_connected(broker, clock_now_us() + send_limit_us);
    if (broker_state(broker) == BrokerState::refused) {
        const std::string why = "The broker refused the connection: " + broker_reason(broker);
        broker_close(broker);
        return link_fail(why);
    }
    if (!broker_stop_requested()) say_waiting();
    PlayoutLimits limits;
    limits.delay_us = static_cast<std::int64_t>(link.playout_ms) * 1000;
    Playout playout;
    playout_init(&playout, limits);
    Reported reported;
    std::uint64_t bad = 0;
    std::uint64_t unread = 0;
    std::uint32_t typed_seq = 0;
    bool lost = false;  // said, and not yet said to be back
    while (!broker_stop_requested() && broker_state(broker) != BrokerState::refused) {
        const std::int64_t next = playout_wake_us(playout);
        broker_wait(broker, next == INT64_MAX ? clock_now_us() + 1000000 : next);
        if (broker_take_lost(broker)) {
            std::fflush(stdout);
            print_err("link lost, reconnecting\n");
            lost = true;
        }
        if ((waiting || lost) && broker_state(broker) == BrokerState::connected) {
            std::fflush(stdout);
            if (waiting) {
                print_err("connected to the broker at %s:%d\n", settings.host.c_str(),
                          settings.port);
            } else {
                print_err("link restored\n");
            }
            waiting = lost = false;
        }
        for (const BrokerMessage& message : broker_take(broker, &unread)) {
            const Payload p = parse_payload(message.payload.data(), message.payload.size());
            if (p.kind == Payload::Kind::bad) {
                ++bad;
                if (debug) {
                    std::fflush(stdout);
                    print_err("DEBUG: link: a bad message dropped (%s), %llu so far\n", p.error,
                              static_cast<unsigned long long>(bad));
                }
                continue;
            }
            if (p.kind != Payload::Kind::presence &&
                playout_held_too_long(&playout, message.held_us)) {
                continue;
            }
            const std::string sender = p.typed ? "" : p.from + "#" + std::to_string(p.run);
            if (p.kind == Payload::Kind::tap) {
                playout_add_strike(&playout, sender, p.tap.code_seq, p.tap.index, p.tap.offset_us,
                                   message.arrived_us);
            } else if (p.kind == Payload::Kind::code) {
                const std::uint32_t seq = p.typed ? ++typed_seq : p.code.code_seq;
                playout_add_code(&playout, sender, seq, p.code.offsets_us, message.arrived_us);
                const std::string key = sender + "/" + std::to_string(seq);
                if (code_tracked(playout, sender, seq) && reported.first_time(key)) {
                    // A code tapped live that its sender could not read has no groups.
                    std::string heard =
                        p.code.groups.empty()
                            ? std::to_string(p.code.offsets_us.size()) + " strikes, unread"
                            : groups_line(p.code.groups);
                    const SwitchInfo* row = code_switch_for(p.code.groups);
                    if (row != nullptr)
                        heard += std::string(" ") + row->name + " " + row->description;
                    print_out("%s from %s: %s\n", link_local_time().c_str(),
                              p.typed ? "(a message)" : p.from.c_str(), heard.c_str());
                    std::fflush(stdout);
                }
            }
        }
        for (const PlayoutStrike& strike : playout_take_to_ring(&playout, clock_now_us())) {
            sink.strike(StrikeRequest{wav_path, strike.due_us, strike.nominal_us});
        }
    }
    if (debug) link_print_summary(playout.counts, bad, unread);
    const bool refused = broker_state(broker) == BrokerState::refused;
    const std::string why = broker_reason(broker);
    broker_close(broker);
    sink.finish();
    if (refused) return link_fail("The broker refused the connection: " + why);
    return 0;
}
