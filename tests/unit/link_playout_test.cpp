// The playout rule on virtual time over a simulated network: delays, jitter, reordering,
// duplicates, loss, late and stale messages, floods. A message is a tap or a whole code; the
// network gives each its own delay (or loses it); the receiver takes what is due before each
// arrival, as its loop does.
#include "link/playout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "bells/strike.h"

namespace {

const std::int64_t ms = 1000;
const std::int64_t t0 = 1000 * ms;
// "3 1 1" at the normal tempo.
const std::vector<std::int64_t> three_one_one{0, 260 * ms, 520 * ms, 1155 * ms, 1790 * ms};

struct Message {
    std::int64_t arrive_us;
    bool whole;  // the whole code, else one tap
    std::string sender;
    std::uint32_t code_seq;
    std::uint32_t index;
    std::vector<std::int64_t> offsets;  // the whole code's, or the tap's alone
};

struct Rung {
    std::int64_t at_us;
    std::string sender;
    std::uint32_t code_seq;
    std::uint32_t index;
};

// Delivers the messages in the order they arrive (ties in the order given) and rings what falls
// due, each strike taken at the moment it is due; checks the bounds after every step.
std::vector<Rung> run(Playout* playout, std::vector<Message> messages) {
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Message& a, const Message& b) { return a.arrive_us < b.arrive_us; });
    std::vector<Rung> rung;
    std::size_t next = 0;
    while (true) {
        const std::int64_t due = playout_next_due_us(*playout);
        const std::int64_t arrival = next < messages.size() ? messages[next].arrive_us : INT64_MAX;
        if (due == INT64_MAX && arrival == INT64_MAX) break;
        if (due <= arrival) {
            for (const PlayoutStrike& s : playout_take_due(playout, due)) {
                EXPECT_EQ(s.due_us, due);
                rung.push_back(Rung{s.due_us, s.sender, s.code_seq, s.index});
            }
        } else {
            const Message& m = messages[next++];
            if (m.whole) {
                playout_add_code(playout, m.sender, m.code_seq, m.offsets, m.arrive_us);
            } else {
                playout_add_strike(playout, m.sender, m.code_seq, m.index, m.offsets[0],
                                   m.arrive_us);
            }
        }
        EXPECT_LE(playout->codes.size(), playout->limits.max_codes);
        EXPECT_LE(playout->waiting.size(), playout->limits.max_waiting);
        EXPECT_LE(playout->senders.size(), playout->limits.max_senders);
    }
    // Long after, nothing is left.
    playout_take_due(playout, (messages.empty() ? 0 : messages.back().arrive_us) + 100000 * ms);
    EXPECT_TRUE(playout->codes.empty());
    return rung;
}

// Live taps of code `seq` from t0, tap k delayed by delays_ms[k] (-1: lost); then the whole code,
// sent `code_at_ms` after t0 and delayed `code_delay_ms` (-1: not sent).
std::vector<Message> live(const std::vector<std::int64_t>& offsets,
                          const std::vector<int>& delays_ms, int code_at_ms, int code_delay_ms,
                          const std::string& sender = "Exeter#1", std::uint32_t seq = 1) {
    std::vector<Message> messages;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        if (delays_ms[k] < 0) continue;
        messages.push_back(Message{t0 + offsets[k] + delays_ms[k] * ms,
                                   false,
                                   sender,
                                   seq,
                                   static_cast<std::uint32_t>(k),
                                   {offsets[k]}});
    }
    if (code_delay_ms >= 0) {
        messages.push_back(
            Message{t0 + (code_at_ms + code_delay_ms) * ms, true, sender, seq, 0, offsets});
    }
    return messages;
}

Playout fresh(PlayoutLimits limits = PlayoutLimits{}) {
    Playout playout;
    playout_init(&playout, limits);
    return playout;
}

