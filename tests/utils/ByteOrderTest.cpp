/*
 * Checks byte swapping in place and the splitting of a 64-bit position into an unsigned low and a
 * signed high half.
 */
#include <gtest/gtest.h>

#include "utils/ByteOrder.h"

TEST(ByteOrder, Swaps)
{
    uint16_t half = 0x1234;
    Swap16(half);
    EXPECT_EQ(half, 0x3412);
    uint32_t word = 0x33677070;  // '3gpp'
    Swap32(word);
    EXPECT_EQ(word, 0x70706733u);
}

TEST(ByteOrder, PositionsSplitAndJoin)
{
    for (int64_t position : {int64_t{0}, int64_t{0xFFFFFFFF}, int64_t{0x100000000}, int64_t{0x7FFFFFFF12345678},
                             int64_t{-1}}) {
        uint32_t low;
        int32_t high;
        SplitPosition(position, low, high);
        EXPECT_EQ(JoinPosition(low, high), position);
    }
    // The low half has its top bit set; were it sign-extended, it would overwrite the high half.
    EXPECT_EQ(JoinPosition(0x80000000u, 1), int64_t{0x180000000});
}
