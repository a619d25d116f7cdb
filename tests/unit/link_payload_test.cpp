// The payloads and topics of a linked box: what is read from the network, and what is refused.
#include "link/payload.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Payload parse(const std::string& text) {
    // The length goes along with the bytes, so a zero byte inside the text is part of the payload
    // and does not end it. One of the refused payloads below depends on this.
    return parse_payload(text.data(), text.size());
}

// The offsets "0,1000,2000,..." of `count` strikes.
std::string offsets(int count) {
    // The strikes are a millisecond apart, since offsets are in microseconds. Even hundreds of
    // them take under a second, so a list that is one too long is refused for its count and not
    // for its time. offsets(3) gives "0,1000,2000".
    std::string text;
    for (int i = 0; i < count; ++i) text += (i > 0 ? "," : "") + std::to_string(i * 1000);
    return text;
}

TEST(LinkPayload, ACodeTypedAsTextRingsAtTheNormalTempo) {
    // Spaces, tabs, dashes, commas, slashes and dots all part the groups, also mixed in one code,
    // and white space around the code is dropped. The digits themselves are the strikes of a
    // group, so 16 is one group of sixteen.
    const struct {
        const char* text;
        std::vector<int> groups;
    } cases[] = {
        {"3 1 1", {3, 1, 1}},
        {"3-1-1", {3, 1, 1}},
        {"3,1,1\n", {3, 1, 1}},
        {"  1 3/1 \r\n", {1, 3, 1}},
        {"3.2.5", {3, 2, 5}},
        {"16", {16}},
        // The longest typed code the minute's bound lets ring.
        {"88 81", {88, 81}},
        {"2\t1", {2, 1}},
    };
    for (const auto& c : cases) {
        const Payload p = parse(c.text);
        // The kind is asserted before the fields are compared, as these belong to a payload that
        // was read as a code.
        ASSERT_EQ(p.kind, Payload::Kind::code) << c.text;
        EXPECT_TRUE(p.typed);
        EXPECT_EQ(p.code.groups, c.groups) << c.text;
        // This compares with the same function that may have made the offsets, so it would not
        // notice a changed tempo. The figures written out after the loop do: 0, 260 and 520 ms for
        // the group of three, then 520 + 635 = 1155 and 1155 + 635 = 1790.
        EXPECT_EQ(p.code.offsets_us, code_offsets_us(c.groups, normal_tempo)) << c.text;
    }
    // The player's rhythm: 260 ms within a group, 635 ms from group to group.
    EXPECT_EQ(parse("3 1 1").code.offsets_us,
              (std::vector<std::int64_t>{0, 260000, 520000, 1155000, 1790000}));
}

TEST(LinkPayload, OwnFormsAreRead) {
    // The groups must add up to the number of offsets: 2 + 1 is three strikes, and three times are
    // given. The list of bad payloads has the same groups with two times, which is refused.
    Payload code = parse("pealwire 1 code from=Exeter run=7 seq=12 groups=2,1 at=0,255000,900000");
    ASSERT_EQ(code.kind, Payload::Kind::code);
    EXPECT_FALSE(code.typed);
    EXPECT_EQ(code.from, "Exeter");
    EXPECT_EQ(code.run, 7u);
    EXPECT_EQ(code.code.code_seq, 12u);
    EXPECT_EQ(code.code.groups, (std::vector<int>{2, 1}));
    EXPECT_EQ(code.code.offsets_us, (std::vector<std::int64_t>{0, 255000, 900000}));

    // A code tapped live that the sender could not read has no groups.
    Payload unread = parse("pealwire 1 code at=0,300000 seq=3 run=1 from=St_Davids-2");
    // The fields stand in another order than in the code above, and the reader must find them by
    // name and not by place.
    ASSERT_EQ(unread.kind, Payload::Kind::code);
    EXPECT_TRUE(unread.code.groups.empty());
    EXPECT_EQ(unread.from, "St_Davids-2");

    // The run is the largest 32-bit unsigned number, which must come through without wrapping or
    // turning negative. The line end at the close is accepted, while a second line after it is
    // refused further down.
    Payload tap = parse("pealwire 1 tap from=Crediton run=4294967295 seq=0 index=3 at=895000\n");
    ASSERT_EQ(tap.kind, Payload::Kind::tap);
    EXPECT_EQ(tap.run, 4294967295u);
    EXPECT_EQ(tap.tap.code_seq, 0u);
    EXPECT_EQ(tap.tap.index, 3u);
    EXPECT_EQ(tap.tap.offset_us, 895000);

    EXPECT_EQ(parse("pealwire 1 presence from=A state=present").presence, LinePresence::present);
    EXPECT_EQ(parse("pealwire 1 presence from=A state=gone").presence, LinePresence::gone);
    // A presence that states no interval reads as 0. As every=0 is refused on the wire, 0 can only
    // mean that nothing was stated. 3600 is the highest interval taken; 3601 is among the bad
    // payloads.
    EXPECT_EQ(parse("pealwire 1 presence from=A state=present").every_s, 0u);
    EXPECT_EQ(parse("pealwire 1 presence from=A state=present every=3600").every_s, 3600u);
}

