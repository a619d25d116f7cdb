// The box at a terminal over the fake console, a recording line and virtual time: codes that
// arrive are shown and rung at their sender's rhythm, taps on a key go out live and then as a
// whole code, the boxes present are shown as they come and go, the screen comes back as it
// stood after a stop and continue, and nothing a hostile sender writes reaches the screen.
#include "box/box_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bells/code.h"
#include "bells/code_table.h"
#include "bells/strike.h"
#include "console/console.h"
#include "learn/learn_screen.h"
#include "link/headless_box.h"
#include "link/payload.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_keyboard.h"
#include "tests/fakes/fakes.h"

namespace {

constexpr long long ms = 1000;
const char* const bell = "pealwire/club/box/Exeter/bell";
const char* const wav = "/sounds/ding.wav";

// A line that keeps what the box sends on it.
class RecordingLine : public Line {
  public:
    explicit RecordingLine(std::string far) : far_(std::move(far)) {}
    const std::string& far_box() const override { return far_; }
    void send_tap(const LineTap& tap) override { sent.push_back("tap " + text(tap)); }
    void send_code(const LineCode& code) override { sent.push_back("code " + text(code)); }
    std::vector<LineMessage> receive(std::int64_t) override { return {}; }
    LinePresence far_presence() const override { return LinePresence::unknown; }
    std::vector<std::string> sent;

  private:
    static std::string text(const LineTap& tap) {
        return std::to_string(tap.code_seq) + "/" + std::to_string(tap.index) + "@" +
               std::to_string(tap.offset_us / ms);
    }
    static std::string text(const LineCode& code) {
        std::string out = std::to_string(code.code_seq) + " [" + code_text(code.groups) + "]";
        for (std::int64_t at : code.offsets_us) out += " " + std::to_string(at / ms);
        return out;
    }
    std::string far_;
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string status_topic(const std::string& box) {
    return "pealwire/club/box/" + box + "/status";
}

class BoxScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        fake_console::reset(80, 25);
        fake_keyboard::reset();
    }
    void TearDown() override { fake::reset(); }
    TimedKey press(int code, long long at_us) { return TimedKey{code, at_us, false}; }
};

TEST_F(BoxScreenTest, ShowsAndRingsWhatArrivesAtTheSendersRhythm) {
    BoxScreen screen("Exeter", "club", {}, fake::device(), wav, 150 * ms);
    screen.draw_head();
    const LineCode code{4, {3, 1, 1}, {0, 260 * ms, 520 * ms, 1155 * ms, 1790 * ms}};
    const std::string payload = format_code_payload("Crediton", 9, code);
    screen.arrived(BrokerMessage{bell, payload, 10000 * ms});
    // A copy (a redelivery) is neither shown nor rung again.
    screen.arrived(BrokerMessage{bell, payload, 10300 * ms});
    screen.arrived(BrokerMessage{bell, "2 2", 20000 * ms});
    for (long long t = 10000 * ms; t <= 30000 * ms; t = screen.next_deadline_us()) {
        screen.tick(t);
        if (screen.next_deadline_us() == INT64_MAX) break;
    }
    const std::string shown = fake_console::screen();
    EXPECT_TRUE(has(shown, "from Crediton: 3 1 1 /4 Class 4")) << shown;
    EXPECT_TRUE(has(shown, "from (a message): 2 2")) << shown;
    EXPECT_TRUE(has(shown, "No /TO: box")) << shown;
    const std::vector<long long> due = {10150, 10410, 10670, 11305, 11940};
    ASSERT_EQ(fake::strikes().size(), due.size() + 4);
    for (std::size_t i = 0; i < due.size(); ++i) {
        EXPECT_EQ(fake::strikes()[i].due_us, due[i] * ms) << i;
        EXPECT_EQ(fake::strikes()[i].path, wav);
    }
    EXPECT_EQ(fake::strikes()[due.size()].due_us, 20150 * ms);
}