TEST(LinkPlayout, TheSendersRhythmWhateverTheNetworkDoes) {
    // Each strike's fate: 'e' at its place in the sender's rhythm, 'l' late (at once, on its
    // arrival), '-' never.
    const struct {
        const char* what;
        std::vector<int> delays_ms;
        int code_at_ms, code_delay_ms;
        const char* fate;
        std::uint64_t late, out_of_order, stale;
    } cases[] = {
        {"a steady 40 ms", {40, 40, 40, 40, 40}, 0, -1, "eeeee", 0, 0, 0},
        {"jitter up to the playout delay", {10, 160, 60, 150, 90}, 0, -1, "eeeee", 0, 0, 0},
        {"the second overtaken by the third", {200, 350, 80, 200, 200}, 0, -1, "eeeee", 0, 0, 0},
        {"held back and delivered in a bunch",
         {1840, 1580, 1320, 685, 50},
         0,
         -1,
         "eeeee",
         0,
         0,
         0},
        {"the first to arrive is the third", {-1, -1, 40, 40, 40}, 0, -1, "--eee", 0, 0, 0},
        {"the last lost, the whole code fills it in",
         {40, 40, 40, 40, -1},
         1790,
         40,
         "eeeee",
         0,
         0,
         0},
        {"the last lost, filled in past due", {40, 40, 40, 40, -1}, 1790, 400, "eeeel", 1, 0, 0},
        {"one lost, filled in after later ones rang",
         {40, -1, 40, 40, 40},
         1790,
         40,
         "e-eee",
         0,
         1,
         0},
        {"one beyond the playout delay", {40, 40, 400, 40, 40}, 0, -1, "eelee", 1, 0, 0},
        {"one past the stale limit", {40, 40, 40, 40, 5000}, 0, -1, "eeee-", 0, 0, 1},
        {"the whole code alone", {-1, -1, -1, -1, -1}, 0, 30, "eeeee", 0, 0, 0},
        {"the whole code first, taps after it", {300, 300, 300, 300, 300}, 0, 30, "eeeee", 0, 0, 0},
        {"the whole code held past the stale limit",
         {-1, -1, -1, -1, -1},
         0,
         9000,
         "eeeee",
         0,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Playout playout = fresh();
        std::vector<Message> messages =
            live(three_one_one, c.delays_ms, c.code_at_ms, c.code_delay_ms);
        const std::int64_t first_arrival = std::min_element(messages.begin(), messages.end(),
                                                            [](const Message& a, const Message& b) {
                                                                return a.arrive_us < b.arrive_us;
                                                            })
                                               ->arrive_us;
        const std::vector<Rung> rung = run(&playout, messages);
        std::string fate(three_one_one.size(), '-');
        std::int64_t anchor = INT64_MIN;  // of the strikes in rhythm
        for (std::size_t i = 0; i < rung.size(); ++i) {
            const std::uint32_t k = rung[i].index;
            ASSERT_LT(k, fate.size());
            EXPECT_EQ(fate[k], '-') << "strike " << k << " rang twice";
            if (i > 0) {
                EXPECT_GT(rung[i].index, rung[i - 1].index) << "out of order";
            }
            const std::int64_t place = rung[i].at_us - three_one_one[k];
            if (anchor == INT64_MIN && c.fate[k] == 'e') anchor = place;
            fate[k] = place == anchor ? 'e' : 'l';
        }
        EXPECT_EQ(fate, c.fate);
        // The rhythm starts a playout delay after the first arrival, less its offset.
        if (anchor != INT64_MIN) {
            const std::size_t first_in_rhythm = std::string(c.fate).find('e');
            EXPECT_LE(anchor, first_arrival + playout.limits.delay_us);
            EXPECT_GE(anchor + three_one_one[first_in_rhythm], first_arrival);
        }
        EXPECT_EQ(playout.counts.late, c.late);
        EXPECT_EQ(playout.counts.out_of_order, c.out_of_order);
        EXPECT_EQ(playout.counts.stale, c.stale);
    }
}

// Random delays within the playout delay above a base: every strike in the sender's rhythm.
TEST(LinkPlayout, JitterWithinTheDelayMovesNoStrike) {
    std::mt19937 random(18);
    Playout playout = fresh();
    std::vector<Message> messages;
    const int codes = 200;
    for (int n = 0; n < codes; ++n) {
        std::uniform_int_distribution<int> base(0, 2000);
        std::uniform_int_distribution<int> jitter(0, 150);
        const int b = base(random);
        std::vector<int> delays;
        for (std::size_t k = 0; k < three_one_one.size(); ++k) delays.push_back(b + jitter(random));
        // The first tap comes soonest, so the code is anchored on it.
        delays[0] = b;
        for (Message m : live(three_one_one, delays, 1790, b + jitter(random),
                              "Box" + std::to_string(n % 7), static_cast<std::uint32_t>(n + 1))) {
            m.arrive_us += n * 4000 * ms;
            messages.push_back(m);
        }
    }
    const std::vector<Rung> rung = run(&playout, messages);
    ASSERT_EQ(rung.size(), codes * three_one_one.size());
    for (std::size_t i = 0; i < rung.size(); ++i) {
        const std::size_t first = i - rung[i].index;
        EXPECT_EQ(rung[i].at_us - rung[first].at_us, three_one_one[rung[i].index]) << i;
    }
    EXPECT_EQ(playout.counts.late, 0u);
}

TEST(LinkPlayout, AStrikeRingsOnceHoweverOftenItArrives) {
    const struct {
        const char* what;
        std::int64_t again_after_us;  // each message delivered again this long after
        std::uint64_t duplicate, stale;
    } cases[] = {
        // The whole code's copy fills in nothing, so it counts no duplicates.
        {"a copy at once", 0, 5, 0},
        {"a copy while the code plays", 500 * ms, 5, 0},
        {"redelivered long after, the code forgotten", 20000 * ms, 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Playout playout = fresh();
        std::vector<Message> messages = live(three_one_one, {40, 40, 40, 40, 40}, 1790, 40);
        const std::size_t sent = messages.size();
        for (std::size_t i = 0; i < sent; ++i) {
            Message copy = messages[i];
            copy.arrive_us += c.again_after_us;
            messages.push_back(copy);
        }
        const std::vector<Rung> rung = run(&playout, messages);
        ASSERT_EQ(rung.size(), three_one_one.size());
        for (std::size_t k = 0; k < rung.size(); ++k) EXPECT_EQ(rung[k].index, k);
        EXPECT_EQ(playout.counts.duplicate, c.duplicate);
        EXPECT_EQ(playout.counts.stale, c.stale);
    }
}

TEST(LinkPlayout, CodesAreKeptApartBySenderAndNumber) {
    Playout playout = fresh();
    std::vector<Message> messages;
    // Two senders with the same code number, at once; then Exeter's next code, and an older one
    // of Exeter's that comes only after it.
    for (const char* sender : {"Exeter#1", "Crediton#1"}) {
        for (const Message& m : live(three_one_one, {-1, -1, -1, -1, -1}, 0, 10, sender, 5))
            messages.push_back(m);
    }
    for (const Message& m : live(three_one_one, {-1, -1, -1, -1, -1}, 3000, 10, "Exeter#1", 6))
        messages.push_back(m);
    for (const Message& m : live(three_one_one, {-1, -1, -1, -1, -1}, 3000, 20, "Exeter#1", 4))
        messages.push_back(m);
    // A sender that started again is another run (on the same line: after its last code).
    for (const Message& m : live(three_one_one, {-1, -1, -1, -1, -1}, 6000, 30, "Exeter#2", 1))
        messages.push_back(m);
    const std::vector<Rung> rung = run(&playout, messages);
    int exeter5 = 0, crediton5 = 0, exeter6 = 0, exeter4 = 0, second_run = 0;
    for (const Rung& r : rung) {
        exeter5 += r.sender == "Exeter#1" && r.code_seq == 5;
        crediton5 += r.sender == "Crediton#1" && r.code_seq == 5;
        exeter6 += r.sender == "Exeter#1" && r.code_seq == 6;
        exeter4 += r.sender == "Exeter#1" && r.code_seq == 4;
        second_run += r.sender == "Exeter#2";
    }
    EXPECT_EQ(exeter5, 5);
    EXPECT_EQ(crediton5, 5);
    EXPECT_EQ(exeter6, 5);
    EXPECT_EQ(exeter4, 0);
    EXPECT_EQ(second_run, 5);
}

// A strike that arrives late while a later one of its code waits, due before it: the later one
// rings first, and the late one never rings out of order.
TEST(LinkPlayout, ALateStrikeOvertakenBeforeItRangIsDropped) {
    Playout playout = fresh();
    playout_add_strike(&playout, "A", 1, 0, 0, t0);
    ASSERT_EQ(playout_take_due(&playout, t0 + 150 * ms).size(), 1u);
    playout_add_strike(&playout, "A", 1, 2, 520 * ms, t0 + 520 * ms);
    // Due at t0 + 410 ms, it comes at t0 + 690 ms; strike 2 was due at t0 + 670 ms.
    playout_add_strike(&playout, "A", 1, 1, 260 * ms, t0 + 690 * ms);
    const std::vector<PlayoutStrike> due = playout_take_due(&playout, t0 + 690 * ms);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].index, 2u);
    EXPECT_EQ(due[0].due_us, t0 + 670 * ms);
    EXPECT_EQ(playout.counts.out_of_order, 1u);
    EXPECT_EQ(playout_next_due_us(playout), INT64_MAX);
}

