// Waiting and discarding on a keyboard that can only be polled: test, sleep, test again.
#include "console/console.h"
#include "util/clock.h"

int wait_for_key(int timeout_ms) {
    int waiting = key_waiting();
    if (waiting != 0) return waiting;
    sleep_ms(timeout_ms);
    return key_waiting();
}

void discard_keys() {
    while (key_waiting() > 0) read_key();
}
