// The key prompt: a one-line prompt answered only by a key pressed after it appeared.
#include "console/console.h"

namespace {
constexpr int poll_ms = 50;
}

int prompt_key(const char* text) {
    // Keys typed before the prompt was shown never answer it.
    discard_keys();

    if (text && text[0]) {
        if (console_ready()) {
            console_printf("%s", text);
        } else {
            stdout_printf("%s", text);
        }
    }

    int waiting;
    while ((waiting = wait_for_key(poll_ms)) == 0) {
    }

    // The line ends as soon as a key is known, so the cursor stands below the prompt on return.
    if (console_ready()) {
        console_printf("\r\n");
    } else {
        stdout_printf("\n");
    }
    return waiting < 0 ? -1 : read_key();
}
