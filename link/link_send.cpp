// The send of one code: every payload through the one payload writer, the code's offsets from
// the one code model at the tempo handed in.
#include "link/link_send.h"

#include <cstdint>
#include <string>
#include <vector>

#include "bells/code.h"
#include "link/payload.h"
#include "util/clock.h"

namespace {

const char* const default_sender = "pealwire";

}  // namespace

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
    const std::int64_t until = clock_now_us() + link_connect_limit_us;
    if (!link_wait_connected(broker, until)) {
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
    const bool delivered = all_acknowledged();
    broker_close(broker);
    if (!delivered) return link_fail("The broker did not acknowledge the code");
    return 0;
}
