// The block instruments' topics and payloads: what a box publishes read back, the words people
// type, and what is refused, with its reason.
#include "link/instrument_payload.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The two topics differ only in the last part, "/set": the first carries what the box reports, the
// second a request to turn the instrument from outside. The tests below build their payloads to
// agree with Exeter as the box and Crediton as the far end of its line.
const std::string state_topic = "pealwire/club/box/Exeter/instrument/Crediton";
const std::string set_topic = "pealwire/club/box/Exeter/instrument/Crediton/set";

// Fixes the club name, so a topic under another club must be refused, and hands the payload over
// as pointer and length, with no need of a closing zero.
InstrumentMessage read(const std::string& topic, const std::string& payload) {
    return read_instrument_message("club", topic, payload.data(), payload.size());
}

TEST(InstrumentPayload, TopicsNameTheBoxAndItsLine) {
    // The builders and the reader are held to the same literal topics, so a change of spelling
    // made in both at once still fails here.
    EXPECT_EQ(box_instrument_topic("club", "Exeter", "Crediton"), state_topic);
    EXPECT_EQ(box_instrument_set_topic("club", "Exeter", "Crediton"), set_topic);
    const InstrumentMessage state = read(state_topic, "line clear");
    // An assertion that ends the test: the fields below mean something only in an accepted
    // message, and the reason is printed if it was refused.
    ASSERT_TRUE(state.ok) << state.error;
    EXPECT_FALSE(state.set);
    EXPECT_EQ(state.box, "Exeter");
    EXPECT_EQ(state.far, "Crediton");
    const InstrumentMessage set = read(set_topic, "line clear");
    ASSERT_TRUE(set.ok) << set.error;
    EXPECT_TRUE(set.set);
    EXPECT_EQ(set.box, "Exeter");
    EXPECT_EQ(set.far, "Crediton");
    // A far box may be named "set".
    const InstrumentMessage named_set = read("pealwire/club/box/Exeter/instrument/set", "normal");
    ASSERT_TRUE(named_set.ok) << named_set.error;
    // The topic ends in "/set", but that part stands directly after "instrument" and so is the far
    // box's name. A reader that looked at the ending alone would take this for a request and lose
    // the name.
    EXPECT_FALSE(named_set.set);
    EXPECT_EQ(named_set.far, "set");
}

TEST(InstrumentPayload, WhatABoxPublishesReadsBack) {
    for (BlockState state : {BlockState::blocked, BlockState::clear, BlockState::on_line}) {
        const std::string payload = format_instrument_payload("Exeter", "Crediton", state);
        const InstrumentMessage m = read(state_topic, payload);
        ASSERT_TRUE(m.ok) << payload << ": " << m.error;
        // The program's own form leaves typed false; a state given in plain words sets it.
        EXPECT_FALSE(m.typed);
        EXPECT_EQ(m.from, "Exeter");
        EXPECT_EQ(m.state, state) << payload;
    }
    // The round trip above would still pass if writer and reader changed together, so the exact
    // text is pinned too. Note that on_line is written "train-on-line".
    EXPECT_EQ(format_instrument_payload("Exeter", "Crediton", BlockState::on_line),
              "pealwire 1 instrument from=Exeter line=Crediton state=train-on-line");
}

TEST(InstrumentPayload, TheStateInWordsAsPeopleTypeIt) {
    // Letter case, blanks around the words, and the choice of space, tab, hyphen or underscore
    // between them make no difference: "  Line_Clear \r\n" reads as "line clear". "normal" is
    // another word for blocked, and "clear" and "on-line" are accepted short forms.
    const struct {
        const char* text;
        BlockState state;
    } cases[] = {
        {"Line Blocked", BlockState::blocked},    {"normal\n", BlockState::blocked},
        {"BLOCKED", BlockState::blocked},         {"line-clear", BlockState::clear},
        {"  Line_Clear \r\n", BlockState::clear}, {"clear", BlockState::clear},
        {"Train On Line", BlockState::on_line},   {"train  on\tline", BlockState::on_line},
        {"on-line", BlockState::on_line},
    };
    for (const auto& c : cases) {
        const InstrumentMessage m = read(state_topic, c.text);
        ASSERT_TRUE(m.ok) << c.text << ": " << m.error;
        EXPECT_TRUE(m.typed) << c.text;
        EXPECT_EQ(m.state, c.state) << c.text;
    }
    // Turned from outside, the own form names who turned it.
    const InstrumentMessage set =
        read(set_topic, "pealwire 1 instrument from=lever_frame line=Crediton state=line-clear");
    ASSERT_TRUE(set.ok) << set.error;
    // The sender need not be the topic's box here, as it must be on the state topic, where
    // from=Cowley is refused below. The line must match on both.
    EXPECT_EQ(set.from, "lever_frame");
    EXPECT_EQ(set.state, BlockState::clear);
}