// The receiver stopped while its strikes fell due (Ctrl-Z, a sleeping machine): on waking, those
// over the stale limit past due never ring; the rest ring late, in order, at their spacing.
TEST(LinkPlayout, StrikesTakenPastTheStaleLimitNeverRing) {
    Playout playout = fresh();
    playout_add_code(&playout, "A", 1, three_one_one, t0);
    // Due at t0 + 150, 410, 670, 1305 and 1940 ms; taken 3.3 s after the first was due.
    const std::int64_t woke = t0 + 3450 * ms;
    for (std::uint32_t k = 2; k < three_one_one.size(); ++k) {
        const std::int64_t due = woke + three_one_one[k] - three_one_one[2];
        if (k > 2) {
            ASSERT_EQ(playout_next_due_us(playout), due);
        }
        const std::vector<PlayoutStrike> taken = playout_take_due(&playout, std::max(woke, due));
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].index, k);
        EXPECT_EQ(taken[0].due_us, due);
    }
    EXPECT_EQ(playout.counts.stale, 2u);
    EXPECT_EQ(playout.counts.late, 3u);
    EXPECT_EQ(playout_next_due_us(playout), INT64_MAX);
    // A copy of the code that comes now rings nothing again.
    playout_add_code(&playout, "A", 1, three_one_one, t0 + 3500 * ms);
    EXPECT_TRUE(playout_take_due(&playout, t0 + 9000 * ms).empty());

    // Handed out ahead of its time, a strike is stale only by the time it is now: 2.95 s past
    // due rings, 3.05 s does not.
    Playout early = fresh();
    playout_add_code(&early, "A", 1, {0, 100 * ms}, t0);
    const std::vector<PlayoutStrike> rung = playout_take_to_ring(&early, t0 + 3200 * ms);
    ASSERT_EQ(rung.size(), 1u);
    EXPECT_EQ(rung[0].index, 1u);
    EXPECT_EQ(early.counts.stale, 1u);
}

