// The broker seam where no MQTT client library was found to build with: every link switch fails
// with a clear reason, and the program still rings on its own.
#include "link/broker.h"

struct Broker {};

Broker* broker_open(const BrokerSettings&, std::string* error) {
    *error = "linked boxes are not available: this program was built without an MQTT client";
    return nullptr;
}

BrokerState broker_state(const Broker*) {
    return BrokerState::refused;
}

std::string broker_reason(const Broker*) {
    return "";
}

std::string broker_refusal(const Broker*) {
    return "";
}

bool broker_take_lost(Broker*) {
    return false;
}

int broker_publish(Broker*, const std::string&, const std::string&, bool, int) {
    return 0;
}

bool broker_acknowledged(const Broker*, int) {
    return false;
}

bool broker_refused(const Broker*, int, std::string*) {
    return false;
}

void broker_wait(Broker*, std::int64_t, const std::vector<std::intptr_t>&) {}

std::vector<BrokerMessage> broker_take(Broker*, std::uint64_t* dropped) {
    if (dropped != nullptr) *dropped = 0;
    return {};
}

void broker_close(Broker* broker) {
    delete broker;
}
