// The tapper's decoder over tables of press times: groups, the beat it learns, the gaps
// against the expert's rhythm, and the presses it leaves out.
#include "learn/tap_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "bells/code.h"

namespace {

// Presses at the given gaps (ms) from a first press at 1 s.
std::vector<TapPress> presses_after(const std::vector<int>& gaps) {
    std::vector<TapPress> presses{{1000000, false}};
    for (int gap : gaps) presses.push_back({presses.back().at_us + gap * 1000LL, false});
    return presses;
}

// A beat that drifts from `from` to `to` ms over a code, with group gaps that keep the
// expert's proportion to the beat of the moment.
std::vector<int> drifting(const std::vector<int>& groups, double from, double to) {
    int total = 0;
    for (int g : groups) total += g;
    std::vector<int> gaps;
    int n = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        for (int s = 0; s < groups[i]; ++s, ++n) {
            if (n + 1 == total) break;
            const double beat = from + (to - from) * n / (total - 2);
            const bool last = s + 1 == groups[i];
            gaps.push_back(static_cast<int>(last ? beat * 635 / 260 : beat));
        }
    }
    return gaps;
}

std::vector<int> even(int gaps, int ms) {
    return std::vector<int>(static_cast<size_t>(gaps), ms);
}

struct Case {
    const char* what;
    std::vector<int> gaps;
    int known_beat_ms;
    const char* code;
    int beat_ms;  // the median beat, the first gap left out when there are others
};

TEST(TapDecoder, GapsToGroups) {
    const Case cases[] = {
        {"expert 3 1 1", {260, 260, 635, 635}, 0, "3 1 1", 260},
        {"expert 7 5 5", drifting({7, 5, 5}, 260, 260), 0, "7 5 5", 260},
        {"expert 1 2", {635, 260}, 0, "1 2", 260},
        {"expert 1 1 3", {635, 635, 260, 260}, 0, "1 1 3", 260},
        {"beginner 3 1 1 at 500 ms", {500, 510, 1210, 1190}, 0, "3 1 1", 510},
        {"beginner 7 5 5, a short group gap", drifting({7, 5, 5}, 520, 520), 0, "7 5 5", 520},
        {"beginner 1 5 5, pausing less",
         {800, 500, 500, 500, 500, 800, 500, 500, 500, 500},
         0,
         "1 5 5",
         500},
        {"beat drifting 240 to 420 ms", drifting({7, 5, 5}, 240, 420), 0, "7 5 5", 336},
        {"beat drifting 450 to 250 ms", drifting({3, 3, 4}, 450, 250), 0, "3 3 4", 325},
        {"first tap late, one group", {450, 260, 260}, 0, "4", 260},
        {"first tap late, then a group", {480, 260, 640}, 0, "3 1", 260},
        {"first tap early", {180, 260, 635}, 0, "3 1", 260},
        {"single strike", {}, 0, "1", 0},
        {"sixteen strikes", even(15, 260), 0, "16", 260},
        {"sixteen strikes, beginner", even(15, 520), 0, "16", 520},
        {"two strikes", {260}, 0, "2", 260},
        {"two strikes, beginner", {500}, 0, "2", 500},
        {"two groups of one", {635}, 0, "1 1", 0},
        {"two groups of one, beginner", {1220}, 0, "1 1", 0},
        // A lone gap is judged by the beat learnt from the codes before it.
        {"lone gap, slow beat known", {700}, 500, "2", 700},
        {"lone gap, fast beat known", {700}, 260, "1 1", 0},
        {"no code of the table", {260, 635, 260, 635, 260, 260}, 0, "2 2 3", 260},
    };
    for (const Case& c : cases) {
        const TapDecoding got = decode_taps(presses_after(c.gaps), c.known_beat_ms);
        EXPECT_EQ(code_text(got.groups), c.code) << c.what;
        EXPECT_EQ(got.beat_ms, c.beat_ms) << c.what;
        EXPECT_EQ(got.gaps.size(), c.gaps.size()) << c.what;
        EXPECT_EQ(got.dropped, 0) << c.what;
    }
}

TEST(TapDecoder, NothingTapped) {
    const TapDecoding got = decode_taps({}, 0);
    EXPECT_TRUE(got.groups.empty());
    EXPECT_TRUE(got.gaps.empty());
    EXPECT_EQ(code_text(got.groups), "");
}

TEST(TapDecoder, GapsAgainstTheRhythm) {
    const TapDecoding got = decode_taps(presses_after({260, 300, 700, 600}), 0);
    ASSERT_EQ(code_text(got.groups), "3 1 1");
    const int expected[][3] = {{260, 260, 0}, {300, 260, 40}, {700, 635, 65}, {600, 635, -35}};
    ASSERT_EQ(got.gaps.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got.gaps[i].ms, expected[i][0]) << i;
        EXPECT_EQ(got.gaps[i].expert_ms, expected[i][1]) << i;
        EXPECT_EQ(got.gaps[i].deviation_ms, expected[i][2]) << i;
        EXPECT_EQ(got.gaps[i].new_group, i >= 2) << i;
    }
    // Against the sarcastic tempo: 460 ms and 1210 ms.
    const TapDecoding slow = decode_taps(presses_after({460, 1300}), 0, Rhythm{460, 1210});
    ASSERT_EQ(code_text(slow.groups), "2 1");
    EXPECT_EQ(slow.gaps[0].deviation_ms, 0);
    EXPECT_EQ(slow.gaps[1].deviation_ms, 90);
}