TEST(InstrumentPayload, ABadMessageIsRefusedWithItsReason) {
    // Ends with a space so that the fields of each row can be appended directly.
    const std::string own = "pealwire 1 instrument ";
    const struct {
        std::string topic;
        // Some literals below are split after a hex escape because the next letter, "c" or "a", is
        // itself a hex digit and would be read into the escape. The row of 9000 blanks before
        // "clear" shows that length counts before trimming: trimmed first, it would be a valid
        // state.
        std::string payload;
        // The exact reason expected. The own form is stricter than typed words: state=Line-Clear
        // is refused for its capitals, and a field given twice is refused even with the same
        // value.
        const char* why;
    } cases[] = {
        {"pealwire/club/box/Exeter/bell", "line clear", "not an instrument's topic"},
        {"pealwire/other/box/Exeter/instrument/Crediton", "line clear",
         "not an instrument's topic"},
        {"pealwire/club/box/Exe ter/instrument/Crediton", "line clear",
         "not an instrument's topic"},
        {"pealwire/club/box/Exeter/instrument/Crediton/set/set", "line clear",
         "not an instrument's topic"},
        {"pealwire/club/box/Exeter/instrument/", "line clear", "not an instrument's topic"},
        {state_topic, "", "empty"},
        {state_topic, " \r\n", "empty"},
        {state_topic, "line clear!", "not an instrument's state"},
        {state_topic, "line", "not an instrument's state"},
        {state_topic, "3 1 1", "not an instrument's state"},
        {state_topic,
         "line\x01"
         "clear",
         "a character outside plain text"},
        {state_topic,
         "Line cl\xc3\xa9"
         "ar",
         "a character outside plain text"},
        {state_topic, std::string(9000, ' ') + "clear", "too long"},
        {state_topic, "pealwire 2 instrument from=Exeter line=Crediton state=line-clear",
         "an unknown version"},
        {state_topic, "pealwire 1 presence from=Exeter state=present", "not an instrument's state"},
        {state_topic, own + "from=Exeter line=Crediton state=line-clear state=line-clear",
         "an unknown, repeated or empty field"},
        {state_topic, own + "from=Exeter line=Crediton state=line-clear run=1",
         "an unknown, repeated or empty field"},
        {state_topic, own + "from= line=Crediton state=line-clear",
         "an unknown, repeated or empty field"},
        {state_topic, own + "fromm=Exeter line=Crediton state=line-clear",
         "an unknown, repeated or empty field"},
        {state_topic, own + "line=Crediton state=line-clear", "no sender, or not a box name"},
        {state_topic, own + "from=Exeter state=line-clear", "no line, or not a box name"},
        {state_topic, own + "from=Exeter line=Crediton",
         "no state, or not line-blocked, line-clear or train-on-line"},
        {state_topic, own + "from=Exeter line=Crediton state=Line-Clear",
         "no state, or not line-blocked, line-clear or train-on-line"},
        {state_topic, own + "from=Exeter line=Cowley state=line-clear",
         "a line other than the topic's"},
        {set_topic, own + "from=Exeter line=Cowley state=line-clear",
         "a line other than the topic's"},
        // Only the box itself says what its commutator shows.
        {state_topic, own + "from=Cowley line=Crediton state=line-clear",
         "a state from a box other than the topic's"},
    };
    for (const auto& c : cases) {
        const InstrumentMessage m = read(c.topic, c.payload);
        // Expectations rather than assertions, so one failing row does not hide the rows after it.
        EXPECT_FALSE(m.ok) << c.topic << " " << c.payload;
        // Compares the characters, not the pointers, so rewording a reason means changing its rows
        // here.
        EXPECT_STREQ(m.error, c.why) << c.topic << " " << c.payload;
    }
}

}  // namespace
