// Presence as a box shows it: what each far box last said of itself, and unknown once a box that
// repeats its presence has gone quiet past its interval and the margin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/presence.h"

namespace {

constexpr std::int64_t s = 1000000;

// One step: `box` says `said` (with `every_us`) at `at_us`, or, with no box, nothing is said and
// the time passes to `at_us`. What then shows for "Exeter" and which boxes lapsed.
struct Step {
    std::int64_t at_us;
    const char* box;  // nullptr: time only
    LinePresence said;
    std::int64_t every_us;
    bool changed;  // what presence_heard returns
    LinePresence exeter;
    std::vector<std::string> lapsed;
};

void play(const char* what, const std::vector<Step>& steps) {
    SCOPED_TRACE(what);
    PresenceBook book;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        if (step.box != nullptr) {
            EXPECT_EQ(presence_heard(&book, step.box, step.said, step.every_us, step.at_us),
                      step.changed);
        }
        EXPECT_EQ(presence_of(book, "Exeter", step.at_us), step.exeter);
        EXPECT_EQ(presence_lapsed(&book, step.at_us), step.lapsed);
    }
}

const LinePresence present = LinePresence::present;
const LinePresence gone = LinePresence::gone;
const LinePresence unknown = LinePresence::unknown;

}  // namespace

TEST(LinkPresence, ABoxQuietPastItsIntervalIsUnknown) {
    play("repeated in time, then quiet",
         {
             {0, nullptr, unknown, 0, false, unknown, {}},
             {1 * s, "Exeter", present, 10 * s, true, present, {}},
             // Heard again within the interval: no change, and its time starts again.
             {10 * s, "Exeter", present, 10 * s, false, present, {}},
             // The interval and the margin after the last word, exactly: unknown, said once.
             {20 * s + presence_margin_us - 1, nullptr, unknown, 0, false, present, {}},
             {20 * s + presence_margin_us, nullptr, unknown, 0, false, unknown, {"Exeter"}},
             {40 * s, nullptr, unknown, 0, false, unknown, {}},
             // Heard again: present, a change.
             {41 * s, "Exeter", present, 10 * s, true, present, {}},
         });
    play("gone and unknown never lapse", {
                                             {0, "Exeter", present, 10 * s, true, present, {}},
                                             {5 * s, "Exeter", gone, 10 * s, true, gone, {}},
                                             {100 * s, nullptr, unknown, 0, false, gone, {}},
                                         });
    play("no interval named: as last heard",
         {
             {0, "Exeter", present, 0, true, present, {}},
             {3600 * s, nullptr, unknown, 0, false, present, {}},
         });
    play("each box by its own interval",
         {
             {0, "Exeter", present, 10 * s, true, present, {}},
             {0, "Cowley", present, 2 * s, true, present, {}},
             {3 * s, nullptr, unknown, 0, false, present, {"Cowley"}},
             {10 * s + presence_margin_us, nullptr, unknown, 0, false, unknown, {"Exeter"}},
         });
}

TEST(LinkPresence, WakesAtTheFirstLapse) {
    PresenceBook book;
    EXPECT_EQ(presence_wake_us(book), INT64_MAX);
    presence_heard(&book, "Exeter", present, 10 * s, 0);
    presence_heard(&book, "Cowley", present, 4 * s, 2 * s);
    presence_heard(&book, "Crediton", present, 0, 0);
    EXPECT_EQ(presence_wake_us(book), 6 * s + presence_margin_us);
    presence_lapsed(&book, 6 * s + presence_margin_us);
    EXPECT_EQ(presence_wake_us(book), 10 * s + presence_margin_us);
    presence_forget(&book, "Exeter");
    EXPECT_EQ(presence_wake_us(book), INT64_MAX);
    EXPECT_EQ(presence_of(book, "Exeter", 0), unknown);
}
