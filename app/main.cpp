// Program entry.
#include "app/driver.h"
#include "console/console.h"
#include "util/print.h"
#include "util/process.h"

namespace {

// An error on a console made for this program alone stays until a key is pressed.
void wait_for_close_key() {
    prompt_key("Press any key to close");
}

}  // namespace

int main(int argc, char** argv) {
    set_end_process_wait(wait_for_close_key);
    hold_closed_streams();
    keep_error_output();
    // Through the one way out, which every other end of the run takes too.
    end_process(pealwire_main(argc, argv));
}
