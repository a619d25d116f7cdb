// The bell player's rhythm, on virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bells/player.h"
#include "tests/fakes/fakes.h"
#include "util/clock.h"

namespace {

class Player : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
    void TearDown() override { fake::reset(); }
};

// Strike times in ms from the first strike.
std::vector<long long> strike_times_ms() {
    std::vector<long long> times;
    for (const fake::Strike& s : fake::strikes()) {
        times.push_back((s.time_us - fake::strikes().front().time_us) / 1000);
    }
    return times;
}

// The nominal schedule for groups at a tempo.
std::vector<long long> schedule(std::vector<int> groups, int interval, int gap_unit) {
    std::vector<long long> times;
    long long t = 0;
    for (int g : groups) {
        for (int i = 0; i < g; ++i, t += interval) times.push_back(t);
        t += 5 * gap_unit;
    }
    return times;
}

TEST(PlayerSchedule, CodesRingTheirGroupsInRhythm) {
    struct Case {
        const char* code;
        std::vector<int> groups;
    } cases[] = {
        {"7 5 5", {7, 5, 5}},
        {"16", {16}},
        {"0 3", {3}},  // a zero group adds no pause
        {"1 2 3 4 5", {1, 2, 3, 4}},
        {"1,1.3/2", {1, 1, 3, 2}},
        {"x 1 1 1 1", {1, 1, 1}},
        {"4294967299", {3}},  // 2^32 + 3
        {"65537", {1}},       // 2^16 + 1 keeps its low 16 bits
        {"32769", {}},        // 2^15 + 1 reads as -32767
        {"x", {}},
    };
    for (const Case& c : cases) {
        fake::reset();
        play_signal(fake::device(), normal_tempo, "bell.wav", c.code, 0);
        EXPECT_EQ(strike_times_ms(), schedule(c.groups, 260, 75)) << c.code;
        for (const fake::Strike& s : fake::strikes()) EXPECT_EQ(s.path, "bell.wav");
    }
}

TEST_F(Player, SevenFiveFiveTakesItsNominalSleeps) {
    play_signal(fake::device(), normal_tempo, "bell.wav", "7 5 5", 0);
    ASSERT_EQ(fake::strikes().size(), 17u);
    EXPECT_EQ(fake::strikes()[7].time_us - fake::strikes()[6].time_us, 635000);
    EXPECT_EQ(fake::now_us() - fake::strikes().front().time_us,
              (17 * 260 + 3 * 375 + 100) * 1000LL);
}

// Stopped (SIGSTOP, Ctrl-Z) in the middle of "7 5 5": the strikes that fell due meanwhile do
// not all fire on resume; the rest of the code keeps its rhythm from the wake-up. A wake-up
// only a little late keeps the chain, so its strike can still be placed where it was due.
TEST(PlayerStopped, TheRestOfTheCodeKeepsItsRhythm) {
    const std::vector<long long> nominal = schedule({7, 5, 5}, 260, 75);
    struct Case {
        const char* what;
        long long stop_at_ms, stopped_us;
        size_t first_moved;  // index of the first strike after the stop
        long long moved_us;  // how far it and every later strike moved
        long long late_us;   // how late that strike's wake-up stays, unrebased
    } cases[] = {
        // Strike 6 at 1300 ms, its sleep due at 1560 ms.
        {"within a group", 1400, 2000000, 6, 1840000, 0},
        // Strike 7 at 1560 ms, then 260 + 5 x 75 ms to strike 8 at 2195 ms.
        {"within the pause between groups", 1700, 2000000, 7, 1880000, 0},
        {"right after a strike", 1300, 2000000, 6, 1740000, 0},
        {"a little late", 1400, 189000, 6, 0, 29000},
        {"just too late", 1400, 190000, 6, 30000, 0},
        {"in the closing pause", 5000, 2000000, 17, 0, 0},
    };
    for (const Case& c : cases) {
        fake::reset();
        fake::stop_at(c.stop_at_ms * 1000, c.stopped_us);
        play_signal(fake::device(), normal_tempo, "bell.wav", "7 5 5", 0);
        const std::vector<fake::Strike>& strikes = fake::strikes();
        ASSERT_EQ(strikes.size(), nominal.size()) << c.what;
        for (size_t i = 0; i < strikes.size(); ++i) {
            const long long moved = i < c.first_moved ? 0 : c.moved_us;
            const long long late = i == c.first_moved ? c.late_us : 0;
            EXPECT_EQ(strikes[i].time_us, nominal[i] * 1000 + moved + late) << c.what << " " << i;
            // What a sound service takes as the strike's due time: the re-based one.
            if (i == 0) continue;
            EXPECT_EQ(strikes[i].due_us, strikes[i].time_us - late) << c.what << " " << i;
            // Its place in the schedule, which the stop does not move.
            EXPECT_EQ(strikes[i].nominal_us, nominal[i] * 1000) << c.what << " " << i;
            EXPECT_GE(strikes[i].time_us - strikes[i - 1].time_us, 260000) << c.what << " " << i;
        }
    }
    fake::reset();
}

