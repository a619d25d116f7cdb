// The bell player's rhythm, on virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bells/player.h"
#include "tests/fakes/fakes.h"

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
        play_signal("bell.wav", c.code, 0);
        EXPECT_EQ(strike_times_ms(), schedule(c.groups, 260, 75)) << c.code;
        for (const fake::Strike& s : fake::strikes()) EXPECT_EQ(s.path, "bell.wav");
    }
}

TEST_F(Player, SevenFiveFiveTakesItsNominalSleeps) {
    play_signal("bell.wav", "7 5 5", 0);
    ASSERT_EQ(fake::strikes().size(), 17u);
    EXPECT_EQ(fake::strikes()[7].time_us - fake::strikes()[6].time_us, 635000);
    EXPECT_EQ(fake::now_us() - fake::strikes().front().time_us,
              (17 * 260 + 3 * 375 + 100) * 1000LL);
}

TEST_F(Player, SarcasticTempo) {
    strike_interval_ms = 460;
    group_gap_unit_ms = 150;
    play_signal("bell.wav", "2 1", 0);
    EXPECT_EQ(strike_times_ms(), schedule({2, 1}, 460, 150));
    EXPECT_EQ(strike_times_ms()[2] - strike_times_ms()[1], 1210);
}

TEST_F(Player, NothingToRingStillSleepsTheClosingPause) {
    play_bell("bell.wav", 0, -1, 0, 0, 0);
    EXPECT_TRUE(fake::strikes().empty());
    EXPECT_EQ(fake::now_us(), 100000);
}

TEST_F(Player, EmptyCodeOrPathRingsNothing) {
    play_signal("bell.wav", "", 0);
    play_signal("bell.wav", "- -", 0);
    play_bell("", 3, 0, 0, 0, 0);
    play_bell(nullptr, 3, 0, 0, 0, 0);
    EXPECT_TRUE(fake::strikes().empty());
    EXPECT_EQ(fake::now_us(), 0);
}

TEST_F(Player, DebugLines) {
    ::testing::internal::CaptureStdout();
    play_signal("b.wav", "x", 1);
    play_signal("b.wav", "", 1);
    play_signal("b.wav", "3 1 1 2 9", 1);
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
        play_bell("other.wav", 5, 0, 0, 0, 1);
    });
    ::testing::internal::CaptureStdout();
    play_bell("bell.wav", 2, 0, 0, 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "DEBUG: play_bell(\"other.wav\",5,0,0,0)\n");
    ASSERT_EQ(fake::strikes().size(), 2u);
    EXPECT_EQ(fake::strikes()[1].path, "bell.wav");

    // The flag is clear again once the ring is over.
    fake::on_strike(nullptr);
    play_bell("again.wav", 1, 0, 0, 0, 0);
    EXPECT_EQ(fake::strikes().back().path, "again.wav");
}

}  // namespace
