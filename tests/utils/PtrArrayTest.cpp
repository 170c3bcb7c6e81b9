/*
 * Checks an ordered array of untyped pointers: bounds, searching and the order left by inserts and
 * removals.
 */
#include <gtest/gtest.h>

#include "utils/PtrArray.h"

namespace {
// Only the addresses matter; the values are never read.
int a, b, c;
}

TEST(PtrArray, AddAtAndBounds)
{
    CPtrArray array;
    EXPECT_EQ(array.Add(&a), 0);
    EXPECT_EQ(array.Add(&b), 1);
    EXPECT_EQ(array.Count(), 2);
    EXPECT_EQ(array.At(0), &a);
    EXPECT_EQ(array.At(1), &b);
    EXPECT_EQ(array.At(2), nullptr);
    EXPECT_EQ(array.At(-1), nullptr);
}

TEST(PtrArray, IndexOfFindsTheLastOccurrence)
{
    CPtrArray array;
    for (int* p : {&a, &b, &c, &b})
        array.Add(p);
    EXPECT_EQ(array.IndexOf(&b), 3);
    EXPECT_EQ(array.IndexOf(&a), 0);
    EXPECT_EQ(array.IndexOf(nullptr), -1);
    // Remove takes out the occurrence IndexOf finds, the one at 3, so the earlier one at 1 is
    // left.
    array.Remove(&b);
    EXPECT_EQ(array.Count(), 3);
    EXPECT_EQ(array.IndexOf(&b), 1);
}

TEST(PtrArray, InsertAndRemoveKeepOrder)
{
    CPtrArray array;
    array.Add(&a);
    array.Add(&c);
    EXPECT_EQ(array.Insert(&b, 1), 1);
    EXPECT_EQ(array.Insert(&a, -5), 3) << "an index below 0 means Count";
    EXPECT_EQ(array.Insert(&a, 99), 4);
    int* expected[] = {&a, &b, &c, &a, &a};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(array.At(i), expected[i]);

    // Indexes outside 0 to Count - 1 are ignored, and the count stays at 5.
    array.RemoveAt(-1);
    array.RemoveAt(5);
    EXPECT_EQ(array.Count(), 5);
    array.RemoveAt(0);
    EXPECT_EQ(array.At(0), &b);
    EXPECT_EQ(array.Count(), 4);
    // The array is now b, c, a, a; taking out c moves the next a down to index 1.
    array.Remove(&c);
    EXPECT_EQ(array.At(1), &a);
    array.Clear();
    EXPECT_EQ(array.Count(), 0);
}