TEST_F(Player, SarcasticTempo) {
    play_signal(fake::device(), sarcastic_tempo, "bell.wav", "2 1", 0);
    EXPECT_EQ(strike_times_ms(), schedule({2, 1}, 460, 150));
    EXPECT_EQ(strike_times_ms()[2] - strike_times_ms()[1], 1210);
}

// Two rings, each handed its own sink: every strike goes to the sink its ring was handed, none
// to the other or to the device.
TEST_F(Player, EachRingStrikesToTheSinkItIsHanded) {
    fake::Recorder first;
    fake::Recorder second;
    play_signal(first, normal_tempo, "first.wav", "2", 0);
    play_signal(second, normal_tempo, "second.wav", "3 1", 0);
    play_signal(first, normal_tempo, "first.wav", "1", 0);
    const struct {
        const fake::Recorder& sink;
        const char* path;
        size_t strikes;
    } cases[] = {{first, "first.wav", 3}, {second, "second.wav", 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.sink.strikes().size(), c.strikes) << c.path;
        for (const fake::Strike& s : c.sink.strikes()) EXPECT_EQ(s.path, c.path);
    }
    EXPECT_TRUE(fake::strikes().empty());
}

TEST_F(Player, NothingToRingStillSleepsTheClosingPause) {
    play_bell(fake::device(), normal_tempo, "bell.wav", 0, -1, 0, 0, 0);
    EXPECT_TRUE(fake::strikes().empty());
    EXPECT_EQ(fake::now_us(), 100000);
}

TEST_F(Player, EmptyCodeOrPathRingsNothing) {
    play_signal(fake::device(), normal_tempo, "bell.wav", "", 0);
    play_signal(fake::device(), normal_tempo, "bell.wav", "- -", 0);
    play_bell(fake::device(), normal_tempo, "", 3, 0, 0, 0, 0);
    play_bell(fake::device(), normal_tempo, nullptr, 3, 0, 0, 0, 0);
    EXPECT_TRUE(fake::strikes().empty());
    EXPECT_EQ(fake::now_us(), 0);
}

TEST_F(Player, DebugLines) {
    ::testing::internal::CaptureStdout();
    play_signal(fake::device(), normal_tempo, "b.wav", "x", 1);
    play_signal(fake::device(), normal_tempo, "b.wav", "", 1);
    play_signal(fake::device(), normal_tempo, "b.wav", "3 1 1 2 9", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "DEBUG: play_signal(\"b.wav\",\"x\")\n"
              "DEBUG: play_bell(\"b.wav\",0,0,0,0)\n"
              "DEBUG: play_signal(\"b.wav\",\"\")\n"
              "DEBUG: play_signal(\"b.wav\",\"3 1 1 2 9\")\n"
              "DEBUG: play_bell(\"b.wav\",3,1,1,2)\n");
}

TEST_F(Player, ANestedRingReturnsAtOnceButStillPrints) {
    bool nested = false;
    fake::on_strike([&nested] {
        if (nested) return;
        nested = true;
        play_bell(fake::device(), normal_tempo, "other.wav", 5, 0, 0, 0, 1);
    });
    ::testing::internal::CaptureStdout();
    play_bell(fake::device(), normal_tempo, "bell.wav", 2, 0, 0, 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "DEBUG: play_bell(\"other.wav\",5,0,0,0)\n");
    ASSERT_EQ(fake::strikes().size(), 2u);
    EXPECT_EQ(fake::strikes()[1].path, "bell.wav");

    // The flag is clear again once the ring is over.
    fake::on_strike(nullptr);
    play_bell(fake::device(), normal_tempo, "again.wav", 1, 0, 0, 0, 0);
    EXPECT_EQ(fake::strikes().back().path, "again.wav");
}

}  // namespace
