// A broker line: payloads written through the one payload writer.
#include "link/broker_line.h"

#include <utility>

#include "link/payload.h"

// The broker is shared and not owned: nothing here closes it, so it must outlive the line.
BrokerLine::BrokerLine(Broker* broker, std::string layout, std::string own_box, std::string far_box,
                       std::uint32_t run)
    : broker_(broker),
      layout_(std::move(layout)),
      own_box_(std::move(own_box)),
      far_box_(std::move(far_box)),
      run_(run) {}

const std::string& BrokerLine::far_box() const {
    return far_box_;
}

// Not retained, or the broker would hand an old tap to a box subscribing later; the expiry bounds
// how long one waits undelivered.
void BrokerLine::send_tap(const LineTap& tap) {
    broker_publish(broker_, box_bell_topic(layout_, far_box_),
                   format_tap_payload(own_box_, run_, tap), false, code_expiry_s);
}

void BrokerLine::send_code(const LineCode& code) {
    broker_publish(broker_, box_bell_topic(layout_, far_box_),
                   format_code_payload(own_box_, run_, code, own_box_), false, code_expiry_s);
}

// Must not call broker_take: that would empty the shared connection of the other lines' messages
// too.
std::vector<LineMessage> BrokerLine::receive(std::int64_t) {
    return {};
}

LinePresence BrokerLine::far_presence() const {
    return LinePresence::unknown;
}
