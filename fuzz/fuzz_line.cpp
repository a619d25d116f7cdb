// The line file on any bytes: a file read or refused with a line-numbered reason, and a line
// that was read always whole (a running time between every two boxes, the trains by time).
// Then the signalman of its second box driven by the rest of the input after a zero byte: each
// step a byte for its line and what was heard, one for how long after the last (in tenths of a
// second); what it does always in time order, and never a code to a box that is not present.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "block/line_file.h"
#include "block/signalman.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const char* const heard_codes[] = {"1", "2", "2 1", "5 3", "3 1 1", "4", "", "1 2"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string text = input.substr(0, split);
    LineFile line;
    std::string error;
    if (!parse_line_text(text, "f", &line, &error)) {
        check(error.rfind("f", 0) == 0 && error.size() > 3);
        return 0;
    }
    check(line.boxes.size() >= 2 && line.run_ms.size() + 1 == line.boxes.size());
    for (size_t i = 1; i < line.trains.size(); ++i)
        check(line.trains[i - 1].at_ms <= line.trains[i].at_ms);
    Signalman sm;
    SignalmanTiming timing;
    check(signalman_start(line, line.boxes[1], timing, &sm));
    if (split == std::string::npos) return 0;
    const std::string steps = input.substr(split + 1);
    long long now = 0;
    long long last_at = 0;
    bool present[2] = {false, false};
    const auto run = [&](long long to) {
        for (const SignalmanAction& action : signalman_run(&sm, to)) {
            check(action.at_ms >= last_at && action.at_ms <= to);
            last_at = action.at_ms;
            const int side = action.line == sm.rear.far ? 0 : 1;
            check(action.line == sm.rear.far || action.line == sm.advance.far);
            check(present[side]);
        }
    };
    for (size_t i = 0; i + 1 < steps.size(); i += 2) {
        const auto what = static_cast<unsigned char>(steps[i]);
        now += static_cast<unsigned char>(steps[i + 1]) * 100LL;
        run(now);
        const std::string& far = (what & 1) ? sm.advance.far : sm.rear.far;
        if (far.empty()) continue;
        if (what & 0x80) {
            const FarPresence presence = (what & 0x40) ? FarPresence::present : FarPresence::gone;
            present[(what & 1) ? 1 : 0] = presence == FarPresence::present;
            signalman_presence(&sm, far, presence, now);
        } else {
            signalman_heard(&sm, far, heard_codes[(what >> 1) & 7], now);
        }
    }
    run(now + 10LL * 60 * 1000);
    return 0;
}