// Two boxes, each handed its own sink, each sent a code: each code rings on its own box's sink
// only, and nothing on the device.
TEST_F(BoxScreenTest, EachBoxRingsToTheSinkItIsHanded) {
    fake::Recorder exeter_bell;
    fake::Recorder crediton_bell;
    BoxScreen exeter("Exeter", "club", {}, exeter_bell, wav, 150 * ms);
    BoxScreen crediton("Crediton", "club", {}, crediton_bell, "/sounds/Ding.WAV", 150 * ms);
    exeter.arrived(BrokerMessage{bell, "2", 1000 * ms});
    crediton.arrived(BrokerMessage{"pealwire/club/box/Crediton/bell", "3 1", 1000 * ms});
    for (BoxScreen* box : {&exeter, &crediton}) {
        for (long long t = 1000 * ms; t != INT64_MAX; t = box->next_deadline_us()) box->tick(t);
    }
    const struct {
        const fake::Recorder& sink;
        const char* path;
        size_t strikes;
    } cases[] = {{exeter_bell, wav, 2}, {crediton_bell, "/sounds/Ding.WAV", 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.sink.strikes().size(), c.strikes) << c.path;
        for (const fake::Strike& s : c.sink.strikes()) EXPECT_EQ(s.path, c.path);
    }
    EXPECT_TRUE(fake::strikes().empty());
}

// Each line rings on its own bell with its own sound: the recording /BELL: gave it, else its line
// bell's, else the box's one sound.
TEST_F(BoxScreenTest, EachLineRingsItsOwnBellAndSound) {
    RecordingLine crediton("Crediton");
    LineSounds sounds;
    sounds.own = {{"Cowley", "/mine/old.wav"}, {"Cowley", "/mine/cowley.wav"}};
    sounds.bells = {"/sounds/line1.wav", "/sounds/line2.wav"};
    BoxScreen screen("Exeter", "club", {&crediton}, fake::device(), wav, 150 * ms, sounds);
    const auto code_from = [](const char* box) {
        return format_code_payload(box, 1, LineCode{1, {1}, {0}});
    };
    // Crediton, its own /TO: box, heard last all the same.
    for (const char* box : {"Cowley", "Newton", "Crediton"}) {
        screen.arrived(BrokerMessage{bell, code_from(box), 1000 * ms});
    }
    for (long long t = 1000 * ms; t != INT64_MAX; t = screen.next_deadline_us()) screen.tick(t);
    std::vector<std::pair<std::string, int>> rung;
    for (const fake::Strike& strike : fake::strikes()) rung.emplace_back(strike.path, strike.bell);
    const std::vector<std::pair<std::string, int>> expected = {
        {"/mine/cowley.wav", 2}, {wav, 3}, {"/sounds/line1.wav", 1}};
    EXPECT_EQ(rung, expected);
}

// Both kinds of box make ready the sink they are handed, with their sound and debug as asked,
// before they reach for the broker (here there is none to reach); a box at a terminal makes
// each of its lines' sounds ready once, a headless box only its own: it reads a line's
// recording as a code comes on it.
TEST_F(BoxScreenTest, EachBoxPreparesTheSinkItIsHanded) {
    LinkSettings link;
    link.box = "Exeter";
    LinkSettings with_lines = link;
    with_lines.sounds.bells = {"/sounds/line1.wav", wav, "/sounds/line3.wav"};
    with_lines.sounds.own = {{"Cowley", "/mine/cowley.wav"}, {"Newton", "/sounds/line1.wav"}};
    const std::vector<std::string> all = {wav, "/sounds/line1.wav", "/sounds/line3.wav",
                                          "/mine/cowley.wav"};
    const struct {
        const char* what;
        int (*run)(const LinkSettings&, Sink&, const char*, bool);
        std::vector<std::string> prepared, prepared_with_lines;
    } cases[] = {{"headless", run_link_box, {wav}, {wav}},
                 {"at a terminal", run_box_screen, {wav}, all}};
    for (const auto& c : cases) {
        fake::Recorder sink;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(c.run(link, sink, wav, true), 2) << c.what;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(sink.prepared(), c.prepared) << c.what;
        EXPECT_TRUE(sink.debug()) << c.what;
        EXPECT_TRUE(fake::device().prepared().empty()) << c.what;
        fake::Recorder lines_sink;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(c.run(with_lines, lines_sink, wav, false), 2) << c.what;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines_sink.prepared(), c.prepared_with_lines) << c.what;
    }
}

