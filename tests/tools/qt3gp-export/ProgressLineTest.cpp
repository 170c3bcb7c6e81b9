// The figures of the progress line: the percent, the seconds, the speed against real
// time and the time left from it, each only where it is known.
#include <gtest/gtest.h>

#include "tools/qt3gp-export/ProgressLine.h"

namespace {

struct FiguresCase {
    double done;
    double total;
    double wall;
    const char* figures;
};

TEST(ProgressLine, FiguresSayWhatIsKnown)
{
    const FiguresCase cases[] = {
        {5.0, 10.0, 2.0, "50%, 5.0 of 10.0 s, 2.5x, 0:02 left"},
        {1800.0, 7200.0, 60.0, "25%, 1800.0 of 7200.0 s, 30.0x, 3:00 left"},
        {60.0, 7260.0, 60.0, "0%, 60.0 of 7260.0 s, 1.0x, 2:00:00 left"},
        {10.0, 10.0, 4.0, "100%, 10.0 of 10.0 s, 2.5x, 0:00 left"},
        // Slower than real time: more left than there is media.
        {1.0, 10.0, 4.0, "10%, 1.0 of 10.0 s, 0.2x, 0:36 left"},
        // Too early for a speed, or nothing done yet.
        {0.3, 10.0, 0.2, "3%, 0.3 of 10.0 s"},
        {0.0, 10.0, 3.0, "0%, 0.0 of 10.0 s"},
        // No total: no percent and nothing left.
        {400.0, 0.0, 10.0, "400.0 s, 40.0x"},
    };
    for (const FiguresCase& c : cases)
        EXPECT_EQ(CProgressLine::Figures(c.done, c.total, c.wall, ", "), c.figures)
            << c.done << " of " << c.total << " after " << c.wall << " s";
    EXPECT_EQ(CProgressLine::Figures(5.0, 10.0, 2.0, "  "), "50%  5.0 of 10.0 s  2.5x  0:02 left");
}

}  // namespace