// The stale limit is "more than 3 s past due": a strike exactly at the limit still rings, one a
// microsecond past it never does, whether it comes that late, is taken that late or is handed
// out that late, and a message held exactly that long is still taken.
TEST(LinkPlayout, TheStaleLimitIsExclusive) {
    const std::int64_t stale = PlayoutLimits{}.stale_us;
    const std::int64_t delay = PlayoutLimits{}.delay_us;
    enum Way { arrives, taken, handed_out, held };
    const struct {
        const char* what;
        Way way;
        std::int64_t past_us;  // beyond the limit
        bool rings;
    } cases[] = {
        {"arrives at the limit", arrives, 0, true},
        {"arrives past it", arrives, 1, false},
        {"taken at the limit", taken, 0, true},
        {"taken past it", taken, 1, false},
        {"handed out at the limit", handed_out, 0, true},
        {"handed out past it", handed_out, 1, false},
        {"held for the limit", held, 0, true},
        {"held past it", held, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Playout playout = fresh();
        std::vector<PlayoutStrike> rung;
        const std::int64_t due = t0 + delay;
        switch (c.way) {
            case arrives:
                // Strike 0 anchors the code; strike 1, due 260 ms later, comes that late.
                playout_add_strike(&playout, "A", 1, 0, 0, t0);
                playout_add_strike(&playout, "A", 1, 1, 260 * ms,
                                   due + 260 * ms + stale + c.past_us);
                rung = playout_take_due(&playout, due + 260 * ms + stale + c.past_us);
                // Strike 0 is long past the limit by then.
                EXPECT_EQ(playout.counts.stale, c.rings ? 1u : 2u);
                break;
            case taken:
                playout_add_code(&playout, "A", 1, {0}, t0);
                rung = playout_take_due(&playout, due + stale + c.past_us);
                break;
            case handed_out:
                playout_add_code(&playout, "A", 1, {0}, t0);
                rung = playout_take_to_ring(&playout, due + stale + c.past_us);
                break;
            case held:
                if (!playout_held_too_long(&playout, stale + c.past_us)) {
                    playout_add_code(&playout, "A", 1, {0}, t0);
                    rung = playout_take_due(&playout, due);
                }
                break;
        }
        EXPECT_EQ(rung.size(), c.rings ? 1u : 0u);
    }
}

TEST(LinkPlayout, AFloodCostsBoundedStateAndRingsBriefly) {
    const struct {
        const char* what;
        int senders;  // the codes come from this many senders in turn
    } cases[] = {{"one sender", 1}, {"ten thousand senders", 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Playout playout = fresh();
        std::vector<Message> messages;
        for (int n = 0; n < 10000; ++n) {
            messages.push_back(Message{t0, true, "S" + std::to_string(n % c.senders),
                                       static_cast<std::uint32_t>(n + 1), 0, three_one_one});
        }
        const std::vector<Rung> rung = run(&playout, messages);
        EXPECT_LE(rung.size(), playout.limits.max_waiting);
        ASSERT_FALSE(rung.empty());
        // The bell stops within one code's length, or, for codes on one line, after those
        // that may wait for it.
        EXPECT_LE(rung.back().at_us, t0 + playout.limits.delay_us + three_one_one.back() +
                                         (c.senders == 1 ? playout.limits.line_wait_us : 0));
        // Many senders' codes find no room; one sender's, a line still ringing its first.
        EXPECT_GT(playout.counts.overflow + playout.counts.stale, 9000u);
    }
}

TEST(LinkPlayout, ACodeOfSixtyThousandTapsIsCut) {
    Playout playout = fresh();
    std::vector<Message> messages;
    for (std::uint32_t k = 0; k < 60000; ++k) {
        const std::int64_t offset = k * 10 * ms;
        messages.push_back(Message{t0 + offset, false, "A", 1, k, {offset}});
    }
    std::vector<std::int64_t> offsets;
    for (int k = 0; k < 60000; ++k) offsets.push_back(k * 10 * ms);
    messages.push_back(Message{t0, true, "A", 1, 0, offsets});
    const std::vector<Rung> rung = run(&playout, messages);
    EXPECT_EQ(rung.size(), 396u);
    EXPECT_EQ(rung.back().index, 395u);
    EXPECT_GE(playout.counts.overflow, 60000u - 396u);
}

TEST(LinkPlayout, ThePlayoutDelayIsTheLimits) {
    PlayoutLimits limits;
    limits.delay_us = 40 * ms;
    Playout playout = fresh(limits);
    // 40 ms of jitter is absorbed; 41 is late.
    const std::vector<Rung> rung = run(&playout, live(three_one_one, {0, 40, 41, 0, 0}, 0, -1));
    ASSERT_EQ(rung.size(), 5u);
    EXPECT_EQ(rung[0].at_us, t0 + 40 * ms);
    EXPECT_EQ(rung[1].at_us, t0 + 300 * ms);
    EXPECT_EQ(rung[2].at_us, t0 + 561 * ms);
    EXPECT_EQ(playout.counts.late, 1u);
}

// A box ringing "16" (a code come whole) is stopped between two hand-outs and hands out what
// fell due meanwhile when it goes on, as its loop does: each strike handed to the sound output
// is placed where the output places it. Strikes taken together would all sound at once, each
// cutting the one before off; instead the code rings on from the wake-up at its spacing, and
// the counts say what rang and how.
TEST(LinkPlayout, AStoppedBoxRingsTheRestOfItsCodeAtItsSpacing) {
    const std::int64_t interval = 260 * ms;
    std::vector<std::int64_t> sixteen;
    for (int k = 0; k < 16; ++k) sixteen.push_back(k * interval);
    // Strike k is due at t0 + 150 ms + k * 260 ms and handed out 100 ms before; the stop starts
    // at t0 + 1 s, after strike 3 was handed out.
    const std::int64_t stop_at = t0 + 1000 * ms;
    const struct {
        const char* what;
        std::int64_t stopped_us;
        std::uint64_t on_time, late, stale;
        std::int64_t gap_of_stop_us;  // from strike 3 to the first heard after the stop
    } cases[] = {
        // Waking 10 ms after strike 4 was due: the output still places it at its time.
        {"stopped 0.2 s", 200 * ms, 16, 0, 0, interval},
        // Strike 4 is due now; the rest follow it.
        {"stopped 0.8 s", 800 * ms, 4, 12, 0, 870 * ms},
        {"stopped 2.5 s", 2500 * ms, 4, 12, 0, 2570 * ms},
        // Strikes 4 to 7 are over the stale limit past due; 8 is due now.
        {"stopped 4 s", 4000 * ms, 4, 8, 4, 4070 * ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Playout playout = fresh();
        playout_add_code(&playout, "A", 1, sixteen, t0);
        std::vector<std::int64_t> sounds_us;
        std::vector<std::uint32_t> indices;
        for (int wakes = 0; wakes < 100; ++wakes) {
            std::int64_t now = playout_wake_us(playout);
            if (now == INT64_MAX) break;
            if (now >= stop_at && now < stop_at + c.stopped_us) now = stop_at + c.stopped_us;
            for (const PlayoutStrike& s : playout_take_to_ring(&playout, now)) {
                sounds_us.push_back(strike_time_us(StrikeRequest{"", s.due_us, s.nominal_us}, now));
                indices.push_back(s.index);
            }
        }
        const std::size_t heard = 16 - c.stale;
        ASSERT_EQ(sounds_us.size(), heard);
        for (std::size_t i = 0; i < heard; ++i) {
            EXPECT_EQ(indices[i], i < 4 ? i : i + c.stale) << i;
            if (i == 0) continue;
            EXPECT_EQ(sounds_us[i] - sounds_us[i - 1], i == 4 ? c.gap_of_stop_us : interval) << i;
        }
        EXPECT_EQ(playout.counts.on_time, c.on_time);
        EXPECT_EQ(playout.counts.late, c.late);
        EXPECT_EQ(playout.counts.stale, c.stale);
        EXPECT_EQ(playout.counts.on_time + playout.counts.late, heard);
    }
}

}  // namespace

// Each sending box is a line with its own bell: codes of two lines ring at once, each at its own
// rhythm; a code that comes while its line still rings another waits for a pause after it and
// keeps its own rhythm; one that would wait past the stale limit never rings.
TEST(LinkPlayout, CodesOnOneLineNeverOverlap) {
    const std::vector<std::int64_t> two_one{0, 260 * ms, 895 * ms};
    const std::int64_t delay = PlayoutLimits{}.delay_us;
    const std::int64_t pause = PlayoutLimits{}.line_pause_us;
    const auto at = [](std::int64_t start, const std::vector<std::int64_t>& offsets) {
        std::vector<std::int64_t> times;
        for (std::int64_t offset : offsets) times.push_back(start + offset);
        return times;
    };
    const std::int64_t after_311 = t0 + delay + three_one_one.back() + pause;
    const struct {
        const char* what;
        std::vector<Message> messages;
        std::vector<std::int64_t> first, second;  // when each code's strikes ring
        std::uint64_t stale;
    } cases[] = {
        {"two lines at once",
         {{t0, true, "Exeter#1", 1, 0, three_one_one}, {t0, true, "Cowley#1", 1, 0, two_one}},
         at(t0 + delay, three_one_one),
         at(t0 + delay, two_one),
         0},
        {"one line, two codes at once",
         {{t0, true, "Exeter#1", 1, 0, three_one_one}, {t0, true, "Exeter#1", 2, 0, two_one}},
         at(t0 + delay, three_one_one),
         at(after_311, two_one),
         0},
        // Two runs of one box, as two programs sent one after the other from a script.
        {"one line, the second code while the first rings",
         {{t0, true, "Exeter#1", 1, 0, three_one_one},
          {t0 + 500 * ms, true, "Exeter#2", 1, 0, two_one}},
         at(t0 + delay, three_one_one),
         at(after_311, two_one),
         0},
        {"one line, the second code after the pause",
         {{t0, true, "Exeter#1", 1, 0, three_one_one},
          {after_311, true, "Exeter#1", 2, 0, two_one}},
         at(t0 + delay, three_one_one),
         at(after_311 + delay, two_one),
         0},
        // Codes behind it: the third waits 6.58 s for its line, the fourth would wait 9.87 s,
        // the fifth past the 10 s a code may wait.
        {"one line, a queue longer than a code may wait",
         {{t0, true, "Exeter#1", 1, 0, three_one_one},
          {t0, true, "Exeter#1", 2, 0, three_one_one},
          {t0, true, "Exeter#1", 3, 0, three_one_one},
          {t0, true, "Exeter#1", 4, 0, three_one_one},
          {t0, true, "Exeter#1", 5, 0, three_one_one}},
         at(t0 + delay, three_one_one),
         [&] {
             std::vector<std::int64_t> times;
             for (int k = 1; k <= 3; ++k) {
                 for (std::int64_t t :
                      at(t0 + delay + k * (three_one_one.back() + pause), three_one_one))
                     times.push_back(t);
             }
             return times;
         }(),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Playout playout = fresh();
        std::vector<std::int64_t> first, second;
        for (const Rung& r : run(&playout, c.messages)) {
            const bool is_first = r.sender == c.messages[0].sender && r.code_seq == 1;
            (is_first ? first : second).push_back(r.at_us);
        }
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(playout.counts.stale, c.stale);
    }
}