TEST_F(BoxScreenTest, TapsGoOutLiveThenAsAWholeCode) {
    RecordingLine crediton("Crediton"), cowley("Cowley");
    BoxScreen screen("Exeter", "club", {&crediton, &cowley}, fake::device(), wav, 150 * ms);
    screen.draw_head();
    EXPECT_TRUE(has(fake_console::screen(), "1 to Crediton, 2 to Cowley"));
    // 2 2 to Crediton, ended by a pause; then 1 to Cowley ended by Crediton's key, then Esc.
    const long long t0 = 5000 * ms;
    for (long long at : {0LL, 260LL, 895LL, 1155LL}) {
        EXPECT_TRUE(screen.key(press('1', t0 + at * ms)));
        screen.tick(t0 + at * ms);
    }
    EXPECT_EQ(screen.next_deadline_us(), t0 + (1155 + box_end_pause_ms) * ms);
    screen.tick(t0 + (1155 + box_end_pause_ms) * ms - 1);
    EXPECT_EQ(crediton.sent.size(), 4u);
    screen.tick(t0 + (1155 + box_end_pause_ms) * ms);
    EXPECT_EQ(crediton.sent,
              (std::vector<std::string>{"tap 1/0@0", "tap 1/1@260", "tap 1/2@895", "tap 1/3@1155",
                                        "code 1 [2 2] 0 260 895 1155"}));
    EXPECT_TRUE(has(fake_console::screen(), "to Crediton: **** 2 2 /ASSIST"))
        << fake_console::screen();
    // Keys that are no tapper key do nothing; a held key's repeat is no tap.
    EXPECT_TRUE(screen.key(press('2', 10000 * ms)));
    EXPECT_TRUE(screen.key(TimedKey{'2', 10050 * ms, true}));
    EXPECT_TRUE(screen.key(press('7', 10100 * ms)));
    EXPECT_TRUE(screen.key(press('x', 10100 * ms)));
    EXPECT_TRUE(screen.key(press('1', 10500 * ms)));
    EXPECT_EQ(cowley.sent, (std::vector<std::string>{"tap 2/0@0", "code 2 [1] 0"}));
    EXPECT_FALSE(screen.key(press(key_esc, 11000 * ms)));
    screen.end_code();
    EXPECT_EQ(crediton.sent.back(), "code 3 [1] 0");
    EXPECT_FALSE(screen.key(press(key_ctrl_c, 11000 * ms)));
    EXPECT_TRUE(fake::strikes().empty());
}

// Each code sent is marked with what became of it at the far box: rung, not rung and why, or
// not heard by its bound; one tapped while the link is down is not sent and says so.
TEST_F(BoxScreenTest, MarksEachCodeSentWithWhatBecameOfIt) {
    RecordingLine crediton("Crediton");
    BoxScreen screen("Exeter", "club", {&crediton}, fake::device(), wav, 150 * ms, {}, 77);
    screen.draw_head();
    const char* const receipts = "pealwire/club/box/Exeter/receipt";
    auto tap_one = [&](long long at_ms) {
        screen.key(press('1', at_ms * ms));
        screen.tick((at_ms + box_end_pause_ms) * ms);
    };
    auto say = [&](long long at_ms, const LinkReceipt& receipt, std::uint32_t run = 77) {
        screen.arrived(
            BrokerMessage{receipts, format_receipt_payload("Crediton", run, receipt), at_ms * ms});
    };
    LinkReceipt heard;
    heard.code_seq = 1;
    heard.in_ms = 150;
    LinkReceipt rung = heard;
    rung.state = LinkReceipt::State::rung;
    rung.strikes = 1;
    // Code 1: heard, then rung.
    tap_one(1000);
    say(3010, heard);
    say(3160, rung);
    EXPECT_TRUE(has(fake_console::screen(), "rung at Crediton: 1")) << fake_console::screen();
    // Code 2: dropped, and a receipt of another run, which is not for this box.
    tap_one(5000);
    LinkReceipt dropped;
    dropped.state = LinkReceipt::State::dropped;
    dropped.code_seq = 2;
    dropped.why = "busy";
    say(7010, dropped, 78);
    EXPECT_FALSE(has(fake_console::screen(), "not rung")) << fake_console::screen();
    say(7010, dropped);
    EXPECT_TRUE(
        has(fake_console::screen(), "not rung at Crediton (its line was taken by other codes"))
        << fake_console::screen();
    // Code 3: no word by its bound, the code's length, the playout delay and the margin.
    tap_one(9000);
    const long long sent_ms = 9000;
    EXPECT_EQ(screen.next_deadline_us(), (sent_ms + 150) * ms + receipt_margin_us);
    screen.tick((sent_ms + 150) * ms + receipt_margin_us - 1);
    EXPECT_FALSE(has(fake_console::screen(), "not heard")) << fake_console::screen();
    screen.tick((sent_ms + 150) * ms + receipt_margin_us);
    EXPECT_TRUE(has(fake_console::screen(), "not heard at Crediton: 1")) << fake_console::screen();
    // The link down: the tap goes nowhere, and the code says it was not sent.
    screen.link_up(false);
    tap_one(20000);
    EXPECT_TRUE(has(fake_console::screen(), "(not sent: the link is down)"))
        << fake_console::screen();
    EXPECT_EQ(crediton.sent.size(), 6u);
    // Nothing waits on the far box but the repetition of the last code it was sent.
    EXPECT_EQ(screen.next_deadline_us(), (sent_ms + block_bound_ms) * ms);
}