TEST(LinkPayload, WhatWeSendReadsBackTheSame) {
    // A tempo other than the normal one is used on purpose of the check: the offsets must be those
    // that were sent, and a reader that worked them out again from the groups at the normal tempo
    // would not match.
    LineCode code{41, {3, 1, 1}, code_offsets_us({3, 1, 1}, sarcastic_tempo)};
    const Payload c = parse(format_code_payload("Exeter", 99, code));
    ASSERT_EQ(c.kind, Payload::Kind::code);
    EXPECT_EQ(c.from, "Exeter");
    EXPECT_EQ(c.run, 99u);
    EXPECT_EQ(c.code.code_seq, 41u);
    EXPECT_EQ(c.code.groups, code.groups);
    EXPECT_EQ(c.code.offsets_us, code.offsets_us);

    // The tap's values are its code number, its index and its offset, in that order. The offset is
    // not a whole number of milliseconds, so any rounding on the way would show.
    const Payload t = parse(format_tap_payload("Exeter", 5, LineTap{2, 4, 1234567}));
    ASSERT_EQ(t.kind, Payload::Kind::tap);
    EXPECT_EQ(t.tap.code_seq, 2u);
    EXPECT_EQ(t.tap.index, 4u);
    EXPECT_EQ(t.tap.offset_us, 1234567);

    for (LinePresence presence : {LinePresence::present, LinePresence::gone}) {
        EXPECT_EQ(parse(format_presence_payload("B", presence)).presence, presence);
    }
    const Payload every = parse(format_presence_payload("B", LinePresence::present, 10));
    EXPECT_EQ(every.presence, LinePresence::present);
    EXPECT_EQ(every.every_s, 10u);
    // Gone names no interval: there is nothing to repeat.
    EXPECT_EQ(format_presence_payload("B", LinePresence::gone, 10),
              "pealwire 1 presence from=B state=gone");
    // The largest code a sender may send is read back whole.
    const std::vector<int> largest{99, 99, 99, 99};
    // At the normal tempo these 396 strikes would need 392 gaps of 260 ms and 3 of 635 ms, about
    // 104 s, which is over the minute allowed. The case therefore brings its own quicker tempo, so
    // that the size of the code is what is tested.
    const LineCode big{1, largest, code_offsets_us(largest, Tempo{100, 10})};
    EXPECT_EQ(parse(format_code_payload("Exeter", 1, big)).code.offsets_us.size(), 396u);
}

