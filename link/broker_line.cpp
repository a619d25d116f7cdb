// A broker line: payloads written and read through the one payload reader, bounded on the way in.
#include "link/broker_line.h"

#include <algorithm>

#include "link/payload.h"

namespace {

// Messages kept until the box takes them.
const std::size_t waiting_limit = 1024;

}  // namespace

BrokerLine::BrokerLine(Broker* broker, std::string layout, std::string own_box, std::string far_box,
                       std::uint32_t run)
    : broker_(broker),
      layout_(std::move(layout)),
      own_box_(std::move(own_box)),
      far_box_(std::move(far_box)),
      run_(run),
      bell_topic_(box_bell_topic(layout_, own_box_)),
      far_status_topic_(box_status_topic(layout_, far_box_)) {}

const std::string& BrokerLine::far_box() const {
    return far_box_;
}

void BrokerLine::send_tap(const LineTap& tap) {
    broker_publish(broker_, box_bell_topic(layout_, far_box_),
                   format_tap_payload(own_box_, run_, tap), false, code_expiry_s);
}

void BrokerLine::send_code(const LineCode& code) {
    broker_publish(broker_, box_bell_topic(layout_, far_box_),
                   format_code_payload(own_box_, run_, code), false, code_expiry_s);
}

std::vector<LineMessage> BrokerLine::receive(std::int64_t now_us) {
    std::vector<LineMessage> taken;
    while (!waiting_.empty() && waiting_.front().arrived_us <= now_us) {
        taken.push_back(waiting_.front());
        waiting_.pop_front();
    }
    return taken;
}

LinePresence BrokerLine::far_presence() const {
    return presence_;
}

std::uint32_t BrokerLine::line_seq(std::uint32_t run, std::uint32_t seq) {
    auto known = std::find_if(runs_.begin(), runs_.end(),
                              [run](const auto& entry) { return entry.first == run; });
    if (known == runs_.end()) {
        // A new run of the far box: its numbers start above all handed out so far. A few runs
        // are remembered, so a late copy from the one before still finds its numbers.
        runs_.emplace_back(run, next_base_);
        if (runs_.size() > 8) runs_.pop_front();
        known = runs_.end() - 1;
    }
    const std::uint32_t line = known->second + seq;
    if (line >= next_base_) next_base_ = line + 1;
    return line;
}

bool BrokerLine::offer(const BrokerMessage& message) {
    const bool status = message.topic == far_status_topic_;
    if (!status && message.topic != bell_topic_) return false;
    const Payload p = parse_payload(message.payload.data(), message.payload.size());
    if (p.kind == Payload::Kind::bad) {
        // Only on the far box's own topic is a bad payload known to be the far box's.
        if (!status) return false;
        ++bad_;
        return true;
    }
    if (p.typed || p.from != far_box_) return false;
    if (status != (p.kind == Payload::Kind::presence)) {
        ++bad_;
        return true;
    }
    LineMessage line;
    line.arrived_us = message.arrived_us;
    if (p.kind == Payload::Kind::presence) {
        presence_ = p.presence;
        line.kind = LineMessage::Kind::presence;
        line.presence = p.presence;
    } else if (p.kind == Payload::Kind::tap) {
        line.kind = LineMessage::Kind::tap;
        line.tap = p.tap;
        line.tap.code_seq = line_seq(p.run, p.tap.code_seq);
    } else {
        line.kind = LineMessage::Kind::code;
        line.code = p.code;
        line.code.code_seq = line_seq(p.run, p.code.code_seq);
    }
    if (waiting_.size() >= waiting_limit) {
        ++dropped_;
        return true;
    }
    waiting_.push_back(line);
    return true;
}
