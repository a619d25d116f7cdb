// A broker line's reading of what arrives on the shared connection: only its far box's
// messages, presence from its status topic, code numbers kept apart across the far box's runs.
#include "link/broker_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const bell = "pealwire/club/box/Exeter/bell";
const char* const status = "pealwire/club/box/Crediton/status";

TEST(LinkLine, TakesOnlyItsFarBoxsMessages) {
    const struct {
        const char* topic;
        const char* payload;
        bool taken;
        std::uint64_t bad;
    } cases[] = {
        {bell, "pealwire 1 tap from=Crediton run=1 seq=0 index=0 at=0", true, 0},
        {bell, "pealwire 1 code from=Crediton run=1 seq=0 at=0,260000", true, 0},
        {bell, "pealwire 1 tap from=Cowley run=1 seq=0 index=0 at=0", false, 0},
        {bell, "3 1 1", false, 0},
        {bell, "rubbish", false, 0},
        {"pealwire/club/box/Cowley/bell", "pealwire 1 tap from=Crediton run=1 seq=0 index=0 at=0",
         false, 0},
        {"pealwire/other/box/Exeter/bell", "pealwire 1 tap from=Crediton run=1 seq=0 index=0 at=0",
         false, 0},
        {status, "pealwire 1 presence from=Crediton state=present", true, 0},
        {status, "rubbish", true, 1},
        {status, "pealwire 1 code from=Crediton run=1 seq=0 at=0", true, 1},
        {bell, "pealwire 1 presence from=Crediton state=gone", true, 1},
        {status, "pealwire 1 presence from=Cowley state=gone", false, 0},
    };
    for (const auto& c : cases) {
        BrokerLine line(nullptr, "club", "Exeter", "Crediton", 7);
        EXPECT_EQ(line.offer(BrokerMessage{c.topic, c.payload, 1000}), c.taken) << c.payload;
        EXPECT_EQ(line.bad_count(), c.bad) << c.payload;
        const bool queued = c.taken && c.bad == 0;
        EXPECT_EQ(line.receive(1000).size(), queued ? 1u : 0u) << c.payload;
    }
}

TEST(LinkLine, PresenceAndArrivalTimes) {
    BrokerLine line(nullptr, "club", "Exeter", "Crediton", 7);
    EXPECT_EQ(line.far_box(), "Crediton");
    EXPECT_EQ(line.far_presence(), LinePresence::unknown);
    line.offer(BrokerMessage{status, "pealwire 1 presence from=Crediton state=present", 10});
    EXPECT_EQ(line.far_presence(), LinePresence::present);
    line.offer(
        BrokerMessage{bell, "pealwire 1 tap from=Crediton run=1 seq=4 index=1 at=260000", 20});
    line.offer(BrokerMessage{status, "pealwire 1 presence from=Crediton state=gone", 30});
    EXPECT_EQ(line.far_presence(), LinePresence::gone);
    // Handed out once each, up to the time asked for.
    const std::vector<LineMessage> first = line.receive(20);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].kind, LineMessage::Kind::presence);
    EXPECT_EQ(first[1].kind, LineMessage::Kind::tap);
    EXPECT_EQ(first[1].arrived_us, 20);
    EXPECT_EQ(first[1].tap.index, 1u);
    EXPECT_EQ(first[1].tap.offset_us, 260000);
    EXPECT_EQ(line.receive(100).size(), 1u);
    EXPECT_TRUE(line.receive(100).empty());
}

// The far box started again numbers its codes from 0: the line's numbers never repeat, and a
// late copy from the run before keeps its own.
TEST(LinkLine, CodeNumbersNeverRepeatAcrossRuns) {
    BrokerLine line(nullptr, "club", "Exeter", "Crediton", 7);
    auto seq_of = [&](const char* payload) {
        line.offer(BrokerMessage{bell, payload, 0});
        const std::vector<LineMessage> got = line.receive(0);
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? 0u : got[0].code.code_seq;
    };
    const std::uint32_t a = seq_of("pealwire 1 code from=Crediton run=1 seq=0 at=0");
    const std::uint32_t b = seq_of("pealwire 1 code from=Crediton run=1 seq=1 at=0");
    const std::uint32_t c = seq_of("pealwire 1 code from=Crediton run=2 seq=0 at=0");
    const std::uint32_t late_b = seq_of("pealwire 1 code from=Crediton run=1 seq=1 at=0");
    const std::uint32_t d = seq_of("pealwire 1 code from=Crediton run=2 seq=1 at=0");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_EQ(late_b, b);
}

TEST(LinkLine, WhatWaitsIsBounded) {
    BrokerLine line(nullptr, "club", "Exeter", "Crediton", 7);
    for (int i = 0; i < 5000; ++i) {
        line.offer(BrokerMessage{bell, "pealwire 1 tap from=Crediton run=1 seq=0 index=0 at=0", 0});
    }
    EXPECT_EQ(line.receive(0).size(), 1024u);
    EXPECT_EQ(line.dropped_count(), 5000u - 1024u);
}

}  // namespace