// A code asks for its receipts at a box; each receipt reads back as it was written.
TEST(LinkPayload, ReceiptsReadBackTheSame) {
    LineCode code{3, {2}, {0, 260000}};
    // The last argument names the box that wants the receipts. Left out, the field is not asked
    // for and reads back empty; an empty receipt= on the wire is refused.
    EXPECT_EQ(parse(format_code_payload("Exeter", 9, code, "Exeter")).receipt_to, "Exeter");
    EXPECT_EQ(parse(format_code_payload("Exeter", 9, code)).receipt_to, "");
    LinkReceipt heard;
    heard.code_seq = 3;
    // A heard receipt carries in_ms and leaves strikes and why alone, as the reader refuses a
    // field that belongs to another state.
    heard.in_ms = 1940;
    LinkReceipt rung;
    rung.state = LinkReceipt::State::rung;
    rung.code_seq = 4;
    // The most strikes a receipt may report; 397 is refused among the bad payloads.
    rung.strikes = 396;
    std::vector<LinkReceipt> receipts = {heard, rung};
    // Going through the list itself means that a reason added to it later is tested without a
    // change here.
    for (const char* why : receipt_reasons) {
        LinkReceipt dropped;
        dropped.state = LinkReceipt::State::dropped;
        dropped.code_seq = 5;
        dropped.why = why;
        dropped.strikes = 2;
        receipts.push_back(dropped);
    }
    for (const LinkReceipt& sent : receipts) {
        const std::string text = format_receipt_payload("Crediton", 4294967295u, sent);
        const Payload p = parse(text);
        ASSERT_EQ(p.kind, Payload::Kind::receipt) << text << ": " << p.error;
        EXPECT_EQ(p.from, "Crediton");
        EXPECT_EQ(p.run, 4294967295u);
        // All the fields are compared, also those the state does not use. A rung receipt must
        // therefore come back with in_ms and why as they are in a new receipt.
        EXPECT_EQ(p.receipt.state, sent.state) << text;
        EXPECT_EQ(p.receipt.code_seq, sent.code_seq) << text;
        EXPECT_EQ(p.receipt.in_ms, sent.in_ms) << text;
        EXPECT_EQ(p.receipt.strikes, sent.strikes) << text;
        // why is a C string, so its text is compared; EXPECT_EQ would compare the two addresses.
        EXPECT_STREQ(p.receipt.why, sent.why) << text;
    }
}