// The user's own codes name what arrives and what is tapped, as /LIST and the quiz name them.
TEST_F(BoxScreenTest, NamesCodesByTheUsersOwnCodes) {
    std::vector<UserCode> codes;
    int line = 0;
    std::string error;
    ASSERT_TRUE(parse_user_codes("/4\t3 1 1\tMy own class four\n/PWAY\t1 3\tEngineer's train\n",
                                 &codes, &line, &error))
        << error;
    set_user_codes(codes, "codes.tsv");
    RecordingLine crediton("Crediton");
    BoxScreen screen("Exeter", "club", {&crediton}, fake::device(), wav, 150 * ms);
    screen.draw_head();
    const LineCode code{4, {3, 1, 1}, {0, 260 * ms, 520 * ms, 1155 * ms, 1790 * ms}};
    screen.arrived(BrokerMessage{bell, format_code_payload("Crediton", 9, code), 10000 * ms});
    screen.arrived(BrokerMessage{bell, "3-1-1", 20000 * ms});
    const long long t0 = 30000 * ms;
    for (long long at : {0LL, 635LL, 895LL, 1155LL}) screen.key(press('1', t0 + at * ms));
    screen.end_code();
    set_user_codes({}, "");
    const std::string shown = fake_console::screen();
    EXPECT_TRUE(has(shown, "from Crediton: 3 1 1 /4 My own class four")) << shown;
    EXPECT_TRUE(has(shown, "from (a message): 3 1 1 /4 My own class four")) << shown;
    EXPECT_TRUE(has(shown, "to Crediton: **** 1 3 /PWAY Engineer's train")) << shown;
    EXPECT_FALSE(has(shown, "Class 4")) << shown;
}

TEST_F(BoxScreenTest, ShowsTheBoxesPresentAsTheyComeAndGo) {
    BoxScreen screen("Exeter", "club", {}, fake::device(), wav, 150 * ms);
    screen.draw_head();
    const struct {
        std::string topic;
        std::string payload;
        const char* present;  // the last Present line after it, or null for none new
    } cases[] = {
        {status_topic("Crediton"), format_presence_payload("Crediton", LinePresence::present),
         "Present: Crediton"},
        {status_topic("Cowley"), format_presence_payload("Cowley", LinePresence::present),
         "Present: Cowley, Crediton"},
        // The same again, another box's word, our own status, another layout: nothing new.
        {status_topic("Cowley"), format_presence_payload("Cowley", LinePresence::present), nullptr},
        {status_topic("Cowley"), format_presence_payload("Crediton", LinePresence::gone), nullptr},
        {status_topic("Exeter"), format_presence_payload("Exeter", LinePresence::present), nullptr},
        {"pealwire/other/box/Bath/status", format_presence_payload("Bath", LinePresence::present),
         nullptr},
        {status_topic("Crediton"), format_presence_payload("Crediton", LinePresence::gone),
         "Present: Cowley"},
        {status_topic("Cowley"), format_presence_payload("Cowley", LinePresence::gone),
         "Present: none"},
    };
    int lines = 1;
    for (const auto& c : cases) {
        screen.arrived(BrokerMessage{c.topic, c.payload, 0});
        int count = 0;
        std::string last;
        for (int row = 1; row <= 25; ++row) {
            const std::string text = fake_console::row_trimmed(row);
            if (has(text, "Present:")) {
                ++count;
                last = text;
            }
        }
        if (c.present != nullptr) {
            ++lines;
            EXPECT_TRUE(has(last, c.present)) << c.payload << ": " << last;
        }
        EXPECT_EQ(count, lines) << c.payload;
    }
    screen.link_note("link lost, reconnecting", false);
    EXPECT_TRUE(has(fake_console::screen(), "link lost, reconnecting"));
}

