// A ring stopped from outside (SIGSTOP, as Ctrl-Z stops a job) and continued: the strikes that
// fell due while it stood still do not all sound at once on resume; the rest of the code
// keeps its rhythm.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/ring_capture.h"

namespace {

TEST(StoppedRing, EveryStrikeSoundsOnItsOwn) {
    ring::Launch launch;
    launch.program = PEALWIRE_PROGRAM;
    launch.args = {"7", "5", "5"};
    launch.capture = true;
    // In the middle of the first group, for 2 s.
    launch.stop_at_ms = 1300;
    launch.stop_for_ms = 2000;
    ring::Run run = ring::run(launch);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // Strikes closer than a tenth of a second would count as one, or cut each other off.
    const std::vector<long> onsets = ring::find_onsets(run.audio);
    ASSERT_EQ(onsets.size(), 17u);
    // The gap the stop fell in is the device's silence, not the stream's; every other keeps
    // the rhythm (within the end-to-end tolerance of a loaded machine).
    const double group_gap_ms = 260 + 375;
    const std::vector<double> nominal = {260, 260, 260, 260,          260, 260, group_gap_ms, 260,
                                         260, 260, 260, group_gap_ms, 260, 260, 260,          260};
    int off_rhythm = 0;
    for (size_t i = 1; i < onsets.size(); ++i) {
        const double gap_ms = (onsets[i] - onsets[i - 1]) * 1000.0 / ring::rate;
        if (std::fabs(gap_ms - nominal[i - 1]) > 25) ++off_rhythm;
    }
    EXPECT_LE(off_rhythm, 1);
    // The ring took its own length and the stop, no less: nothing was made up for.
    const double ring_ms = 17 * 260 + 3 * 375 + 100 + 500;
    EXPECT_GE(run.wall_ms, ring_ms + launch.stop_for_ms);
}

}  // namespace
