// The linked modes over the broker seam: the send of one code, and the headless box. Every
// payload is read through the one payload reader; only checked box names and our own code
// names reach standard output.
#include "link/link_mode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "bells/code.h"
#include "bells/code_table.h"
#include "bells/strike.h"
#include "link/box_pipeline.h"
#include "link/password_file.h"
#include "link/payload.h"
#include "link/playout.h"
#include "link/presence.h"
#include "util/clock.h"
#include "util/print.h"
#include "util/read_file.h"
#include "util/stop_signals.h"
#include "util/text.h"

namespace {

// How long a send waits for the broker to connect and then to acknowledge.
const std::int64_t send_limit_us = 5000000;
// The sender's name in a code sent without /BOX:.
const char* const default_sender = "pealwire";
// Longer than any password a person types or a generator makes; past it, a wrong file.
const std::size_t password_max_bytes = 1024;

// The password on the first line of a password file's `start`: one that is missing or too long
// is the wrong file or a damaged one, and sending it would only be refused or cut.
bool password_first_line(const std::string& path, std::string start, std::string* password,
                         std::string* error) {
    // Either line-end character closes the password, so files with CR LF endings work too. Without
    // one, the whole of start is the password.
    const std::size_t end = start.find_first_of("\r\n");
    // Noted before the cut below, so that an empty file and a file starting with a blank line get
    // different messages.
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

// Returns the exit code, so that a caller can report and leave in one statement. Standard output
// is flushed first to keep the order right where both streams go to one log.
int link_fail(const std::string& text) {
    std::fflush(stdout);
    print_err("Error: %s\n", text.c_str());
    return 2;
}

std::uint32_t link_new_run() {
    std::random_device random;
    // The clock is mixed in so that runs still differ where random_device gives the same numbers
    // each time.
    return static_cast<std::uint32_t>(random() ^ static_cast<std::uint64_t>(clock_now_us()));
}

// A switch goes before the environment, and the environment before the default. On failure
// *settings may be partly filled, so callers drop it and report *error.
bool link_broker_settings(const LinkSettings& link, BrokerSettings* settings, std::string* error) {
    std::string address = link.broker;
    if (address.empty()) {
        const char* from_env = std::getenv("PEALWIRE_BROKER");
        // A variable set but empty counts as not set.
        address = from_env != nullptr && from_env[0] != '\0' ? from_env : "localhost:1883";
    }
    if (!parse_broker_address(address, settings, error)) return false;
    const char* cafile = std::getenv("PEALWIRE_BROKER_CAFILE");
    if (cafile != nullptr) settings->cafile = cafile;
    // Said here with the system's reason: the TLS library would only call its arguments wrong.
    if (settings->tls && !settings->cafile.empty()) {
        // Opened and closed again at once, just to learn whether it can be read; the path is what
        // the settings carry.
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
    // The password file wins over PEALWIRE_BROKER_PASSWORD when both are set, and a file that
    // fails ends the attempt without falling back to the variable.
    if (password_file != nullptr && password_file[0] != '\0') {
        std::string start;
        // Asks for one byte over the limit, so that a line that is too long shows as such: 1025
        // bytes without a line end fail the check, 1024 pass.
        if (!read_password_file(password_file, password_max_bytes + 1, &start, error) ||
            !password_first_line(password_file, start, &settings->password, error)) {
            return false;
        }
    } else if (password != nullptr) {
        settings->password = password;
    }
    // Caught before any connection is tried. An empty password counts as none and needs no user.
    if (!settings->password.empty() && settings->user.empty()) {
        *error = "A broker password needs a user name (PEALWIRE_BROKER_USER)";
        return false;
    }
    return true;
}

std::vector<LinkEvent> link_watch_poll(LinkWatch* watch, Broker* broker) {
    // The loss is asked for beside the state, because a link that dropped and came back between
    // two polls reads as connected both times.
    const bool lost = broker_take_lost(broker);
    return link_watch_step(watch, broker_state(broker), lost);
}

// Ends on an answer, on the deadline or on a stop signal. The state is read again at the end, so
// false covers a refusal, a timeout and a stop alike, and the caller has to tell them apart. With
// until_us already past it does not wait and just reports the state.
bool link_wait_connected(Broker* broker, std::int64_t until_us) {
    while (broker_state(broker) == BrokerState::connecting && clock_now_us() < until_us &&
           !stop_signals_box_stopped()) {
        broker_wait(broker, until_us);
    }
    return broker_state(broker) == BrokerState::connected;
}

void link_print_summary(const PlayoutCounts& counts, std::uint64_t bad, std::uint64_t unread,
                        const std::vector<std::pair<std::string, std::uint64_t>>& reasons) {
    // Flushed so that lines already written to standard output come before these where both
    // streams share a log.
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
    // When localtime fails the text stays empty, and the log line goes out without a time.
    // localtime hands back a buffer shared by the whole process, so this relies on no other thread
    // calling it meanwhile.
    if (local != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}

bool link_wanted(const LinkSettings& link) {
    // An error counts too: a bad /BOX: leaves box empty, and without this test the linked mode
    // would not be chosen and the error would go unsaid.
    return !link.to.empty() || !link.box.empty() || !link.error.empty();
}

// Nothing is printed here. The trouble is stored in link->error, and run_link_send and
// link_box_settings report it before they do anything else. value must not be null.
void link_apply_switch(SwitchAction action, const char* value, LinkSettings* link) {
    const std::string text = value;
    auto bad = [&](const std::string& why) {
        // The first error is kept; later ones are dropped.
        if (link->error.empty()) link->error = why;
    };
    switch (action) {
        case SwitchAction::link_to:
            if (!link_name_ok(text)) {
                bad("/TO: needs a box name: 1 to 32 letters, digits, - and _");
            } else {
                // Each /TO: adds a box, and a name given twice is sent the code twice. /BOX:,
                // /LAYOUT: and the others below replace the earlier value.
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
            // An empty address has to be refused here, since link_broker_settings takes an empty
            // one as not given and would turn to the environment. Any other text is checked there.
            if (text.empty()) bad("/BROKER: needs a broker's address");
            break;
        case SwitchAction::link_playout: {
            char* end = nullptr;
            const long ms = std::strtol(value, &end, 10);
            // strtol stops at the first character it cannot use, so "100ms" leaves *end at 'm'.
            // Empty text leaves *end at the terminator and needs its own test. A number too big
            // for long comes back clamped and fails the 2000 limit.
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
        // "[::1]:1884" gives host "::1" and port text "1884"; "[::1]" alone leaves the port text
        // empty, for the default port.
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') {
                *error = "The broker's address is not host[:port]";
                return false;
            }
            port_text = rest.substr(close + 2);
        }
    } else {
        // Splits at the last colon, so an IPv6 address has to be written in brackets to keep its
        // own colons.
        const std::size_t colon = rest.rfind(':');
        if (colon != std::string::npos) {
            host = rest.substr(0, colon);
            port_text = rest.substr(colon + 1);
        }
    }
    // Colons are allowed because a bracketed IPv6 address arrives here with its brackets off.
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
    // The second test catches a colon with no number after it: "localhost:" has an empty port text
    // but must be refused, not given the default port.
    if (!port_text.empty() || (rest.size() > host.size() && rest.back() == ':')) {
        char* end = nullptr;
        const long value = std::strtol(port_text.c_str(), &end, 10);
        // strtol accepts a sign, so "+1883" has to be turned away by its first character. The
        // length test refuses a padded number such as "001883".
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

// Makes one code of the text, with sequence number 1 each time; the run number sent beside it is
// what tells two sends apart.
bool link_code_to_send(const char* code, Tempo tempo, LineCode* line_code, std::string* error) {
    const std::vector<int> groups = code_groups(code);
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
    // Offsets never decrease, so the last one is the length of the code. *line_code is filled by
    // now even when this fails, so callers go by the return value.
    if (line_code->offsets_us.back() > code_max_offset_us) {
        *error = "A code to send lasts at most 60 s";
        return false;
    }
    return true;
}

// Code, address and password are all checked before the broker is opened, so a mistake in them
// fails at once. Returns 0 when the broker has acknowledged the code for every box in link.to,
// otherwise link_fail's 2.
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
    // An MQTT broker drops a client when another connects under the same id. The run number keeps
    // two sends under one name from cutting each other off.
    settings.client_id = "pealwire-" + from + "-" + std::to_string(run);
    settings.debug = debug;
    Broker* broker = broker_open(settings, &error);
    if (broker == nullptr) return link_fail(error);
    // One deadline covers both waits: if connecting takes 3 of the 5 seconds, 2 are left for the
    // acknowledgements.
    const std::int64_t until = clock_now_us() + send_limit_us;
    if (!link_wait_connected(broker, until)) {
        // The reason and the refusal are copied out before broker_close, since the broker cannot
        // be asked afterwards.
        const std::string reason = broker_reason(broker);
        const std::string why = broker_state(broker) == BrokerState::refused
                                    ? broker_refusal(broker)
                                    : "The broker " + settings.host + ":" +
                                          std::to_string(settings.port) + " did not answer" +
                                          (reason.empty() ? "" : " (" + reason + ")");
        broker_close(broker);
        return link_fail(why);
    }
    const std::string payload = format_code_payload(from, run, line_code);
    std::vector<int> ids;
    for (const std::string& box : link.to) {
        const int id =
            broker_publish(broker, box_bell_topic(link.layout, box), payload, false, code_expiry_s);
        // An id of 0 means the publish failed. Boxes earlier in the list may have been sent the
        // code already, so the error names the one that was not.
        if (id == 0) {
            broker_close(broker);
            return link_fail("The code could not be sent to " + box);
        }
        // ids stays in step with link.to, index for index; refusal() below relies on it to name
        // the box.
        ids.push_back(id);
    }
    auto all_acknowledged = [&]() {
        for (int id : ids) {
            if (!broker_acknowledged(broker, id)) return false;
        }
        return true;
    };
    // An empty string means that no box's code was refused.
    auto refusal = [&]() {
        std::string why;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (broker_refused(broker, ids[i], &why)) {
                return "The broker refused the code to " + link.to[i] + ": " + why;
            }
        }
        return std::string();
    };
    // Asked once before the loop, as an answer may already be in, and again after each wait. A
    // refusal ends the wait at once, without running to the deadline.
    std::string refused = refusal();
    while (refused.empty() && !all_acknowledged() && clock_now_us() < until &&
           broker_state(broker) == BrokerState::connected) {
        broker_wait(broker, until);
        refused = refusal();
    }
    if (!refused.empty()) {
        broker_close(broker);
        return link_fail(refused);
    }
    // Decided by the acknowledgements and not by what ended the loop, so a last one arriving as
    // the deadline passes or the link drops still counts. It has to be read before the close.
    const bool delivered = all_acknowledged();
    broker_close(broker);
    if (!delivered) return link_fail("The broker did not acknowledge the code");
    return 0;
}

// Fills in what a box needs on top of link_broker_settings. The bell topic is added to the list,
// so a caller may add subscriptions of its own. run may be null when the caller has no use for the
// number.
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
    // The present payload carries the same interval that sets how often it is said, so the two
    // must change together.
    settings->present_payload =
        format_presence_payload(link.box, LinePresence::present, presence_every_s);
    settings->present_every_s = presence_every_s;
    settings->gone_payload = format_presence_payload(link.box, LinePresence::gone);
    settings->live_subscriptions.push_back(box_bell_topic(link.layout, link.box));
    // A box may start before its broker, and so waits for it; run_link_send does not ask for this
    // and gives up at its deadline.
    settings->wait_for_broker = true;
    return true;
}

// Each turn of the loop waits, reports changes of the link, takes in messages and then hands the
// strikes now due to the sink. A stop signal ends it with 0, a refusal by the broker with
// link_fail's 2.
int run_link_box(const LinkSettings& link, Sink& sink, const char* wav_path, bool debug) {
    BrokerSettings settings;
    std::string error;
    if (!link_box_settings(link, debug, &settings, nullptr, &error)) return link_fail(error);
    // The device open and settling, and the sound read, before the box says it is there.
    sink.set_debug(debug);
    sink.prepare(wav_path);
    Broker* broker = broker_open(settings, &error);
    if (broker == nullptr) return link_fail(error);
    // Taken for the rest of the process, so only by a box that has a broker to leave.
    stop_signals_box_begin();
    // A broker not up yet (the box started first, at boot) or one that took the connection and
    // said nothing: said once, with the reason, and tried again until it answers.
    LinkWatch watch;
    watch.where = settings.host + ":" + std::to_string(settings.port);
    // Called once before and once after the wait; link_watch_waiting decides whether there is
    // anything to say.
    const auto say_waiting = [&] {
        LinkEvent event;
        if (!link_watch_waiting(&watch, broker_state(broker), broker_reason(broker), &event))
            return;
        std::fflush(stdout);
        print_err("%s\n", event.text.c_str());
    };
    if (!broker_reason(broker).empty()) say_waiting();
    // The result is left unused on purpose: a timeout is no failure for a box, which goes on into
    // its loop and keeps waiting. A refusal, tested next, is what ends it.
    link_wait_connected(broker, clock_now_us() + send_limit_us);
    if (broker_state(broker) == BrokerState::refused) {
        const std::string why = broker_refusal(broker);
        broker_close(broker);
        return link_fail(why);
    }
    // Not said when a stop signal cut the wait short, as the box is leaving anyway.
    if (!stop_signals_box_stopped()) say_waiting();
    BoxPipeline pipeline;
    // The empty list gives the pipeline no lines, and the playout delay goes from milliseconds to
    // microseconds: 200 becomes 200000.
    box_pipeline_init(&pipeline, link.box, link.layout, {},
                      static_cast<std::int64_t>(link.playout_ms) * 1000);
    std::uint64_t unread = 0;
    while (!stop_signals_box_stopped() && broker_state(broker) != BrokerState::refused) {
        const std::int64_t next = box_pipeline_wake_us(pipeline);
        // INT64_MAX means that nothing is due. The wait is then capped at a second, so the loop
        // comes round to its other checks even on a quiet link.
        broker_wait(broker, next == INT64_MAX ? clock_now_us() + 1000000 : next);
        for (const LinkEvent& event : link_watch_poll(&watch, broker)) {
            std::fflush(stdout);
            print_err("%s\n", event.text.c_str());
        }
        for (const BrokerMessage& message : broker_take(broker, &unread)) {
            BoxEvent event;
            // False means there is nothing to report for this message. Strikes are not rung from
            // here: they wait in the pipeline until their time and are collected below.
            if (!box_pipeline_take(&pipeline, message, &event)) continue;
            if (event.kind == BoxEvent::Kind::code) {
                print_out("%s from %s: %s\n", link_local_time().c_str(), event.from.c_str(),
                          event.heard.c_str());
                // Standard output is buffered when it goes to a file or a pipe; without the flush
                // a code could show in the log long after it rang.
                std::fflush(stdout);
            } else if (event.kind == BoxEvent::Kind::dropped && event.bad && debug) {
                std::fflush(stdout);
                print_err("DEBUG: link: a bad message dropped (%s), %llu so far\n", event.why,
                          static_cast<unsigned long long>(event.bad_so_far));
            }
        }
        // Collected on each turn, whether or not a message came, because a strike falls due some
        // time after the message that brought it.
        for (const PlayoutStrike& strike : box_pipeline_strikes(&pipeline, clock_now_us())) {
            sink.strike(StrikeRequest{wav_path, strike.due_us, strike.nominal_us});
        }
        // It hears no one's presence but keeps to the pipeline's clock all the same.
        box_pipeline_lapsed(&pipeline, clock_now_us());
    }
    if (debug) link_print_summary(pipeline.playout.counts, pipeline.bad, unread);
    // State and reason are read before the close and reported after the sink has finished, so the
    // error is the last thing said.
    const bool refused = broker_state(broker) == BrokerState::refused;
    const std::string why = broker_refusal(broker);
    broker_close(broker);
    sink.finish();
    if (refused) return link_fail(why);
    return 0;
}
