// Program entry.
#include "app/driver.h"

int main(int argc, char** argv) {
    return pealwire_main(argc, argv);
}
