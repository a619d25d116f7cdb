// The computer's box as one kind of line: the box in rear or in advance of a shift
// (learn/block_exchange.h), read and answered through the same interface as a box at the far
// end of a broker line. It hears each code the user taps as a signalman would, by its rhythm.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "learn/block_exchange.h"
#include "learn/tap_decoder.h"
#include "link/line.h"

// Whether a box can read a code tapped so: every gap clearly a beat or clearly a pause between
// groups (a signalman who cannot tell them apart does not answer). Gaps all alike are one group:
// readable, though perhaps not the code meant.
bool code_readable(const TapDecoding& heard);

// A code's gaps summed up against the rhythm they were set against.
TapFigures tap_figures(BoxSide side, const TapDecoding& heard);

// One of the two boxes of `exchange`, on `side`, with `now_us` the steady clock its codes are
// timed on (the shift's time 0 at `start_us`). Codes sent to it are read from their taps'
// offsets, graded and answered through the exchange; live taps are not needed and are ignored.
class ComputerBox : public Line {
  public:
    ComputerBox(Exchange* exchange, BoxSide side, std::function<long long()> now_us,
                long long start_us);
    const std::string& far_box() const override;
    void send_tap(const LineTap& tap) override;
    void send_code(const LineCode& code) override;
    std::vector<LineMessage> receive(std::int64_t now_us) override;
    LinePresence far_presence() const override;

  private:
    Exchange* exchange_;
    BoxSide side_;
    std::function<long long()> now_us_;
    long long start_us_;
    std::string name_;
    std::uint32_t code_seq_ = 0;
    int known_beat_ms_ = 0;
};
