// A ring stopped from outside (SIGSTOP, as Ctrl-Z stops a job) and continued: the strikes that
// fell due while it stood still do not all sound at once on resume; the rest of the code
// keeps its rhythm.
#include <gtest/gtest.h>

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
    EXPECT_EQ(ring::find_onsets(run.audio).size(), 17u);
    // The ring took its own length and the stop, no less: nothing was made up for.
    const double ring_ms = 17 * 260 + 3 * 375 + 100 + 500;
    EXPECT_GE(run.wall_ms, ring_ms + launch.stop_for_ms);
}

}  // namespace
