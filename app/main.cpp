// Program entry.
#include "app/driver.h"
#include "util/process.h"

int main(int argc, char** argv) {
    hold_closed_streams();
    end_process(pealwire_main(argc, argv));
}