TEST(LinkPayload, BadPayloadsAreRefusedWhole) {
    // The bounds come from the header's constants, so the cases built from them move along when a
    // constant changes. The literals in the table, such as at=60000001, do not and must be changed
    // by hand.
    const std::string max_at = std::to_string(code_max_offset_us);
    const std::string long_name(33, 'a');
    // A code payload that lacks nothing but its offsets, so what is added after it decides whether
    // the whole is read or refused.
    const std::string own = "pealwire 1 code from=A run=1 seq=1 at=";
    // Most of these are a good payload with one thing wrong: a field missing, given twice, unknown
    // or belonging to another kind, or a number out of range. Five groups are one too many even
    // when the strikes agree. The literal with \xa0 is split in two because a hex escape takes in
    // all hex digits that follow, and the 1 would become part of it.
    const char* cases[] = {
        "",
        " \r\n",
        "0",
        "3 0 1",
        "100",
        // Over a minute at the normal tempo.
        "99 99 99 99",
        "88 81 81",
        "1 1 1 1 1",
        "3 1 1 x",
        "-3",
        "3;1",
        "hello",
        "pealwire",
        "pealwire 2 code from=A run=1 seq=1 at=0",
        "pealwire 1 ring from=A run=1 seq=1 at=0",
        "pealwire 1 code from=A run=1 seq=1",
        "pealwire 1 code run=1 seq=1 at=0",
        "pealwire 1 code from=A seq=1 at=0",
        "pealwire 1 code from=A run=1 at=0",
        "pealwire 1 code from=A run=1 seq=1 at=0 at=0",
        "pealwire 1 code from=A run=1 seq=1 at=0 colour=red",
        "pealwire 1 code from=A run=1 seq=1 at=",
        "pealwire 1 code from=A run=1 seq=1 at=5,10",
        "pealwire 1 code from=A run=1 seq=1 at=0,10,5",
        "pealwire 1 code from=A run=1 seq=1 at=0,-10",
        "pealwire 1 code from=A run=1 seq=1 at=0,,10",
        "pealwire 1 code from=A run=1 seq=1 at=0,10,",
        "pealwire 1 code from=A run=1 seq=1 at=0,+10",
        "pealwire 1 code from=A run=1 seq=1 at=0,0x10",
        "pealwire 1 code from=A run=1 seq=4294967296 at=0",
        "pealwire 1 code from=A run=99999999999 seq=1 at=0",
        "pealwire 1 code from=A run=1 seq=1 groups=2,1 at=0,10",
        "pealwire 1 code from=A run=1 seq=1 groups=1,0 at=0",
        "pealwire 1 code from=A run=1 seq=1 groups=100 at=0",
        "pealwire 1 code from=A run=1 seq=1 groups=1,1,1,1,1 at=0,1,2,3,4",
        "pealwire 1 code from=A run=1 seq=1 index=0 at=0",
        "pealwire 1 code from=A run=1 seq=1 state=gone at=0",
        "pealwire 1 tap from=A run=1 seq=1 index=0 at=5",
        "pealwire 1 tap from=A run=1 seq=1 index=396 at=5",
        "pealwire 1 tap from=A run=1 seq=1 at=5",
        "pealwire 1 tap from=A run=1 seq=1 index=1",
        "pealwire 1 tap from=A run=1 seq=1 index=1 at=60000001",
        "pealwire 1 tap from=A run=1 seq=1 index=1 at=5 groups=1",
        "pealwire 1 presence from=A",
        "pealwire 1 presence from=A state=here",
        "pealwire 1 presence from=A state=gone seq=1",
        "pealwire 1 presence from=A state=gone every=10",
        "pealwire 1 presence from=A state=present every=0",
        "pealwire 1 presence from=A state=present every=3601",
        "pealwire 1 presence from=A state=present every=10 every=10",
        "pealwire 1 tap from=A run=1 seq=1 index=1 at=5 every=10",
        "pealwire 1 presence from=Ex\x1b[2Jeter state=present",
        // Receipts: asked for by a code only, for a box name; each state with its own fields.
        "pealwire 1 code from=A run=1 seq=1 at=0 receipt=",
        "pealwire 1 code from=A run=1 seq=1 at=0 receipt=../x",
        "pealwire 1 code from=A run=1 seq=1 at=0 receipt=a/b",
        "pealwire 1 code from=A run=1 seq=1 at=0 receipt=+",
        "pealwire 1 code from=A run=1 seq=1 at=0 receipt=#",
        "pealwire 1 tap from=A run=1 seq=1 index=1 at=5 receipt=A",
        "pealwire 1 presence from=A state=present receipt=A",
        "pealwire 1 code from=A run=1 seq=1 at=0 in=5",
        "pealwire 1 receipt from=A run=1 seq=1",
        "pealwire 1 receipt from=A run=1 state=heard in=5",
        "pealwire 1 receipt from=A seq=1 state=heard in=5",
        "pealwire 1 receipt run=1 seq=1 state=heard in=5",
        "pealwire 1 receipt from=A run=1 seq=1 state=heard",
        "pealwire 1 receipt from=A run=1 seq=1 state=heard in=120001",
        "pealwire 1 receipt from=A run=1 seq=1 state=heard in=-1",
        "pealwire 1 receipt from=A run=1 seq=1 state=heard in=5 why=late",
        "pealwire 1 receipt from=A run=1 seq=1 state=rung",
        "pealwire 1 receipt from=A run=1 seq=1 state=rung strikes=397",
        "pealwire 1 receipt from=A run=1 seq=1 state=rung strikes=3 why=late",
        "pealwire 1 receipt from=A run=1 seq=1 state=rung strikes=3 in=5",
        "pealwire 1 receipt from=A run=1 seq=1 state=dropped",
        "pealwire 1 receipt from=A run=1 seq=1 state=dropped why=bored",
        "pealwire 1 receipt from=A run=1 seq=1 state=dropped why=late at=0",
        "pealwire 1 receipt from=A run=1 seq=1 state=dropped why=late receipt=A",
        "pealwire 1 receipt from=A run=1 seq=1 state=dropped why=late every=10",
        "pealwire 1 receipt from=A run=1 seq=1 state=lost why=late",
        "pealwire 1 presence from=Ex/eter state=present",
        "pealwire 1 presence from=Ex+eter state=present",
        "pealwire 1 presence from= state=present",
        "pealwire 1 presence from=A state=present\nsecond line",
        "3 1 1\x1b]0;title\x07",
        "3 1\xc2\xa0"
        "1",
    };
    for (const char* text : cases) {
        const Payload p = parse(text);
        EXPECT_EQ(p.kind, Payload::Kind::bad) << text;
        // A refusal must also give its reason; an empty error counts as a failure.
        EXPECT_STRNE(p.error, "") << text;
    }
    // These are strings and not literals in the table because their lengths come from constants,
    // and because a const char* would end at the zero byte and leave a good "3 1 1". The last one
    // has a small value, 1, but is padded to eleven digits, and is refused all the same.
    const std::string built[] = {
        "pealwire 1 presence from=" + long_name + " state=gone",
        own + offsets(code_max_strikes + 1),
        own + "0," + std::to_string(code_max_offset_us + 1),
        std::string("3 1 1") + '\0',
        std::string(payload_max_bytes + 1, '1'),
        "pealwire 1 code from=A run=1 seq=1 at=0,00000000001",
    };
    for (const std::string& text : built) {
        // One of these texts is longer than a whole payload may be, so the failure message shows
        // its first 80 characters.
        EXPECT_EQ(parse(text).kind, Payload::Kind::bad) << text.substr(0, 80);
    }
    // Just inside the bounds.
    EXPECT_EQ(parse("pealwire 1 presence from=" + std::string(32, 'a') + " state=gone").kind,
              Payload::Kind::presence);
    // The counterpart of the refused lists above: with one strike more, or one microsecond more in
    // the next line, the payload is bad. Together they fix each bound from both sides.
    EXPECT_EQ(parse(own + offsets(code_max_strikes)).kind, Payload::Kind::code);
    EXPECT_EQ(parse(own + "0," + max_at).kind, Payload::Kind::code);
}

