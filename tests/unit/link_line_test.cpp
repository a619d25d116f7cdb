// A broker line carries this box's taps and codes to its far box; what arrives on the shared
// connection is the box pipeline's to read (box_pipeline_test.cpp), not each line's.
#include "link/broker_line.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkLine, NamesItsFarBoxAndLeavesWhatArrivesToThePipeline) {
    BrokerLine line(nullptr, "club", "Exeter", "Crediton", 7);
    EXPECT_EQ(line.far_box(), "Crediton");
    EXPECT_EQ(line.far_presence(), LinePresence::unknown);
    EXPECT_TRUE(line.receive(100).empty());
}

}  // namespace
