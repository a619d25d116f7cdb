// The computer's box behind the line interface: codes in, read by their rhythm and handed to the
// exchange; the box's own codes out, at the expert's rhythm.
#include "learn/computer_box.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bells/code.h"
#include "bells/tempo.h"

namespace {

// A gap is heard for what it is when it stays this many times away from the middle between the
// code's own beat and pause (their geometric mean): a beat much longer than the others, or a
// pause hardly longer than a beat, leaves the listener unsure where a group ends.
constexpr double clear_margin = 1.15;

// Of sorted values.
double median(const std::vector<int>& sorted) {
    const size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

}  // namespace

bool code_readable(const TapDecoding& heard) {
    if (heard.groups.empty()) return false;
    std::vector<int> beats;
    std::vector<int> pauses;
    for (const TapGap& gap : heard.gaps) (gap.new_group ? pauses : beats).push_back(gap.ms);
    if (beats.empty() || pauses.empty()) return true;
    std::sort(beats.begin(), beats.end());
    std::sort(pauses.begin(), pauses.end());
    const double middle = std::sqrt(median(beats) * median(pauses));
    return beats.back() * clear_margin <= middle && pauses.front() >= middle * clear_margin;
}

TapFigures tap_figures(BoxSide side, const TapDecoding& heard) {
    TapFigures figures;
    figures.side = side;
    figures.code = code_text(heard.groups);
    figures.beat_ms = heard.beat_ms;
    figures.gaps = static_cast<int>(heard.gaps.size());
    long long sum = 0;
    for (const TapGap& gap : heard.gaps) {
        sum += std::abs(gap.deviation_ms);
        if (std::abs(gap.deviation_ms) > std::abs(figures.worst_off_ms)) {
            figures.worst_off_ms = gap.deviation_ms;
        }
    }
    if (!heard.gaps.empty()) {
        figures.mean_off_ms = static_cast<int>(sum / static_cast<long long>(heard.gaps.size()));
    }
    return figures;
}

ComputerBox::ComputerBox(Exchange* exchange, BoxSide side, std::function<long long()> now_us,
                         long long start_us)
    : exchange_(exchange),
      side_(side),
      now_us_(std::move(now_us)),
      start_us_(start_us),
      name_(side == BoxSide::rear ? "Box in rear" : "Box in advance") {}

const std::string& ComputerBox::far_box() const {
    return name_;
}

void ComputerBox::send_tap(const LineTap&) {}

void ComputerBox::send_code(const LineCode& code) {
    std::vector<TapPress> presses;
    for (std::int64_t offset : code.offsets_us) presses.push_back({offset, false});
    const TapDecoding heard = decode_taps(presses, known_beat_ms_);
    if (heard.beat_ms > 0) known_beat_ms_ = heard.beat_ms;
    const bool readable = code_readable(heard) && !code.groups.empty();
    if (!heard.groups.empty()) exchange_->grade.rhythm.push_back(tap_figures(side_, heard));
    exchange_user_code(exchange_, side_, heard.groups, readable, (now_us_() - start_us_) / 1000);
}

std::vector<LineMessage> ComputerBox::receive(std::int64_t now_us) {
    exchange_run(exchange_, (now_us - start_us_) / 1000);
    std::vector<LineMessage> messages;
    std::vector<BoxBell>& bells = exchange_->bells;
    for (auto it = bells.begin(); it != bells.end();) {
        if (it->side != side_) {
            ++it;
            continue;
        }
        LineMessage message;
        message.kind = LineMessage::Kind::code;
        message.arrived_us = start_us_ + it->at_ms * 1000;
        message.code.code_seq = ++code_seq_;
        message.code.groups = code_groups(it->code.c_str());
        message.code.offsets_us = code_offsets_us(message.code.groups, normal_tempo);
        messages.push_back(message);
        it = bells.erase(it);
    }
    return messages;
}

LinePresence ComputerBox::far_presence() const {
    return LinePresence::present;
}
