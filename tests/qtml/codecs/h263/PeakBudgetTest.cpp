// Planning under a peak rate: the room a second leaves the next picture, and the share
// of every second ahead it may plan to take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "qtml/codecs/h263/BitRateMeter.h"
#include "qtml/codecs/h263/PeakBudget.h"

TEST(PeakBudget, NoPeakLeavesNoLimit)
{
    CBitRateMeter meter;
    ASSERT_TRUE(meter.Open(10.0));
    meter.Add(1000000);
    CPeakBudget budget;
    budget.Open(0, 10);
    EXPECT_EQ(budget.Room(meter), UINT64_MAX);
    EXPECT_EQ(budget.Share(meter, 1, false, 4.0), HUGE_VAL);
}

// Ten pictures a second, 10000 bits a second at most.
TEST(PeakBudget, RoomIsWhatThePicturesStayingLeave)
{
    struct Case {
        int pictures;
        uint64_t bits;  // of each picture added
        uint64_t room;
    } cases[] = {
        {0, 0, 10000}, {9, 1000, 1000}, {10, 1000, 1000}, {25, 500, 5500}, {10, 1100, 100}, {10, 2000, 0},
    };
    for (const Case& c : cases) {
        CBitRateMeter meter;
        ASSERT_TRUE(meter.Open(10.0));
        for (int i = 0; i < c.pictures; ++i)
            meter.Add(c.bits);
        CPeakBudget budget;
        budget.Open(10000, 0);
        EXPECT_EQ(budget.Room(meter), c.room) << c.pictures << " pictures of " << c.bits << " bits";
    }
}

TEST(PeakBudget, ShareLeavesThePicturesAheadTheirs)
{
    struct Case {
        int keyFrameInterval;
        uint32_t frameNumber;
        bool intra;
        uint64_t firstBits;  // of the first of frameNumber pictures coded, the others empty
        double share;
    } cases[] = {
        // An empty second shared by ten P pictures.
        {0, 1, false, 0, 1000.0},
        // An INTRA picture weighs four P pictures against the nine after it.
        {0, 0, true, 0, 10000.0 * 4 / 13},
        // INTRA pictures at frames 5 and 10 take four shares each.
        {5, 1, false, 0, 10000.0 / 16},
        // The second the 6000-bit picture is still in is the tightest: 4000 bits for five.
        {0, 5, false, 6000, 800.0},
    };
    for (const Case& c : cases) {
        CBitRateMeter meter;
        ASSERT_TRUE(meter.Open(10.0));
        for (uint32_t i = 0; i < c.frameNumber; ++i)
            meter.Add(i == 0 ? c.firstBits : 0);
        CPeakBudget budget;
        budget.Open(10000, c.keyFrameInterval);
        EXPECT_DOUBLE_EQ(budget.Share(meter, c.frameNumber, c.intra, 4.0), c.share)
            << "frame " << c.frameNumber << (c.intra ? " INTRA" : " P") << ", key frames every "
            << c.keyFrameInterval;
    }
}
