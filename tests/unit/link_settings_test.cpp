// The linked modes' reading of the command line: the link switches' values and the broker's
// address.
#include "link/link_settings.h"
#include "link/headless_box.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Without a port the scheme decides: 1883 for a bare host or mqtt, 8883 for mqtts. A port that is
// given replaces it but leaves TLS to the scheme, so mqtts on 443 is still TLS. Ports run from 1
// to 65535 in digits alone, which refuses 0, 65536, "+80" and "1883x". An IPv6 address comes in
// brackets, which are taken off the host.
TEST(LinkMode, BrokerAddresses) {
    const struct {
        const char* text;
        const char* host;  // null: refused
        // Port and tls are compared only for accepted addresses; in a refused row they are
        // fillers.
        int port;
        bool tls;
    } cases[] = {
        {"localhost", "localhost", 1883, false},
        {"localhost:1883", "localhost", 1883, false},
        {"127.0.0.1:18830", "127.0.0.1", 18830, false},
        {"mqtt://broker.example:1884", "broker.example", 1884, false},
        {"mqtt://broker.example/", "broker.example", 1883, false},
        {"mqtts://broker.example", "broker.example", 8883, true},
        {"mqtts://broker.example:443", "broker.example", 443, true},
        {"[::1]:1883", "::1", 1883, false},
        {"mqtts://[::1]", "::1", 8883, true},
        {"", nullptr, 0, false},
        {"http://broker.example", nullptr, 0, false},
        {"broker.example:0", nullptr, 0, false},
        {"broker.example:65536", nullptr, 0, false},
        {"broker.example:-1", nullptr, 0, false},
        {"broker.example:+80", nullptr, 0, false},
        {"broker.example:", nullptr, 0, false},
        {"broker.example:1883x", nullptr, 0, false},
        {"user:secret@broker.example", nullptr, 0, false},
        {"broker example", nullptr, 0, false},
        {"-oProxyCommand", nullptr, 0, false},
        {"[::1", nullptr, 0, false},
        {"[::1]x", nullptr, 0, false},
    };
    for (const auto& c : cases) {
        BrokerSettings settings;
        std::string error;
        const bool ok = parse_broker_address(c.text, &settings, &error);
        EXPECT_EQ(ok, c.host != nullptr) << c.text;
        if (!ok) {
            // A refusal has to come with a message, as false alone would not tell the user what
            // was wrong.
            EXPECT_FALSE(error.empty()) << c.text;
            // Needed as well as tidy: a refused row has a null host, and comparing a std::string
            // with a null pointer is undefined.
            continue;
        }
        EXPECT_EQ(settings.host, c.host) << c.text;
        EXPECT_EQ(settings.port, c.port) << c.text;
        EXPECT_EQ(settings.tls, c.tls) << c.text;
    }
}

