// Deadline chains over the clock seam.
#include <climits>

#include "util/clock.h"

static long long last_due_us = LLONG_MIN;

void pacer_start(Pacer* pacer) {
    pacer->deadline_us = clock_now_us();
}

void pacer_sleep_ms(Pacer* pacer, int ms) {
    if (ms > 0) pacer->deadline_us += static_cast<long long>(ms) * 1000;
    clock_sleep_until_us(pacer->deadline_us);
    last_due_us = pacer->deadline_us;
}

long long pacer_last_due_us() {
    return last_due_us;
}

void sleep_ms(int ms) {
    Pacer pacer;
    pacer_start(&pacer);
    pacer_sleep_ms(&pacer, ms);
}
