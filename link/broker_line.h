// A line to one far box through the broker: this box's lines share one connection, and what
// arrives on it goes to the box's pipeline (link/box_pipeline.h), which hears every line at
// once. Portable: over the broker seam and the payload writer.
#pragma once

#include <cstdint>
#include <string>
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
    // Nothing, and unknown: the box's pipeline takes what arrives and keeps who is present.
    std::vector<LineMessage> receive(std::int64_t now_us) override;
    LinePresence far_presence() const override;

  private:
    Broker* broker_;
    std::string layout_, own_box_, far_box_;
    std::uint32_t run_;
};