// The names of a flood: "Flood000" on.
std::string flood_name(int n) {
    const std::string number = std::to_string(n);
    return "Flood" + std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
}

// "Flood000" to the flood's name `last`, as a Present line lists them.
std::string floods(int last) {
    std::string names = flood_name(0);
    for (int n = 1; n <= last; ++n) names += ", " + flood_name(n);
    return names;
}

// Every row of the screen end to end, so that a line that wraps reads as one.
std::string rows_joined() {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += fake_console::row(row);
    return text;
}

// A flood of presence names (retained, so a box that starts hears them all at once) against the
// boxes of this one's own lines: those are always kept, named and in sight; boxes that leave
// give their places up; the others are kept to a bound and, past a few rows of names, counted.
TEST_F(BoxScreenTest, AFloodOfNamesNeverHidesTheBoxesOfItsLines) {
    struct Step {
        const char* name;  // or null for the first `count` names of a flood
        int count;
        LinePresence state;
    };
    const LinePresence present = LinePresence::present, gone = LinePresence::gone;
    // Of the 256 others kept, as many as make 400 characters of names are named (40 of the
    // flood's, 39 beside Crediton's name), the rest counted.
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::string present;  // the last Present line, after "Present: "
    } cases[] = {
        {"a flood, then the boxes of the lines",
         {{nullptr, 256, present}, {"Crediton", 1, present}, {"Yeoford", 1, present}},
         "Crediton, " + floods(38) + ", Yeoford and 217 more"},
        {"the boxes of the lines, then a flood",
         {{"Crediton", 1, present}, {"Yeoford", 1, present}, {nullptr, 256, present}},
         "Crediton, " + floods(38) + ", Yeoford and 217 more"},
        {"a flood past the bound", {{nullptr, 300, present}}, floods(39) + " and 216 more"},
        {"boxes that left",
         {{nullptr, 256, present}, {nullptr, 256, gone}, {"Newcomer", 1, present}},
         "Newcomer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_console::reset(80, 25);
        RecordingLine crediton("Crediton"), yeoford("Yeoford");
        BoxScreen screen("Exeter", "club", {&crediton, &yeoford}, fake::device(), wav, 150 * ms);
        learn::redraw(" PEALWIRE box Exeter");
        screen.draw_head();
        for (const Step& step : c.steps) {
            for (int n = 0; n < step.count; ++n) {
                const std::string name = step.name != nullptr ? step.name : flood_name(n);
                screen.arrived(BrokerMessage{status_topic(name),
                                             format_presence_payload(name, step.state), 0});
            }
        }
        const std::string expected = " Present: " + c.present + " ";
        EXPECT_TRUE(has(rows_joined(), expected)) << fake_console::screen();
        clear_screen(' ', -1);
        screen.redraw();
        EXPECT_TRUE(has(rows_joined(), expected)) << fake_console::screen();
    }
}

TEST_F(BoxScreenTest, NothingHostileReachesTheScreen) {
    BoxScreen screen("Exeter", "club", {}, fake::device(), wav, 150 * ms);
    const std::string hostile[] = {
        "pealwire 1 code from=\x1b[2JEvil run=1 seq=1 at=0",
        "pealwire 1 code from=Evil\x07 run=1 seq=1 at=0",
        "pealwire 1 code from=Crediton run=1 seq=1 at=0 groups=1\x1b]0;pwn\x07",
        "3 1 1\x1b[31m",
        "\x1b[2J",
        std::string("pealwire 1 presence from=Crediton state=present\0\x1b[H", 52),
        std::string(9000, '3'),
    };
    for (const std::string& payload : hostile) {
        screen.arrived(BrokerMessage{bell, payload, 0});
        screen.arrived(BrokerMessage{status_topic("Crediton"), payload, 0});
    }
    screen.tick(10000 * ms);
    EXPECT_EQ(screen.bad_count(), 2 * std::size(hostile));
    for (const fake_console::Write& write : fake_console::writes()) {
        EXPECT_EQ(write.text.find_first_of("\x1b\x07"), std::string::npos) << write.text;
        EXPECT_FALSE(has(write.text, "Evil"));
    }
    EXPECT_TRUE(fake::strikes().empty());
}

