// The link switches, the broker's settings and what the linked modes share.
#include "link/link_settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "link/instrument_payload.h"
#include "link/password_file.h"
#include "link/payload.h"
#include "link/presence.h"
#include "util/clock.h"
#include "util/print.h"
#include "util/read_file.h"
#include "util/stop_signals.h"
#include "util/text.h"

namespace {

// Longer than any password a person types or a generator makes; past it, a wrong file.
const std::size_t password_max_bytes = 1024;

// The password on the first line of a password file's `start`: one that is missing or too long
// is the wrong file or a damaged one, and sending it would only be refused or cut.
bool password_first_line(const std::string& path, std::string start, std::string* password,
                         std::string* error) {
    // Stops at either character, so a file with Windows line ends does not leave a carriage return
    // on the password: "abc\r\n" gives "abc".
    const std::size_t end = start.find_first_of("\r\n");
    // Noted before the cut below, after which an empty file and an empty first line would look the
    // same.
    const bool empty_file = start.empty();
    if (end != std::string::npos) start.erase(end);
    // The caller reads up to 1025 bytes, one over the limit, so an overlong line shows as 1025
    // here. A long file with a short first line passes, since only the first line is measured.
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

// Flushes standard output first, so lines already printed there come before the error when both
// streams go to one place. The fixed 2 lets callers write return link_fail(...).
int link_fail(const std::string& text) {
    std::fflush(stdout);
    print_err("Error: %s\n", text.c_str());
    return 2;
}

std::uint32_t link_new_run() {
    std::random_device random;
    // The clock is mixed in because the standard lets random_device be a fixed sequence on some
    // platforms. The cast keeps the low 32 bits, the part of the clock that changes fastest.
    return static_cast<std::uint32_t>(random() ^ static_cast<std::uint64_t>(clock_now_us()));
}

// Works in the order address, CA file, user, password and stops at the first problem, so on false
// the settings may be partly filled and must not be used.
bool link_broker_settings(const LinkSettings& link, BrokerSettings* settings, std::string* error) {
    std::string address = link.broker;
    if (address.empty()) {
        const char* from_env = std::getenv("PEALWIRE_BROKER");
        // A variable that is set but empty counts as not given.
        address = from_env != nullptr && from_env[0] != '\0' ? from_env : "localhost:1883";
    }
    if (!parse_broker_address(address, settings, error)) return false;
    const char* cafile = std::getenv("PEALWIRE_BROKER_CAFILE");
    if (cafile != nullptr) settings->cafile = cafile;
    // Said here with the system's reason: the TLS library would only call its arguments wrong.
    if (settings->tls && !settings->cafile.empty()) {
        // Opened only to learn whether it can be, then closed at once; it is the path that stays
        // in the settings. Without TLS the file is not looked at, even when the variable names
        // one.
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
    // The file takes precedence over PEALWIRE_BROKER_PASSWORD. When it can't be used the run stops
    // with its error and does not fall back to the variable.
    if (password_file != nullptr && password_file[0] != '\0') {
        std::string start;
        // One byte more than the limit is asked for, so a line that is too long can be told from
        // one of exactly 1024 bytes.
        if (!read_password_file(password_file, password_max_bytes + 1, &start, error) ||
            !password_first_line(password_file, start, &settings->password, error)) {
            return false;
        }
    } else if (password != nullptr) {
        settings->password = password;
    }
    // Checked last, when both values are settled. A user name without a password passes.
    if (!settings->password.empty() && settings->user.empty()) {
        *error = "A broker password needs a user name (PEALWIRE_BROKER_USER)";
        return false;
    }
    return true;
}

std::vector<LinkEvent> link_watch_poll(LinkWatch* watch, Broker* broker) {
    // The loss is passed on beside the state because a link that dropped and came back between two
    // polls would look connected by its state alone.
    const bool lost = broker_take_lost(broker);
    return link_watch_step(watch, broker_state(broker), lost);
}

// False covers a refusal, the deadline and a stop signal alike; a caller that needs to know which
// asks broker_state, as run_link_send does. The final state decides, so a connection made just at
// the deadline still counts.
bool link_wait_connected(Broker* broker, std::int64_t until_us) {
    while (broker_state(broker) == BrokerState::connecting && clock_now_us() < until_us &&
           !stop_signals_box_stopped()) {
        broker_wait(broker, until_us);
    }
    return broker_state(broker) == BrokerState::connected;
}

// Picks the most particular sound: the line's own, then the one for its bell number, then
// ring_path. The pointer returned may point into sounds, so it holds only while sounds is left
// unchanged.
const char* line_sound(const LineSounds& sounds, const BoxStrike& strike, const char* ring_path) {
    // Searched from the back so that the last /BELL: given for a name wins.
    for (auto own = sounds.own.rbegin(); own != sounds.own.rend(); ++own) {
        if (own->first == strike.line) return own->second.c_str();
    }
    // Bells count from 1, so bell 3 reads bells[2]. A negative number turns into a huge one in the
    // cast and fails the range test, as 0 does, and both fall through to ring_path.
    const std::size_t bell = static_cast<std::size_t>(strike.bell);
    if (bell >= 1 && bell <= sounds.bells.size() && !sounds.bells[bell - 1].empty()) {
        return sounds.bells[bell - 1].c_str();
    }
    return ring_path;
}

std::vector<std::string> line_sounds_all(const LineSounds& sounds, const char* ring_path) {
    // ring_path is always first and must not be null, since a string is built from it.
    std::vector<std::string> all{ring_path};
    const auto add = [&](const std::string& path) {
        // Each path is listed once, however many bells or lines share it, and empty entries, which
        // stand for bells without a sound, are left out. An own sound that a later /BELL:
        // overrides is still listed.
        if (!path.empty() && std::find(all.begin(), all.end(), path) == all.end()) {
            all.push_back(path);
        }
    };
    for (const std::string& path : sounds.bells) add(path);
    for (const auto& own : sounds.own) add(own.second);
    return all;
}

bool link_wanted(const LinkSettings& link) {
    // A bad value counts as a link switch too, so the run enters a linked mode and reports the
    // error there. /BROKER:, /LAYOUT:, /BELL: and /PLAYOUT: with good values do not make a run
    // linked by themselves.
    return !link.to.empty() || !link.box.empty() || !link.line_file.empty() || link.signalman ||
           !link.error.empty();
}

// Never prints or stops: a bad value is noted in link->error and the remaining switches are still
// read. The value must not be null.
void link_apply_switch(SwitchAction action, const char* value, LinkSettings* link) {
    const std::string text = value;
    auto bad = [&](const std::string& why) {
        // Only the first complaint is kept, so the user sees the earliest mistake.
        if (link->error.empty()) link->error = why;
    };
    switch (action) {
        case SwitchAction::link_to:
            if (!link_name_ok(text)) {
                bad("/TO: needs a box name: 1 to 32 letters, digits, - and _");
            } else {
                // Repeating /TO: adds a box, while repeating /BOX: or /LAYOUT: replaces the
                // earlier name.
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
        case SwitchAction::link_bell: {
            // Splits at the first equals sign, so a path may contain more of them.
            // Cowley=cowley.wav splits at 6 into Cowley and cowley.wav; "Cowley=" is refused
            // because 6 + 1 is its whole length.
            const std::size_t equals = text.find('=');
            const std::string box = text.substr(0, equals);
            if (equals == std::string::npos || !link_name_ok(box) || equals + 1 == text.size()) {
                bad("/BELL: needs a box name, = and a sound file, as in /BELL:Cowley=cowley.wav");
            } else {
                link->sounds.own.emplace_back(box, text.substr(equals + 1));
            }
            break;
        }
        case SwitchAction::link_line:
            link->line_file = text;
            if (text.empty()) bad("/LINE: needs a line file");
            break;
        case SwitchAction::link_signalman:
            link->signalman = true;
            break;
        case SwitchAction::link_playout: {
            char* end = nullptr;
            const long ms = std::strtol(value, &end, 10);
            // The end pointer catches trailing text such as 150ms. An empty value needs its own
            // test, as strtol would give 0 with nothing left over. A number too big for long comes
            // back as the largest long and fails the upper limit.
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
    // One closing slash is allowed, as in a pasted URL; anything further stays in the text and
    // fails the checks below.
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string host = rest;
    std::string port_text;
    // Brackets mark an IPv6 address, whose own colons would otherwise be mistaken for the port's.
    // [::1]:1884 gives host ::1 and port 1884; [::1] alone keeps the default port.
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
    // A DNS name has at most 253 characters in text form. The colon is among the allowed
    // characters for the sake of IPv6 addresses.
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
    // The second half catches a colon with nothing after it, as in "host:", which is refused
    // instead of quietly getting the default port.
    if (!port_text.empty() || (rest.size() > host.size() && rest.back() == ':')) {
        char* end = nullptr;
        const long value = std::strtol(port_text.c_str(), &end, 10);
        // The sign is tested separately because strtol accepts one, so +1883 would otherwise pass.
        // Five digits are enough for 65535.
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

// Expects /BOX: to have been given, since the name goes into the client id and topics unchecked. A
// switch error noted earlier is reported before the environment is read.
bool link_box_settings(const LinkSettings& link, bool debug, BrokerSettings* settings,
                       std::uint32_t* run, std::string* error) {
    if (!link.error.empty()) {
        *error = link.error;
        return false;
    }
    if (!link_broker_settings(link, settings, error)) return false;
    const std::uint32_t this_run = link_new_run();
    // The same number goes to the caller and into the client id, so what the box sends later can
    // carry the run it connected under.
    if (run != nullptr) *run = this_run;
    settings->client_id = "pealwire-" + link.box + "-" + std::to_string(this_run);
    settings->debug = debug;
    settings->status_topic = box_status_topic(link.layout, link.box);
    // The interval stated in the payload and the one set below come from the same constant, so the
    // box keeps to what it announces.
    settings->present_payload =
        format_presence_payload(link.box, LinePresence::present, presence_every_s);
    settings->present_every_s = presence_every_s;
    // Prepared now because MQTT takes a last will only as part of connecting; it cannot be added
    // once the box is gone.
    settings->gone_payload = format_presence_payload(link.box, LinePresence::gone);
    // Only the box's own bell topic is followed here, so codes for other boxes on the layout do
    // not reach it by this subscription.
    settings->live_subscriptions.push_back(box_bell_topic(link.layout, link.box));
    if (!link.to.empty()) {
        // The far boxes' commutators for this box's lines, as they stand; turns of its own
        // asked for from outside, only as they come.
        settings->subscriptions.push_back(box_instrument_topic(link.layout, "+", link.box));
        settings->live_subscriptions.push_back(
            box_instrument_set_topic(link.layout, link.box, "+"));
    }
    settings->wait_for_broker = true;
    return true;
}