TEST(LinkPayload, NamesAndTopics) {
    // A name becomes one level of a topic, and the slash, plus and hash have meanings of their own
    // in MQTT topics. The accented letter is two bytes outside the plain letters and is refused.
    // The two checks after the loop set the length limit at 32.
    const struct {
        const char* name;
        bool ok;
    } names[] = {
        {"Exeter", true},    {"St_Davids-2", true}, {"a", true},  {"", false},
        {"Exe ter", false},  {"Exe/ter", false},    {"+", false}, {"#", false},
        {"\xc3\xa9", false}, {"a\nb", false},
    };
    for (const auto& c : names) EXPECT_EQ(link_name_ok(c.name), c.ok) << c.name;
    EXPECT_TRUE(link_name_ok(std::string(32, 'x')));
    EXPECT_FALSE(link_name_ok(std::string(33, 'x')));

    EXPECT_EQ(box_bell_topic("club", "Exeter"), "pealwire/club/box/Exeter/bell");
    EXPECT_EQ(box_status_topic("club", "Exeter"), "pealwire/club/box/Exeter/status");
    // This undoes box_status_topic for the same group. A topic that does not fit gives an empty
    // string, which cannot be mistaken for a box because an empty name is not allowed.
    EXPECT_EQ(box_of_status_topic("club", "pealwire/club/box/Exeter/status"), "Exeter");
    // The near misses are a bell topic, another group, an empty name, a name of two levels, no
    // name level at all, and a control character in the name. The last literal is split so that
    // the e of eter is not read as part of the hex escape.
    const char* not_status[] = {
        "pealwire/club/box/Exeter/bell",
        "pealwire/other/box/Exeter/status",
        "pealwire/club/box//status",
        "pealwire/club/box/a/b/status",
        "pealwire/club/box/status",
        "pealwire/club/box/Ex\x1b"
        "eter/status",
    };
    for (const char* topic : not_status) EXPECT_EQ(box_of_status_topic("club", topic), "") << topic;
}

}  // namespace