// Stopped (Ctrl-Z) and continued (fg) with the shell's text over the screen: the redraw puts
// back every row and the cursor as they stood, at each kind of place the screen can be in, and
// what comes after goes on from there as it would have.
TEST_F(BoxScreenTest, DrawnAgainAsItStoodAfterAStop) {
    struct Case {
        const char* where;
        bool keys;
        int taps;  // on key 1 at the end, the code left open
    };
    const Case cases[] = {
        {"just started, no /TO: box", false, 0},
        {"codes shown", true, 0},
        {"a code being tapped", true, 3},
    };
    const LineCode code{4, {3, 1, 1}, {0, 260 * ms, 520 * ms, 1155 * ms, 1790 * ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        std::vector<std::string> screens;
        std::vector<std::vector<std::string>> sent;
        for (bool stop : {false, true}) {
            fake::reset();
            fake_console::reset(80, 25);
            RecordingLine crediton("Crediton");
            std::vector<Line*> lines;
            if (c.keys) lines.push_back(&crediton);
            BoxScreen screen("Exeter", "club", lines, fake::device(), wav, 150 * ms);
            learn::redraw(" PEALWIRE box Exeter");
            screen.draw_head();
            if (c.keys) {
                screen.arrived(
                    BrokerMessage{status_topic("Crediton"),
                                  format_presence_payload("Crediton", LinePresence::present), 0});
                screen.arrived(BrokerMessage{bell, format_code_payload("Crediton", 9, code), 0});
                screen.link_note("link lost, reconnecting", false);
            }
            for (int n = 0; n < c.taps; ++n) screen.key(press('1', 5000 * ms + n * 260 * ms));
            if (stop) {
                clear_screen(' ', -1);
                stdout_printf(
                    "[1]+  Stopped    pealwire /BOX:Exeter\n$ fg\npealwire /BOX:Exeter\n");
                screen.redraw();
            }
            // One tap more and the pause that ends the code.
            screen.key(press('1', 6000 * ms));
            screen.tick(9000 * ms);
            screens.push_back(fake_console::screen() + "cursor " +
                              std::to_string(fake_console::col()) + "," +
                              std::to_string(fake_console::row_of_cursor()));
            sent.push_back(crediton.sent);
        }
        EXPECT_EQ(screens[1], screens[0]);
        EXPECT_EQ(screens[1].find("Stopped"), std::string::npos) << screens[1];
        EXPECT_EQ(sent[1], sent[0]);
        EXPECT_EQ(fake_console::attr_at(1, 1), learn::attr_title);
    }
}

// More shown than the screen holds: the title bar and the keys on top, then the latest lines,
// the last at the bottom.
TEST_F(BoxScreenTest, ARedrawShowsTheLatestThatFit) {
    RecordingLine crediton("Crediton");
    BoxScreen screen("Exeter", "club", {&crediton}, fake::device(), wav, 150 * ms);
    learn::redraw(" PEALWIRE box Exeter");
    screen.draw_head();
    for (int n = 1; n <= 40; ++n) {
        const std::string present = "Box" + std::to_string(n);
        screen.arrived(BrokerMessage{status_topic(present),
                                     format_presence_payload(present, LinePresence::present), 0});
    }
    // The lines wrap: the latest list of the boxes present takes several rows.
    ASSERT_FALSE(has(fake_console::screen(), "PEALWIRE box"));
    std::vector<std::string> before;
    for (int row = 1; row <= 25; ++row) before.push_back(fake_console::row_trimmed(row));
    clear_screen(' ', -1);
    screen.redraw();
    EXPECT_TRUE(has(fake_console::row_trimmed(1), "PEALWIRE box Exeter"));
    EXPECT_TRUE(has(fake_console::row_trimmed(2), "Tapper keys: 1 to Crediton"));
    EXPECT_TRUE(has(fake_console::row_trimmed(3), "A pause of two seconds"));
    EXPECT_TRUE(has(fake_console::row_trimmed(4), "Q W E turn your instrument"));
    EXPECT_TRUE(has(fake_console::row_trimmed(5), "Crediton yours QWE"));
    // Below the keys and the instruments, whole lines only, as the last rows stood before, with
    // no more than a line's rows left over; the cursor on the row after them.
    EXPECT_TRUE(has(fake_console::row_trimmed(6), " Present: ")) << fake_console::screen();
    const int used = fake_console::row_of_cursor() - 6;
    EXPECT_GT(used, 21 - 6) << fake_console::screen();
    for (int i = 0; i < used; ++i) {
        EXPECT_EQ(fake_console::row_trimmed(6 + i), before[static_cast<std::size_t>(24 - used + i)])
            << i;
    }
    EXPECT_TRUE(has(fake_console::screen(), "Box40")) << fake_console::screen();
    EXPECT_EQ(fake_console::col(), 1);
}

}  // namespace