struct OwnCase {
    const char* what;
    std::vector<int> gaps;
    int known_beat_ms;
    Rhythm against;
    Rhythm own;                      // the tapper's own rhythm
    std::vector<int> own_deviation;  // each gap's distance from it
};

// Each gap against the tapper's own beat, its group gap scaled as in the rhythm tapped against:
// an even rhythm is even, however slow.
TEST(TapDecoder, GapsAgainstTheTappersOwnBeat) {
    const OwnCase cases[] = {
        {"expert", {260, 260, 635, 635}, 0, expert_rhythm, {260, 635}, {0, 0, 0, 0}},
        // 500 * 635 / 260 = 1221.2
        {"even but slow", {500, 500, 1221, 1221}, 0, expert_rhythm, {500, 1221}, {0, 0, 0, 0}},
        {"slow, one group gap short",
         {500, 500, 1221, 900},
         0,
         expert_rhythm,
         {500, 1221},
         {0, 0, 0, -321}},
        // The first gap is left out of the beat: the median of 480 and 520 is 500.
        {"slow, the second tap late",
         {700, 480, 520, 1221},
         0,
         expert_rhythm,
         {500, 1221},
         {200, -20, 20, 0}},
        // 460 * 1210 / 460
        {"at the sarcastic tempo", {460, 1210}, 0, Rhythm{460, 1210}, {460, 1210}, {0, 0}},
        {"slow at the sarcastic tempo", {600, 1600}, 0, Rhythm{460, 1210}, {600, 1578}, {0, 22}},
        // No beat in the code: the one known from the codes before, else the group gaps'.
        {"groups of one, beat known", {1300}, 500, expert_rhythm, {500, 1221}, {79}},
        // 1300 * 260 / 635 = 532.3; 532 * 635 / 260 = 1299.3
        {"groups of one, no beat known", {1300}, 0, expert_rhythm, {532, 1299}, {1}},
        {"single strike", {}, 0, expert_rhythm, {0, 0}, {}},
    };
    for (const OwnCase& c : cases) {
        const TapDecoding got = decode_taps(presses_after(c.gaps), c.known_beat_ms, c.against);
        EXPECT_EQ(got.own.beat_ms, c.own.beat_ms) << c.what;
        EXPECT_EQ(got.own.group_gap_ms, c.own.group_gap_ms) << c.what;
        ASSERT_EQ(got.gaps.size(), c.own_deviation.size()) << c.what;
        for (size_t i = 0; i < got.gaps.size(); ++i) {
            const TapGap& gap = got.gaps[i];
            EXPECT_EQ(gap.own_ms, gap.new_group ? c.own.group_gap_ms : c.own.beat_ms)
                << c.what << " " << i;
            EXPECT_EQ(gap.own_deviation_ms, c.own_deviation[i]) << c.what << " " << i;
            // The expert's figures stand beside, unchanged.
            EXPECT_EQ(gap.deviation_ms, gap.ms - gap.expert_ms) << c.what << " " << i;
        }
    }
}

struct PressCase {
    const char* what;
    std::vector<TapPress> presses;  // times in ms here, made microseconds below
    const char* code;
    int dropped;
};

TEST(TapDecoder, HeldKeysAndDoubleStrikesAreNoTaps) {
    const PressCase cases[] = {
        // The terminal repeats a held key after a delay, then every 33 ms: the first repeat
        // goes with the burst.
        {"held after two taps",
         {{0, false}, {260, false}, {760, false}, {793, false}, {826, false}, {859, false}},
         "2",
         4},
        {"held, then a group",
         {{0, false}, {260, false}, {760, false}, {793, false}, {826, false}, {1500, false}},
         "2 1",
         3},
        // Bytes that came in one read share one time.
        {"burst in one read",
         {{0, false}, {260, false}, {760, false}, {760, false}, {760, false}},
         "2",
         3},
        {"double strike", {{0, false}, {40, false}, {260, false}, {520, false}}, "3", 1},
        // Where the platform reports repeats, they go whatever their timing.
        {"repeats reported",
         {{0, false}, {260, false}, {760, true}, {900, true}, {1100, true}, {1400, false}},
         "2 1",
         3},
    };
    for (const PressCase& c : cases) {
        std::vector<TapPress> presses = c.presses;
        for (TapPress& p : presses) p.at_us *= 1000;
        const TapDecoding got = decode_taps(presses, 0);
        EXPECT_EQ(code_text(got.groups), c.code) << c.what;
        EXPECT_EQ(got.dropped, c.dropped) << c.what;
    }
}

}  // namespace
