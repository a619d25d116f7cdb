// Deadline chains over the clock seam.
#include "util/clock.h"

namespace {
bool virtual_on = false;
long long virtual_now_us = 0;
}  // namespace

void virtual_time_start() {
    virtual_on = true;
    virtual_now_us = 0;
}

void virtual_time_stop() {
    virtual_on = false;
}

long long pace_now_us() {
    return virtual_on ? virtual_now_us : clock_now_us();
}

void pacer_start(Pacer* pacer) {
    pacer->deadline_us = pace_now_us();
    pacer->nominal_us = pacer->deadline_us;
}

// Each deadline builds on the last one, not on the wake-up, so small delays don't add up: 10 ms
// twice from 0 ends at 20000 even if the first woke at 10300.
void pacer_sleep_ms(Pacer* pacer, int ms) {
    if (ms > 0) {
        pacer->deadline_us += static_cast<long long>(ms) * 1000;
        pacer->nominal_us += static_cast<long long>(ms) * 1000;
    }
    if (!virtual_on) {
        clock_sleep_until_us(pacer->deadline_us);
    } else if (pacer->deadline_us > virtual_now_us) {
        // Virtual time jumps to the deadline without waiting, and never back.
        virtual_now_us = pacer->deadline_us;
    }
    const long long now_us = pace_now_us();
    // A chain this late restarts from now instead of rushing to catch up; nominal_us keeps the
    // unshifted sum.
    if (now_us - pacer->deadline_us >= pacer_rebase_us) pacer->deadline_us = now_us;
}

void sleep_ms(int ms) {
    Pacer pacer;
    pacer_start(&pacer);
    pacer_sleep_ms(&pacer, ms);
}