// Each row applies one value to fresh settings, so an error from one cannot show in the next.
// Names refuse spaces, control characters and the MQTT wildcards # and +; playout is a whole
// number from 0 to 2000, both ends included; a bell needs a valid box name and a file on either
// side of its first equals sign.
TEST(LinkMode, SwitchValues) {
    const struct {
        SwitchAction action;
        const char* value;
        bool ok;
    } cases[] = {
        {SwitchAction::link_to, "Exeter", true},
        {SwitchAction::link_to, "", false},
        {SwitchAction::link_to, "Exe ter", false},
        {SwitchAction::link_to, "Exeter/#", false},
        {SwitchAction::link_box, "St_Davids-2", true},
        {SwitchAction::link_box, "\x1b[2J", false},
        {SwitchAction::link_layout, "club", true},
        {SwitchAction::link_layout, "club/+", false},
        {SwitchAction::link_broker, "localhost:1883", true},
        {SwitchAction::link_broker, "", false},
        {SwitchAction::link_playout, "0", true},
        {SwitchAction::link_playout, "2000", true},
        {SwitchAction::link_playout, "2001", false},
        {SwitchAction::link_playout, "-1", false},
        {SwitchAction::link_playout, "150ms", false},
        {SwitchAction::link_playout, "", false},
        {SwitchAction::link_bell, "Cowley=cowley.wav", true},
        {SwitchAction::link_bell, "Cowley=/my recordings/a=b.wav", true},
        {SwitchAction::link_bell, "Cowley", false},
        {SwitchAction::link_bell, "Cowley=", false},
        {SwitchAction::link_bell, "=cowley.wav", false},
        {SwitchAction::link_bell, "Cow ley=cowley.wav", false},
        {SwitchAction::link_bell, "", false},
    };
    for (const auto& c : cases) {
        LinkSettings link;
        link_apply_switch(c.action, c.value, &link);
        // A bad value is reported through link.error, which stays empty when the value is taken.
        EXPECT_EQ(link.error.empty(), c.ok) << c.value;
        // This binds only the refused rows: even a bad value must leave the link wanted, so that
        // the program does not go on as if no link switch had been given.
        EXPECT_TRUE(link_wanted(link) || c.ok) << c.value;
    }
    // Now several switches on one settings object: a repeated /TO: adds a box, keeping the order
    // given, and playout is stored as a number.
    LinkSettings link;
    link_apply_switch(SwitchAction::link_to, "Exeter", &link);
    link_apply_switch(SwitchAction::link_to, "Cowley", &link);
    link_apply_switch(SwitchAction::link_playout, "40", &link);
    EXPECT_EQ(link.to, (std::vector<std::string>{"Exeter", "Cowley"}));
    EXPECT_EQ(link.playout_ms, 40);
    EXPECT_TRUE(link_wanted(link));
    // Settings that no switch has touched ask for no link.
    EXPECT_FALSE(link_wanted(LinkSettings{}));
    // A line's recording: the box before the first =, the file as given after it.
    link_apply_switch(SwitchAction::link_bell, "Cowley=/my recordings/a=b.wav", &link);
    link_apply_switch(SwitchAction::link_bell, "Exeter=exeter.wav", &link);
    // Bells also add up in the order given, as pairs of box and file. The second equals sign in
    // "a=b.wav" stays in the file name.
    EXPECT_EQ(link.sounds.own,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Cowley", "/my recordings/a=b.wav"}, {"Exeter", "exeter.wav"}}));
}

// The switch table knows the link switches by their prefix, value after the colon.
TEST(LinkMode, TheTableKnowsTheLinkSwitches) {
    // Lower-case rows stand beside upper-case ones because the prefix matches in either case.
    const struct {
        const char* arg;
        SwitchAction action;
    } cases[] = {
        {"/TO:Exeter", SwitchAction::link_to},
        {"/to:Exeter", SwitchAction::link_to},
        {"/BOX:Exeter", SwitchAction::link_box},
        {"/BROKER:x", SwitchAction::link_broker},
        {"/LAYOUT:club", SwitchAction::link_layout},
        {"/PLAYOUT:90", SwitchAction::link_playout},
        {"/bell:Cowley=x.wav", SwitchAction::link_bell},
    };
    for (const auto& c : cases) {
        const SwitchInfo* row = match_switch(c.arg);
        // Ends the test on a missing row, since the next line reads through the pointer.
        ASSERT_NE(row, nullptr) << c.arg;
        EXPECT_EQ(row->action, c.action) << c.arg;
    }
    // The codes and options that start alike are what they were.
    EXPECT_EQ(match_switch("/TOS")->action, SwitchAction::ring);
    // Compares the characters, not the pointers. "/TOS" keeps its own code because the link switch
    // needs the colon straight after "/TO".
    EXPECT_STREQ(match_switch("/TOS")->code, "2 1");
    EXPECT_EQ(match_switch("/PAUSE")->action, SwitchAction::pause);
    // Without its colon the prefix matches no row, and the result is null.
    EXPECT_EQ(match_switch("/TO"), nullptr);
}

}  // namespace
