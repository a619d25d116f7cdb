// Program entry.
#include "app/driver.h"
#include "util/process.h"

int main(int argc, char** argv) {
    hold_closed_streams();
    // Through the one way out, which every other end of the run takes too.
    end_process(pealwire_main(argc, argv));
}
