/*
 * Checks a fixed scratch area whose blocks are handed out one after another, with the cursor
 * returning to the start when a request does not fit. The tests share that one cursor, so none may
 * assume where it stands when it begins.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "utils/Scratch.h"

TEST(Scratch, BlocksFollowEachOtherAndAreZeroed)
{
    char* first = static_cast<char*>(TempAlloc(16));
    std::memset(first, 'x', 16);
    char* second = static_cast<char*>(TempAlloc(16));
    // If the cursor wrapped between the two calls, the second block lies lower and the blocks are
    // not adjacent.
    if (second > first) {
        EXPECT_EQ(second, first + 16);
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(second[i], 0);
}

TEST(Scratch, ARequestEndingExactlyAtTheEndWraps)
{
    // Walk the cursor round until it wraps: that block is the start of the area.
    char* previous = static_cast<char*>(TempAlloc(1));
    char* start;
    while ((start = static_cast<char*>(TempAlloc(1))) > previous)
        previous = start;
    // One byte is taken at the start, so this block covers offsets 1 to size - 2 and leaves the
    // cursor at size - 1.
    char* block = static_cast<char*>(TempAlloc(kScratchAreaSize - 2));
    EXPECT_EQ(block, start + 1);
    char* wrapped = static_cast<char*>(TempAlloc(1));
    EXPECT_EQ(wrapped, start) << "cursor + length equal to the end is not strictly before it";
}

TEST(Scratch, ARequestTooLargeForTheAreaAnswersNull)
{
    // A block must end strictly before the end of the area, so the largest possible request is one
    // byte less than its size.
    EXPECT_EQ(TempAlloc(kScratchAreaSize), nullptr);
    EXPECT_EQ(TempAlloc(kScratchAreaSize * 2), nullptr);
    EXPECT_NE(TempAlloc(kScratchAreaSize - 1), nullptr);
}

TEST(Scratch, TempToWideConvertsTheAnsiText)
{
    WCHAR* wide = TempToWide("Hi!");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], 'H');
    EXPECT_EQ(wide[1], 'i');
    EXPECT_EQ(wide[2], '!');
    EXPECT_EQ(wide[3], 0);
    WCHAR* empty = TempToWide("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(TempToWide(nullptr), nullptr);
}
