// A box handed between the computer's signalman and a person: a box of a line that a person
// opens (/BOX: with /LINE:) asks the program working it to step back, and gives it back as it
// leaves. One topic per box, never retained, QoS 1:
//   pealwire 1 worker from=Exeter state=take
//   pealwire 1 worker from=Exeter state=stepped-back owe=Cowley:2 awaits=Crediton:3-1-1
//       stands=Cowley:train-on-line,Crediton:line-blocked
//   pealwire 1 worker from=Exeter state=given-back
// The signalman, stepped back, keeps its state from what it hears, the person's codes sent as
// the box and the person's commutator, so giving back needs no state from the person; a person's
// box killed gives the box back by its last will, the box's status gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "block/signalman.h"
#include "link/box_pipeline.h"
#include "link/broker.h"

// Where box `box` of `layout` is asked for and given back.
std::string box_worker_topic(const std::string& layout, const std::string& box);

enum class WorkerState { take, stepped_back, given_back };

// A commutator of the box as the signalman left it: the line's far box, and its state.
struct WorkerStands {
    std::string line;
    BlockState state = BlockState::blocked;
};

// A worker payload of box `from`; the owed codes and the commutators only with stepped_back.
std::string format_worker_payload(const std::string& from, WorkerState state,
                                  const std::vector<SignalmanOwed>& owed = {},
                                  const std::vector<WorkerStands>& stands = {});

struct WorkerMessage {
    bool ok = false;
    std::string from;
    WorkerState state = WorkerState::take;
    std::vector<SignalmanOwed> owed;
    std::vector<WorkerStands> stands;
    const char* error = "";  // for a bad one, why (a fixed text of ours)
};
// Reads `size` bytes at `data` from the network: bounded and checked, refused whole.
WorkerMessage read_worker_payload(const char* data, std::size_t size);

// What the person's box says as it takes the box over, a line each: that it did, then what the
// box owes: "owed to Cowley: 2 Train entering section", "awaiting its repetition from Crediton:
// 3 1 1 ...".
std::vector<std::string> handover_taken_lines(const std::string& box, const WorkerMessage& word);
// The person's box takes the commutators as the signalman left them, without a turn of its own.
void handover_stand(BoxPipeline* pipeline, const WorkerMessage& word);

// The person's box, connected (its settings subscribed the worker topic, live): asks the
// program working `box` to step back and waits up to `limit_us` for its word. True when it
// stepped back, with its word (what the box owes, its commutators); the other messages that
// came meanwhile in `other`.
bool handover_take(Broker* broker, const std::string& layout, const std::string& box,
                   std::int64_t limit_us, WorkerMessage* word, std::vector<BrokerMessage>* other);
// The person's box leaving: the box given back to the program.
void handover_give_back(Broker* broker, const std::string& layout, const std::string& box);

// How long a person's box waits for the signalman to step back: a loop's turn of a box on the
// broker, with room for a loaded machine.
constexpr std::int64_t handover_wait_us = 2000000;
