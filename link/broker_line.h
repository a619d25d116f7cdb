// A line to one far box through the broker: this box's lines share one connection, and the
// messages that arrive on it are offered to each line, which keeps those from its far box.
// Portable: over the broker seam and the payload reader.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "link/broker.h"
#include "link/line.h"

class BrokerLine : public Line {
  public:
    // A line from box `own_box` to `far_box` of `layout`; `run` numbers this box's run, so the
    // far box can tell its codes from those of an earlier run.
    BrokerLine(Broker* broker, std::string layout, std::string own_box, std::string far_box,
               std::uint32_t run);

    const std::string& far_box() const override;
    void send_tap(const LineTap& tap) override;
    void send_code(const LineCode& code) override;
    std::vector<LineMessage> receive(std::int64_t now_us) override;
    LinePresence far_presence() const override;

    // Takes `message` when it is from the far box (to this box, or its presence); false for
    // anything else, which another line may take. A bad payload from it is counted and dropped.
    bool offer(const BrokerMessage& message);

    // Bad payloads dropped, and messages dropped over the bound of those waiting.
    std::uint64_t bad_count() const { return bad_; }
    std::uint64_t dropped_count() const { return dropped_; }

  private:
    // The far box's code numbers are the line's own: a new run of it starts them above the
    // last, so no code of a new run is taken for a copy of an old one.
    std::uint32_t line_seq(std::uint32_t run, std::uint32_t seq);

    Broker* broker_;
    std::string layout_, own_box_, far_box_;
    std::uint32_t run_;
    std::string bell_topic_, far_status_topic_;
    LinePresence presence_ = LinePresence::unknown;
    std::deque<LineMessage> waiting_;
    std::uint64_t bad_ = 0, dropped_ = 0;
    // The far box's latest runs, each with the number added to its code numbers.
    std::deque<std::pair<std::uint32_t, std::uint32_t>> runs_;
    std::uint32_t next_base_ = 0;  // above every line number handed out
};