// The instruments drawn and worked as the shift draws and works them: a row for each line in the
// order of its tapper key, the commutator turned by Q W E on the first line and I O P on the
// second, a state a key in either letter case; with three lines or more Tab moves I O P on to the
// next line and round, and the row shows which line they turn. The far boxes are not heard from:
// every repeater is unknown.
TEST_F(BoxScreenTest, TheInstrumentsAreDrawnAndWorkedWithTheShiftsKeys) {
    const char* const lc = "[LC \\ TOL] Line clear     ";
    const char* const lb = "[LC | TOL] Line blocked   ";
    const char* const tol = "[LC / TOL] Train on line  ";
    const std::string unknown = " repeater [LC ? TOL] unknown";
    const struct {
        const char* name;
        std::vector<std::string> far;
        std::vector<int> keys;
        std::vector<std::string> rows;  // each line's, after the keys
    } cases[] = {
        {"one line, each key its state",
         {"Crediton"},
         {'e', 'Q'},
         {std::string("Crediton yours QWE ") + lc}},
        {"one line, the keys of no line",
         {"Crediton"},
         {'I', 'p', 'r', box_choose_key},
         {std::string("Crediton yours QWE ") + lb}},
        {"two lines, one key each",
         {"Crediton", "Newton"},
         {'P', 'q', 'w', 'i'},
         {std::string("Crediton yours QWE ") + lb, std::string("Newton   yours IOP ") + lc}},
        {"three lines, I O P moved on",
         {"Crediton", "Newton", "Dawlish"},
         {'i', box_choose_key, 'E', 'p'},
         {std::string("Crediton yours QWE ") + tol, std::string("Newton   yours     ") + lc,
          std::string("Dawlish  yours IOP ") + tol}},
        {"three lines, I O P round to the second",
         {"Crediton", "Newton", "Dawlish"},
         {box_choose_key, box_choose_key, 'o', 'I'},
         {std::string("Crediton yours QWE ") + lb, std::string("Newton   yours IOP ") + lc,
          std::string("Dawlish  yours     ") + lb}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake_console::reset(80, 25);
        std::vector<RecordingLine> far(c.far.begin(), c.far.end());
        std::vector<Line*> lines;
        for (RecordingLine& line : far) lines.push_back(&line);
        BoxScreen screen("Exeter", "club", lines, fake::device(), wav, 150 * ms);
        learn::redraw(" PEALWIRE box Exeter");
        screen.draw_head();
        long long at = 1000 * ms;
        for (int key : c.keys) EXPECT_TRUE(screen.key(press(key, at += 500 * ms)));
        const std::string shown = fake_console::screen();
        const int first = c.far.size() > 2 ? 6 : 5;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(fake_console::row_trimmed(first + static_cast<int>(i)), c.rows[i] + unknown)
                << shown;
        }
        // The turning keys tap nothing.
        for (const RecordingLine& line : far) EXPECT_TRUE(line.sent.empty()) << line.far_box();
    }
}

