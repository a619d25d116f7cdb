// The worker topic's payloads: what the signalman says as it steps back reads back as it was
// said, and anything from the network that breaks a rule is refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/handover.h"

namespace {

// The length is passed along with the pointer, so the payload's end comes from its size.
WorkerMessage read(const std::string& text) {
    return read_worker_payload(text.data(), text.size());
}

TEST(HandoverPayload, SteppedBackReadsBackAsSaid) {
    // The flag chooses the field: false entries are written under owe=, true ones under awaits=.
    // The true entry stands last here, which matches the order of the two fields in the text and
    // lets the loop below compare by index.
    const std::vector<SignalmanOwed> owed = {
        {"Cowley", "2", false}, {"Cowley", "2 1", false}, {"Crediton", "3 1 1", true}};
    const std::vector<WorkerStands> stands = {{"Cowley", BlockState::on_line},
                                              {"Crediton", BlockState::blocked}};
    const std::string text =
        format_worker_payload("Exeter", WorkerState::stepped_back, owed, stands);
    // The exact text is pinned as well as the round trip, because a writer and reader that shared
    // one mistake would still agree with each other. A code's groups are joined by hyphens, so "2
    // 1" travels as 2-1 and no space splits the field.
    EXPECT_EQ(text,
              "pealwire 1 worker from=Exeter state=stepped-back owe=Cowley:2,Cowley:2-1 "
              "awaits=Crediton:3-1-1 stands=Cowley:train-on-line,Crediton:line-blocked");
    const WorkerMessage m = read(text);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.from, "Exeter");
    EXPECT_EQ(m.state, WorkerState::stepped_back);
    // The count must stop the test when it is wrong, since the loop indexes m.owed by the size of
    // the list that was sent.
    ASSERT_EQ(m.owed.size(), 3u);
    for (size_t i = 0; i < owed.size(); ++i) {
        EXPECT_EQ(m.owed[i].line, owed[i].line);
        EXPECT_EQ(m.owed[i].code, owed[i].code);
        EXPECT_EQ(m.owed[i].awaiting, owed[i].awaiting);
    }
    ASSERT_EQ(m.stands.size(), 2u);
    EXPECT_EQ(m.stands[0].state, BlockState::on_line);
    // The lines open with the takeover, then give the codes in the order they were owed, with
    // hyphens turned back into spaces and the switch and meaning added.
    EXPECT_EQ(handover_taken_lines("Exeter", m),
              (std::vector<std::string>{"Exeter is taken over from the signalman",
                                        "owed to Cowley: 2 /TES Train entering section",
                                        "owed to Cowley: 2 1 /TOS Train out of section",
                                        "awaiting its repetition from Crediton: 3 1 1 /4 Class 4 "
                                        "- Block train"}));
    // The other two states are written without lists, and must read back without them.
    EXPECT_TRUE(read(format_worker_payload("Exeter", WorkerState::take)).ok);
    EXPECT_EQ(read(format_worker_payload("Exeter", WorkerState::given_back)).state,
              WorkerState::given_back);
}

TEST(HandoverPayload, RefusesWhatBreaksARule) {
    // The stepped-back rows cover a group of 0 and of 100, five groups in one code, an empty group
    // between hyphens, an empty item after a comma, a missing box name, an unknown block state,
    // one box standing twice and three boxes standing. The last row ends in a control character.
    const char* const bad[] = {
        "",
        "pealwire 1 worker",                                      // no sender, no state
        "pealwire 1 worker from=Exeter",                          // no state
        "pealwire 2 worker from=Exeter state=take",               // another version
        "pealwire 1 worker from=Ex/eter state=take",              // not a box name
        "pealwire 1 worker from=Exeter state=taken",              // an unknown state
        "pealwire 1 worker from=Exeter state=take state=take",    // a field twice
        "pealwire 1 worker from=Exeter state=take owe=Cowley:2",  // owed only as it steps back
        "pealwire 1 worker from=Exeter state=stepped-back owe=Cowley:0",
        "pealwire 1 worker from=Exeter state=stepped-back owe=Cowley:100",
        "pealwire 1 worker from=Exeter state=stepped-back owe=Cowley:1-1-1-1-1",
        "pealwire 1 worker from=Exeter state=stepped-back owe=Cowley:3--1",
        "pealwire 1 worker from=Exeter state=stepped-back owe=Cowley:2,",
        "pealwire 1 worker from=Exeter state=stepped-back owe=:2",
        "pealwire 1 worker from=Exeter state=stepped-back stands=Cowley:open",
        "pealwire 1 worker from=Exeter state=stepped-back stands=A:line-clear,A:line-clear",
        "pealwire 1 worker from=Exeter state=stepped-back stands=A:line-clear,B:line-clear,"
        "C:line-clear",
        "pealwire 1 worker from=Exeter state=take \x01",
    };
    for (const char* text : bad) EXPECT_FALSE(read(text).ok) << text;
    // More codes owed than a box could owe.
    std::string many = "pealwire 1 worker from=Exeter state=stepped-back owe=A:1";
    // With the item already there this makes 65. Each has the same well-formed shape, so the
    // number of them is what is left to refuse.
    for (int i = 0; i < 64; ++i) many += ",A:1";
    EXPECT_FALSE(read(many).ok);
}

}  // namespace
