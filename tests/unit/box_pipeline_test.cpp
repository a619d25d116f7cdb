// The receive side of a box on virtual time, as both boxes take it: what each run of messages
// comes to (codes heard and named once, the boxes present, messages dropped and why), the
// strikes it hands out and when, and what it counts for the summary; and the state of the link
// as the lines both boxes show.
#include "link/box_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/headless_box.h"
#include "link/instrument_payload.h"
#include "link/payload.h"

namespace {

constexpr long long ms = 1000;
const char* const bell = "pealwire/club/box/Exeter/bell";

std::string status_topic(const std::string& box) {
    return "pealwire/club/box/" + box + "/status";
}

std::string present(const std::string& box) {
    return format_presence_payload(box, LinePresence::present);
}

std::string gone(const std::string& box) {
    return format_presence_payload(box, LinePresence::gone);
}

std::string code(std::uint32_t run, std::uint32_t seq, const std::vector<int>& groups,
                 const std::vector<long long>& at_ms) {
    LineCode line{seq, groups, {}};
    for (long long at : at_ms) line.offsets_us.push_back(at * ms);
    return format_code_payload("Crediton", run, line);
}

std::string text(const BoxEvent& event) {
    switch (event.kind) {
        case BoxEvent::Kind::code:
            return "code " + event.from + ": " + event.heard;
        case BoxEvent::Kind::presence:
            return (event.present   ? "present "
                    : event.unknown ? "unknown "
                                    : "gone ") +
                   event.box + (event.instrument.empty() ? "" : ", its repeater " + event.shows);
        case BoxEvent::Kind::dropped:
            return (event.bad ? "bad (" : "dropped (") + std::string(event.why) + ")" +
                   (event.bad ? " " + std::to_string(event.bad_so_far) : "");
        case BoxEvent::Kind::instrument: {
            std::string out =
                "instrument " + event.box + " " + event.instrument + " " + event.shows;
            for (const BlockNote& note : event.notes) out += " [" + note.text + "]";
            return out;
        }
        case BoxEvent::Kind::receipt:
            return "receipt from " + event.box + " for " + std::to_string(event.run) + "/" +
                   std::to_string(event.receipt.code_seq);
    }
    return "";
}

struct Sent {
    std::string topic;
    std::string payload;
    long long at_ms;
    std::int64_t held_us;
};

struct Heard {
    std::vector<std::string> events;
    std::vector<long long> due_ms;
    // Each receipt sent, when, and to whose topic: "10000 Crediton: run=9 seq=4 state=heard ..."
    std::vector<std::string> receipts;
};

void take_receipts(BoxPipeline* pipeline, std::int64_t now_us, Heard* heard) {
    const std::string head = "pealwire 1 receipt from=" + pipeline->own_box + " ";
    for (const BoxPublish& receipt : box_pipeline_outbox(pipeline)) {
        if (receipt.retain) {
            heard->receipts.push_back("retained " + receipt.topic + " " + receipt.payload);
            continue;
        }
        const std::string box = receipt.topic.substr(
            std::string("pealwire/club/box/").size(),
            receipt.topic.size() - std::string("pealwire/club/box/").size() - 8);
        const std::string body = receipt.payload.compare(0, head.size(), head) == 0
                                     ? receipt.payload.substr(head.size())
                                     : receipt.payload;
        heard->receipts.push_back(std::to_string(now_us / ms) + " " + box + ": " + body);
    }
}

// Every message at its time, and the strikes each wake hands out until none waits.
Heard feed(BoxPipeline* pipeline, const std::vector<Sent>& sent) {
    Heard heard;
    // Time only goes on: a wake already past is taken at the time it is now.
    std::int64_t clock_us = INT64_MIN;
    auto ring = [&](std::int64_t now_us) {
        for (std::int64_t t = box_pipeline_wake_us(*pipeline); t <= now_us;
             t = box_pipeline_wake_us(*pipeline)) {
            t = std::max(t, clock_us);
            clock_us = t;
            for (const PlayoutStrike& strike : box_pipeline_strikes(pipeline, t)) {
                heard.due_ms.push_back(strike.due_us / ms);
            }
            for (const BoxEvent& due : box_pipeline_block_due(pipeline, t))
                heard.events.push_back(text(due));
            for (const BoxEvent& lapsed : box_pipeline_lapsed(pipeline, t))
                heard.events.push_back(text(lapsed));
            take_receipts(pipeline, t, &heard);
        }
    };
    for (const Sent& s : sent) {
        ring(s.at_ms * ms);
        clock_us = std::max<std::int64_t>(clock_us, s.at_ms * ms);
        BoxEvent event;
        if (box_pipeline_take(pipeline, BrokerMessage{s.topic, s.payload, s.at_ms * ms, s.held_us},
                              &event)) {
            heard.events.push_back(text(event));
        }
        take_receipts(pipeline, s.at_ms * ms, &heard);
    }
    ring(INT64_MAX - 1);
    return heard;
}

TEST(BoxPipeline, WhatMessagesComeTo) {
    const std::int64_t stale_us = PlayoutLimits{}.stale_us;
    const std::string class4 = code(9, 4, {3, 1, 1}, {0, 260, 520, 1155, 1790});
    const std::string two = code(1, 1, {2}, {0, 260});
    const struct {
        const char* what;
        std::vector<std::string> lines;  // the far boxes of Exeter's lines
        std::vector<Sent> sent;
        std::vector<std::string> events;
        std::vector<long long> due_ms;
        std::uint64_t bad, stale, duplicate;
    } cases[] = {
        {"a code named, rung at its sender's rhythm after the playout delay",
         {},
         {{bell, class4, 10000, 0}},
         {"code Crediton: 3 1 1 /4 Class 4 - Block train"},
         {10150, 10410, 10670, 11305, 11940},
         0,
         0,
         0},
        {"a copy (a redelivery) neither heard nor rung again, nor a strike of it come as a tap",
         {},
         {{bell, class4, 10000, 0},
          {bell, format_tap_payload("Crediton", 9, LineTap{4, 1, 260 * ms}), 10100, 0},
          {bell, class4, 10300, 0},
          {bell, class4, 30000, 0}},
         {"code Crediton: 3 1 1 /4 Class 4 - Block train"},
         {10150, 10410, 10670, 11305, 11940},
         0,
         0,
         1},
        {"a code tapped live that its sender could not read, its taps first",
         {},
         {{bell, format_tap_payload("Crediton", 1, LineTap{1, 0, 0}), 10000, 0},
          {bell, code(1, 1, {}, {0, 260}), 10300, 0}},
         {"code Crediton: 2 strikes, unread"},
         {10150, 10410},
         0,
         0,
         0},
        {"typed codes numbered as they come, so the same code twice rings twice",
         {},
         {{bell, "3 1 1", 10000, 0}, {bell, "3-1-1", 20000, 0}},
         {"code (a message): 3 1 1 /4 Class 4 - Block train",
          "code (a message): 3 1 1 /4 Class 4 - Block train"},
         {10150, 10410, 10670, 11305, 11940, 20150, 20410, 20670, 21305, 21940},
         0,
         0,
         0},
        {"a sender's new run numbers afresh; a late copy from the run before is still a copy",
         {},
         {{bell, two, 10000, 0},
          {bell, code(2, 1, {2}, {0, 260}), 20000, 0},
          {bell, two, 21000, 0}},
         {"code Crediton: 2 /TES Train entering section",
          "code Crediton: 2 /TES Train entering section"},
         {10150, 10410, 20150, 20410},
         0,
         1,
         0},
        {"bad payloads counted, each with the reader's reason",
         {},
         {{bell, "rubbish", 0, 0},
          {bell, "\x1b[2J", 0, 0},
          {status_topic("Crediton"), "pealwire 1 code from=Crediton run=7 seq=4 at=5", 0, 0}},
         {"bad (not a code) 1", "bad (a character outside plain text) 2",
          "bad (a code's first offset is not 0) 3"},
         {},
         3,
         0,
         0},
        {"held unread past the stale limit: of unknown age, never rung; at the limit, rung",
         {},
         {{bell, "2 2", 10000, stale_us + 1}, {bell, "3", 10000, stale_us}},
         {"dropped (held unread too long)", "code (a message): 3"},
         {10150, 10410, 10670},
         0,
         1,
         0},
        {"codes for another box, another layout, or on a status topic, passed over",
         {"Crediton"},
         {{"pealwire/club/box/Cowley/bell", class4, 0, 0},
          {"pealwire/other/box/Exeter/bell", class4, 0, 0},
          {status_topic("Crediton"), class4, 0, 0},
          {status_topic("Crediton"), "3 1 1", 0, 0}},
         {},
         {},
         0,
         0,
         0},
        {"the boxes present as they come and go, each speaking for itself on its own topic",
         {"Crediton"},
         {{status_topic("Crediton"), present("Crediton"), 0, 0},
          {status_topic("Cowley"), present("Cowley"), 0, 0},
          // The same again, another box's word, our own status, another layout, presence on
          // the bell: nothing new.
          {status_topic("Cowley"), present("Cowley"), 0, 0},
          {status_topic("Cowley"), gone("Crediton"), 0, 0},
          {status_topic("Exeter"), present("Exeter"), 0, 0},
          {"pealwire/other/box/Bath/status", present("Bath"), 0, 0},
          {bell, gone("Crediton"), 0, 0},
          // Presence is never too old to take.
          {status_topic("Crediton"), gone("Crediton"), 0, stale_us + 1},
          {status_topic("Cowley"), gone("Cowley"), 0, 0}},
         {"present Crediton", "present Cowley", "gone Crediton", "gone Cowley"},
         {},
         0,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoxPipeline pipeline;
        box_pipeline_init(&pipeline, "Exeter", "club", c.lines, 150 * ms);
        const Heard heard = feed(&pipeline, c.sent);
        EXPECT_EQ(heard.events, c.events);
        EXPECT_EQ(heard.due_ms, c.due_ms);
        EXPECT_EQ(pipeline.bad, c.bad);
        EXPECT_EQ(pipeline.playout.counts.stale, c.stale);
        EXPECT_EQ(pipeline.playout.counts.duplicate, c.duplicate);
    }
}

// Each line of a box rings on a bell of its own: its /TO: boxes first, in their order, then the
// others as they are first heard, the n-th line on the n-th line bell, round again past the last;
// a line keeps its bell, and a code that never rings takes none.
TEST(BoxPipeline, EachLineOnABellOfItsOwn) {
    const auto from = [](const std::string& box, std::uint32_t run, std::uint32_t seq) {
        return format_code_payload(box, run, LineCode{seq, {2}, {0, 260 * ms}});
    };
    const std::string other_bell = "pealwire/club/box/Newton/bell";
    using Bells = std::vector<std::pair<std::string, int>>;
    const struct {
        const char* what;
        std::vector<std::string> lines;                         // the far boxes of Exeter's lines
        std::vector<std::pair<std::string, std::string>> sent;  // topic, payload; 5 s apart
        Bells bells;  // each strike handed out: its line and bell, in order
    } cases[] = {
        {"lines in the order first heard",
         {},
         {{bell, from("Cowley", 1, 1)}, {bell, from("Crediton", 1, 1)}},
         {{"Cowley", 1}, {"Cowley", 1}, {"Crediton", 2}, {"Crediton", 2}}},
        {"its own /TO: boxes first, in their order, heard or not",
         {"Crediton", "Cowley"},
         {{bell, from("Newton", 1, 1)}, {bell, from("Cowley", 1, 1)}},
         {{"Newton", 3}, {"Newton", 3}, {"Cowley", 2}, {"Cowley", 2}}},
        {"round again past the last line bell",
         {"A", "B", "C"},
         {{bell, from("D", 1, 1)}, {bell, from("E", 1, 1)}, {bell, from("A", 1, 1)}},
         {{"D", 4}, {"D", 4}, {"E", 1}, {"E", 1}, {"A", 1}, {"A", 1}}},
        {"a line keeps its bell over its runs and codes",
         {},
         {{bell, from("Cowley", 1, 1)},
          {bell, from("Crediton", 1, 1)},
          {bell, from("Cowley", 2, 1)},
          {bell, from("Cowley", 2, 2)}},
         {{"Cowley", 1},
          {"Cowley", 1},
          {"Crediton", 2},
          {"Crediton", 2},
          {"Cowley", 1},
          {"Cowley", 1},
          {"Cowley", 1},
          {"Cowley", 1}}},
        {"codes typed as text share a line of their own",
         {},
         {{bell, "2"}, {bell, from("Cowley", 1, 1)}, {bell, "1"}},
         {{"", 1}, {"", 1}, {"Cowley", 2}, {"Cowley", 2}, {"", 1}}},
        {"a code that never rings takes no bell: another box's, or a copy",
         {},
         {{other_bell, from("Newton", 1, 1)},
          {bell, from("Cowley", 1, 1)},
          {bell, from("Cowley", 1, 1)},
          {bell, from("Crediton", 1, 1)}},
         {{"Cowley", 1}, {"Cowley", 1}, {"Crediton", 2}, {"Crediton", 2}}},
    };
    for (const auto& c : cases) {
        BoxPipeline pipeline;
        box_pipeline_init(&pipeline, "Exeter", "club", c.lines, 150 * ms);
        Bells rung;
        const auto ring = [&](std::int64_t until_us) {
            for (std::int64_t t = box_pipeline_wake_us(pipeline); t <= until_us;
                 t = box_pipeline_wake_us(pipeline)) {
                for (const BoxStrike& strike : box_pipeline_strikes(&pipeline, t)) {
                    rung.emplace_back(strike.line, strike.bell);
                }
            }
        };
        std::int64_t at = 0;
        for (const auto& [topic, payload] : c.sent) {
            at += 5000 * ms;
            ring(at);
            BoxEvent event;
            box_pipeline_take(&pipeline, BrokerMessage{topic, payload, at, 0}, &event);
        }
        ring(INT64_MAX - 1);
        EXPECT_EQ(rung, c.bells) << c.what;
    }
}

// A code that may have waited unread past the stale limit (the box was stopped with it in the
// socket) is of unknown age: it is neither heard nor rung, and counts stale.
TEST(BoxPipeline, ACodeHeldUnreadPastTheStaleLimitNeverRings) {
    BoxPipeline pipeline;
    box_pipeline_init(&pipeline, "Exeter", "club", {}, 150 * ms);
    const std::int64_t stale_us = PlayoutLimits{}.stale_us;
    const Heard heard =
        feed(&pipeline, {{bell, "2 2", 10000, stale_us + 1}, {bell, "3", 10000, stale_us}});
    EXPECT_EQ(heard.due_ms.size(), 3u);
    EXPECT_EQ(pipeline.playout.counts.stale, 1u);
    EXPECT_EQ(heard.events.back(), "code (a message): 3");
}

// A code that asks for receipts is said heard as it is taken, with how long until its last
// strike, then rung once that strike is due, or dropped with why; to the box it names, for its
// sender's run. A copy is said nothing of again; a code that asks for none gets none.
TEST(BoxPipeline, ReceiptsSayWhatBecameOfEachCode) {
    const auto asking = [](std::uint32_t run, std::uint32_t seq, const std::vector<int>& groups,
                           const std::vector<long long>& at_ms,
                           const std::string& to = "Crediton") {
        LineCode line{seq, groups, {}};
        for (long long at : at_ms) line.offsets_us.push_back(at * ms);
        return format_code_payload("Crediton", run, line, to);
    };
    const std::string class4 = asking(9, 4, {3, 1, 1}, {0, 260, 520, 1155, 1790});
    const std::int64_t stale_us = PlayoutLimits{}.stale_us;
    const struct {
        const char* what;
        std::vector<Sent> sent;
        std::vector<std::string> receipts;
    } cases[] = {
        {"heard at once, rung when its last strike is due",
         {{bell, class4, 10000, 0}},
         {"10000 Crediton: run=9 seq=4 state=heard in=1940",
          "11940 Crediton: run=9 seq=4 state=rung strikes=5"}},
        {"to the box the code names",
         {{bell, asking(9, 4, {2}, {0, 260}, "Cowley"), 10000, 0}},
         {"10000 Cowley: run=9 seq=4 state=heard in=410",
          "10410 Cowley: run=9 seq=4 state=rung strikes=2"}},
        {"a copy said nothing of again",
         {{bell, class4, 10000, 0}, {bell, class4, 10300, 0}},
         {"10000 Crediton: run=9 seq=4 state=heard in=1940",
          "11940 Crediton: run=9 seq=4 state=rung strikes=5"}},
        {"none asked for, none sent",
         {{bell, code(9, 4, {3, 1, 1}, {0, 260, 520, 1155, 1790}), 10000, 0},
          {bell, "2", 20000, 0}},
         {}},
        {"its line taken for longer than a code waits: dropped as busy",
         {{bell, asking(1, 1, {2}, {0, 20000}), 10000, 0},
          {bell, asking(1, 2, {2}, {0, 260}), 10100, 0}},
         {"10000 Crediton: run=1 seq=1 state=heard in=20150",
          "10100 Crediton: run=1 seq=2 state=dropped why=busy",
          "30150 Crediton: run=1 seq=1 state=rung strikes=2"}},
        {"an older number than one its sender already rang: dropped as old",
         {{bell, asking(1, 2, {2}, {0, 260}), 10000, 0},
          {bell, asking(1, 1, {2}, {0, 260}), 10100, 0}},
         {"10000 Crediton: run=1 seq=2 state=heard in=410",
          "10100 Crediton: run=1 seq=1 state=dropped why=old",
          "10410 Crediton: run=1 seq=2 state=rung strikes=2"}},
        {"held unread past the stale limit: dropped as held",
         {{bell, class4, 10000, stale_us + 1}},
         {"10000 Crediton: run=9 seq=4 state=dropped why=held"}},
        {"tapped live, its taps first: the whole code asks, and its taps count",
         {{bell, format_tap_payload("Crediton", 1, LineTap{1, 0, 0}), 10000, 0},
          {bell, format_tap_payload("Crediton", 1, LineTap{1, 1, 260 * ms}), 10260, 0},
          {bell, asking(1, 1, {2}, {0, 260}), 12300, 0}},
         {"12300 Crediton: run=1 seq=1 state=heard in=0",
          "12300 Crediton: run=1 seq=1 state=rung strikes=2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoxPipeline pipeline;
        box_pipeline_init(&pipeline, "Exeter", "club", {}, 150 * ms);
        const Heard heard = feed(&pipeline, c.sent);
        EXPECT_EQ(heard.receipts, c.receipts);
        EXPECT_TRUE(pipeline.owed.empty());
    }
}

// The block instruments of a box's lines: the far box's commutator shown on the repeater only
// while that box is present, and unknown once it is not heard from in time; a turn asked for on
// the set topic turns this box's own, which goes out retained; anything for other boxes or lines
// is passed over, and a bad message counted.
TEST(BoxPipeline, TheInstrumentsOfItsLines) {
    BoxPipeline pipeline;
    box_pipeline_init(&pipeline, "Exeter", "club", {"Crediton"}, 150 * ms);
    const std::string theirs = "pealwire/club/box/Crediton/instrument/Exeter";
    const std::string set = "pealwire/club/box/Exeter/instrument/Crediton/set";
    const Heard heard = feed(
        &pipeline,
        {{theirs, format_instrument_payload("Crediton", "Exeter", BlockState::clear), 1000, 0},
         {status_topic("Crediton"), format_presence_payload("Crediton", LinePresence::present, 10),
          2000, 0},
         {"pealwire/club/box/Cowley/instrument/Exeter",
          format_instrument_payload("Cowley", "Exeter", BlockState::clear), 3000, 0},
         {"pealwire/club/box/Exeter/instrument/Cowley/set", "line clear", 3000, 0},
         {set, "Line Clear", 4000, 0},
         {set, "line clear", 4500, 0},
         {theirs, "pealwire 1 instrument from=Cowley line=Exeter state=line-clear", 5000, 0},
         {theirs, format_instrument_payload("Crediton", "Exeter", BlockState::on_line), 6000, 0}});
    EXPECT_EQ(heard.events, (std::vector<std::string>{
                                // Heard before its box was: shown once the box is present.
                                "present Crediton, its repeater Line clear",
                                "instrument Crediton commutator Line clear",
                                "bad (a state from a box other than the topic's) 1",
                                "instrument Crediton repeater Train on line",
                                // Not heard from within its interval and the margin.
                                "unknown Crediton, its repeater unknown",
                            }));
    // The turn went out retained, once.
    EXPECT_EQ(heard.receipts,
              std::vector<std::string>{
                  "retained pealwire/club/box/Exeter/instrument/Crediton " +
                  format_instrument_payload("Exeter", "Crediton", BlockState::clear)});
}

// Receipts for this box's own codes come as events, only on its own receipt topic.
TEST(BoxPipeline, AReceiptForThisBoxIsAnEvent) {
    BoxPipeline pipeline;
    box_pipeline_init(&pipeline, "Exeter", "club", {}, 150 * ms);
    LinkReceipt rung;
    rung.state = LinkReceipt::State::rung;
    rung.code_seq = 7;
    rung.strikes = 2;
    const std::string payload = format_receipt_payload("Crediton", 5, rung);
    const Heard heard = feed(&pipeline, {{"pealwire/club/box/Exeter/receipt", payload, 10000, 0},
                                         {"pealwire/club/box/Cowley/receipt", payload, 10000, 0},
                                         {bell, payload, 10000, 0}});
    EXPECT_EQ(heard.events, std::vector<std::string>{"receipt from Crediton for 5/7"});
}

// Other boxes are kept as present to a bound, the boxes of this one's lines past it, and those
// that leave give their places up.
TEST(BoxPipeline, PresentOthersAreBounded) {
    BoxPipeline pipeline;
    box_pipeline_init(&pipeline, "Exeter", "club", {"Crediton"}, 150 * ms);
    std::vector<Sent> sent;
    for (int n = 0; n < 300; ++n) {
        const std::string box = "Flood" + std::to_string(n);
        sent.push_back({status_topic(box), present(box), 0, 0});
    }
    sent.push_back({status_topic("Crediton"), present("Crediton"), 0, 0});
    sent.push_back({status_topic("Flood0"), gone("Flood0"), 0, 0});
    sent.push_back({status_topic("Newcomer"), present("Newcomer"), 0, 0});
    const Heard heard = feed(&pipeline, sent);
    ASSERT_EQ(heard.events.size(), 256u + 3u);
    EXPECT_EQ(heard.events[255], "present Flood255");
    EXPECT_EQ(heard.events[256], "present Crediton");
    EXPECT_EQ(heard.events[258], "present Newcomer");
    EXPECT_EQ(pipeline.present.size(), 257u);
    EXPECT_TRUE(box_pipeline_on_a_line(pipeline, "Crediton"));
    EXPECT_FALSE(box_pipeline_on_a_line(pipeline, "Newcomer"));
}

// A box that says it is present every 10 s and then falls silent (behind a cut bridge, say) is
// unknown once its interval and the margin have passed: said once, neither present nor gone,
// and present again when it is heard again.
TEST(BoxPipeline, ABoxNotHeardFromInTimeIsUnknown) {
    BoxPipeline pipeline;
    box_pipeline_init(&pipeline, "Exeter", "club", {"Crediton"}, 150 * ms);
    const std::string every = format_presence_payload("Crediton", LinePresence::present, 10);
    const auto take = [&](const std::string& payload, long long at_ms) {
        BoxEvent event;
        return box_pipeline_take(&pipeline,
                                 BrokerMessage{status_topic("Crediton"), payload, at_ms * ms, 0},
                                 &event)
                   ? text(event)
                   : "";
    };
    const auto lapsed = [&](long long at_ms) {
        std::vector<std::string> boxes;
        for (const BoxEvent& event : box_pipeline_lapsed(&pipeline, at_ms * ms)) {
            EXPECT_TRUE(event.unknown);
            EXPECT_FALSE(event.present);
            boxes.push_back(event.box);
        }
        return boxes;
    };
    using Boxes = std::vector<std::string>;
    EXPECT_EQ(take(every, 0), "present Crediton");
    EXPECT_EQ(take(every, 9000), "");  // its time starts again
    // Its interval and the margin after it was last heard.
    const long long due_ms = 9000 + 10000 + presence_margin_us / ms;
    EXPECT_EQ(box_pipeline_wake_us(pipeline), due_ms * ms);
    EXPECT_EQ(lapsed(due_ms - 1), Boxes{});
    EXPECT_EQ(lapsed(due_ms), Boxes{"Crediton"});
    EXPECT_EQ(lapsed(30000), Boxes{});
    EXPECT_EQ(pipeline.present.count("Crediton"), 0u);
    EXPECT_EQ(pipeline.unknown.count("Crediton"), 1u);
    EXPECT_EQ(box_pipeline_wake_us(pipeline), INT64_MAX);
    EXPECT_EQ(take(every, 31000), "present Crediton");
    EXPECT_EQ(pipeline.unknown.count("Crediton"), 0u);
    EXPECT_EQ(take(gone("Crediton"), 32000), "gone Crediton");
    EXPECT_EQ(lapsed(60000), Boxes{});
    // Gone while unknown: said too, and no longer unknown.
    EXPECT_EQ(take(every, 70000), "present Crediton");
    EXPECT_EQ(lapsed(81000), Boxes{"Crediton"});
    EXPECT_EQ(take(gone("Crediton"), 82000), "gone Crediton");
    EXPECT_TRUE(pipeline.unknown.empty());
}

// The summary on leaving a box, under /DEBUG: the strikes' counts, the bad messages, and each
// reason kept.
TEST(BoxPipeline, TheSummaryCountsAndGivesTheReasons) {
    BoxPipeline pipeline;
    box_pipeline_init(&pipeline, "Exeter", "club", {}, 150 * ms);
    const std::string two = format_code_payload("Crediton", 9, LineCode{1, {2}, {0, 260 * ms}});
    BoxEvent event;
    for (const char* payload : {"pealwire 1 code from=Crediton run=7 seq=4 at=5",
                                "pealwire 1 code from=Crediton run=7 seq=5 at=5", "\x1b[2J"}) {
        box_pipeline_take(&pipeline, BrokerMessage{bell, payload, 0}, &event);
    }
    // A code, and a copy of its first strike come again as a tap.
    box_pipeline_take(&pipeline, BrokerMessage{bell, two, 0}, &event);
    box_pipeline_take(
        &pipeline,
        BrokerMessage{bell, format_tap_payload("Crediton", 9, LineTap{1, 0, 0}), 100 * ms}, &event);
    // Each strike handed out ahead of its time, as the box's loop wakes for it.
    for (const std::int64_t at : {100 * ms, 400 * ms}) box_pipeline_strikes(&pipeline, at);
    ASSERT_EQ(pipeline.bad_reasons.size(), 2u);
    EXPECT_EQ(pipeline.bad_reasons[0].second, 2u);
    testing::internal::CaptureStderr();
    link_print_summary(pipeline.playout.counts, pipeline.bad, 0, pipeline.bad_reasons);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.substr(0, err.find('\n') + 1),
              "DEBUG: link: strikes on time 2, late 0, duplicate 1, out of order 0, stale 0, "
              "over the bounds 0; bad messages 3\n");
    EXPECT_NE(err.find("DEBUG: link: bad messages dropped (a code's first offset is not 0): 2\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3);
    EXPECT_EQ(err.find('\x1b'), std::string::npos);
    // A flood that overran the client's inbox says so.
    testing::internal::CaptureStderr();
    link_print_summary(pipeline.playout.counts, 0, 7);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "DEBUG: link: messages dropped unread, over the inbox's bound: 7\n"),
              std::string::npos);
}

// The link's state as both boxes show it, a line for each change and none for no change.
TEST(LinkWatch, SaysEachChangeOnce) {
    using S = BrokerState;
    struct Step {
        const char* call;  // "waiting" (with `reason`) or "step"
        S state;
        bool lost;
        const char* reason;
        std::vector<std::string> said;
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"up at once: nothing to say",
         {{"waiting", S::connected, false, "", {}}, {"step", S::connected, false, "", {}}}},
        {"not up yet, said once with the reason, then connected",
         {{"waiting",
           S::connecting,
           false,
           "Connection refused",
           {"waiting for the broker at 127.0.0.1:1883 (Connection refused)"}},
          {"waiting", S::connecting, false, "Connection refused", {}},
          {"step", S::connecting, false, "", {}},
          {"step", S::connected, false, "", {"connected to the broker at 127.0.0.1:1883"}},
          {"step", S::connected, false, "", {}},
          // Lost after that: back is restored, no longer connected at last.
          {"step", S::connecting, true, "", {"link lost, reconnecting"}},
          {"step", S::connected, false, "", {"link restored"}}}},
        {"a broker that took the connection and said nothing",
         {{"waiting",
           S::connecting,
           false,
           "",
           {"waiting for the broker at 127.0.0.1:1883 (no answer from the broker)"}}}},
        {"lost, and restored once connected again",
         {{"step", S::connected, false, "", {}},
          {"step", S::connecting, true, "", {"link lost, reconnecting"}},
          {"step", S::connecting, false, "", {}},
          {"step", S::connected, false, "", {"link restored"}},
          {"step", S::connected, false, "", {}}}},
        {"lost and back within one wait",
         {{"step", S::connected, true, "", {"link lost, reconnecting", "link restored"}}}},
        {"lost while waited for: connected at last",
         {{"waiting", S::connecting, false, "x", {"waiting for the broker at 127.0.0.1:1883 (x)"}},
          {"step", S::connecting, true, "", {"link lost, reconnecting"}},
          {"step", S::connected, false, "", {"connected to the broker at 127.0.0.1:1883"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinkWatch watch;
        watch.where = "127.0.0.1:1883";
        for (const Step& step : c.steps) {
            std::vector<std::string> said;
            std::vector<bool> up;
            if (std::string(step.call) == "waiting") {
                LinkEvent event;
                if (link_watch_waiting(&watch, step.state, step.reason, &event)) {
                    said.push_back(event.text);
                    up.push_back(event.up);
                }
            } else {
                for (const LinkEvent& event : link_watch_step(&watch, step.state, step.lost)) {
                    said.push_back(event.text);
                    up.push_back(event.up);
                }
            }
            EXPECT_EQ(said, step.said);
            for (std::size_t i = 0; i < said.size(); ++i) {
                const bool good = said[i].rfind("connected", 0) == 0 || said[i] == "link restored";
                EXPECT_EQ(up[i], good) << said[i];
            }
        }
    }
}

}  // namespace