// The head in sight at 80 x 24 with nine lines, as many as there are tapper keys, and more shown
// below than fits: the head's rows stop short of the last column, the keys' list broken between
// its boxes, a name too long for 80 columns cut and marked, whole in a wider window.
TEST_F(BoxScreenTest, NineLinesOfInstrumentsFitTheWindow) {
    const std::string long_name = "Exeter_St_Davids_West_Junction";
    const struct {
        int cols;
        std::string shown;  // the long name's row starts so
        std::string last;   // and the last line's
    } cases[] = {{80, "Exeter_~ yours QWE ", "Box9     yours    "},
                 {120, long_name + " yours QWE ", "Box9" + std::string(26, ' ') + " yours    "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cols);
        fake::reset();
        fake_console::reset(c.cols, 24);
        std::vector<RecordingLine> far;
        far.emplace_back(long_name);
        for (int n = 2; n <= 9; ++n) far.emplace_back("Box" + std::to_string(n));
        std::vector<Line*> lines;
        for (RecordingLine& line : far) lines.push_back(&line);
        BoxScreen screen("Exeter", "club", lines, fake::device(), wav, 150 * ms);
        learn::redraw(" PEALWIRE box Exeter");
        screen.draw_head();
        for (int n = 1; n <= 30; ++n) {
            const std::string present = "Other" + std::to_string(n);
            screen.arrived(BrokerMessage{
                status_topic(present), format_presence_payload(present, LinePresence::present), 0});
        }
        screen.key(press('q', 5000 * ms));
        EXPECT_TRUE(has(fake_console::row_trimmed(1), "PEALWIRE box Exeter"));
        EXPECT_TRUE(has(fake_console::row_trimmed(2), "Tapper keys: 1 to " + long_name));
        int row = 1;
        while (row <= 24 && !has(fake_console::row_trimmed(row), "Tab moves I O P")) ++row;
        ASSERT_LE(row, 24) << fake_console::screen();
        EXPECT_EQ(fake_console::row_trimmed(row + 1).substr(0, c.shown.size()), c.shown);
        EXPECT_TRUE(has(fake_console::row_trimmed(row + 1), "Line clear"));
        EXPECT_EQ(fake_console::row_trimmed(row + 9).substr(0, c.last.size()), c.last);
        EXPECT_TRUE(has(fake_console::row_trimmed(row + 10), " Present: "))
            << fake_console::screen();
        for (int r = 1; r <= row + 9; ++r) {
            EXPECT_EQ(fake_console::row(r).back(), ' ') << "row " << r << "\n"
                                                        << fake_console::screen();
        }
    }
}

// A strike goes to the sound output ahead of its time, and the output places it at its time:
// a box woken late on a loaded machine keeps the rhythm until it is later than both allowances.
// A code's strikes wake the sink (a device resting after a quiet while) as soon as they arrive,
// the playout delay ahead of the first; nothing waiting, nothing wakes it.
TEST_F(BoxScreenTest, ACodeWakesTheSinkAheadOfItsStrikes) {
    fake::Recorder sink;
    BoxScreen screen("Exeter", "club", {}, sink, wav, 150 * ms);
    screen.tick(9000 * ms);
    EXPECT_TRUE(sink.prepared().empty());
    screen.arrived(BrokerMessage{bell, "2", 10000 * ms});
    screen.tick(10000 * ms);
    EXPECT_EQ(sink.prepared(), std::vector<std::string>{wav});
    EXPECT_TRUE(sink.strikes().empty());
    for (long long t = 10000 * ms; t != INT64_MAX; t = screen.next_deadline_us()) screen.tick(t);
    ASSERT_EQ(sink.strikes().size(), 2u);
    const size_t woken = sink.prepared().size();
    screen.tick(20000 * ms);
    EXPECT_EQ(sink.prepared().size(), woken);
}

TEST_F(BoxScreenTest, StrikesGoOutAheadOfTheirTime) {
    BoxScreen screen("Exeter", "club", {}, fake::device(), wav, 150 * ms);
    screen.arrived(BrokerMessage{bell, "2", 10000 * ms});
    const long long due = 10150 * ms;
    EXPECT_EQ(screen.next_deadline_us(), due - playout_lead_us);
    screen.tick(due - playout_lead_us);
    ASSERT_EQ(fake::strikes().size(), 1u);
    EXPECT_EQ(fake::strikes()[0].due_us, due);
    const struct {
        long long now_us, placed_us;
    } placements[] = {
        {due - playout_lead_us, due},
        {due, due},
        {due + pacer_rebase_us - 1, due},
        {due + pacer_rebase_us, due + pacer_rebase_us},
    };
    for (const auto& p : placements) {
        EXPECT_EQ(strike_time_us(StrikeRequest{wav, due, due}, p.now_us), p.placed_us) << p.now_us;
    }
    EXPECT_EQ(strike_time_us(StrikeRequest{wav, strike_due_now, 0}, due), due);
}
