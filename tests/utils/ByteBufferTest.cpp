/*
 * Checks a growable byte buffer through its size, its capacity and the address of its block. Size
 * is the bytes in use and capacity the bytes allocated; appending grows the block with some
 * headroom, and truncating changes only the size. Clearing is what gives the block up.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "utils/ByteBuffer.h"

TEST(ByteBuffer, GrowsWithHeadroomFromTheRequestedSize)
{
    CByteBuffer buffer;
    const uint32_t word = 0x01020304;
    // Each capacity is the size needed plus an eighth of it, rounded down: 8 + 1 = 9, 16 + 2 = 18,
    // 24 + 3 = 27. Every append here outgrows the block before it, so each one shows a new
    // capacity.
    const uint32_t expected[] = {4, 9, 13, 18, 22, 27};
    for (uint32_t capacity : expected) {
        ASSERT_EQ(buffer.Append(&word, 4), 4u);
        EXPECT_EQ(buffer.Capacity(), capacity);
    }
    EXPECT_EQ(buffer.Size(), 24u);
}

TEST(ByteBuffer, TruncateKeepsTheBlock)
{
    CByteBuffer buffer;
    char bytes[200] = {};
    buffer.Append(bytes, 100);
    const uint8_t* block = buffer.Data();
    uint32_t capacity = buffer.Capacity();
    buffer.Truncate(0);
    EXPECT_EQ(buffer.Size(), 0u);
    // Fills the kept block to its last byte, which must not allocate. The capacity is 100 + 12 =
    // 112, within the 200 bytes of the source.
    buffer.Append(bytes, capacity);
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_EQ(buffer.Capacity(), capacity);
}

TEST(ByteBuffer, TruncateNeverGrows)
{
    CByteBuffer buffer;
    buffer.Append("abc", 3);
    buffer.Truncate(10);
    EXPECT_EQ(buffer.Size(), 3u);
}

TEST(ByteBuffer, InsertMovesTheTailUp)
{
    struct Case {
        const char* initial;
        const char* inserted;
        uint32_t offset;
        const char* result;
    } cases[] = {
        {"abcdef", "XY", 0, "XYabcdef"},
        {"abcdef", "XY", 3, "abcXYdef"},
        {"abcdef", "XY", 6, "abcdefXY"},
        {"", "XY", 0, "XY"},
        {"abcdef", "XYZ", 99, "abcdefXYZ"},
    };
    for (const Case& c : cases) {
        CByteBuffer buffer;
        buffer.Append(c.initial, static_cast<uint32_t>(std::strlen(c.initial)));
        buffer.Insert(c.inserted, static_cast<uint32_t>(std::strlen(c.inserted)), c.offset);
        ASSERT_EQ(buffer.Size(), std::strlen(c.result)) << c.result;
        EXPECT_EQ(std::memcmp(buffer.Data(), c.result, buffer.Size()), 0) << c.result;
    }
}

TEST(ByteBuffer, ResizeWithoutKeepingAndAssign)
{
    CByteBuffer buffer;
    buffer.Append("abcd", 4);
    // The size drops to 2 while the block stays, so "ab" is still there for the next call to keep.
    ASSERT_TRUE(buffer.Resize(2, false, false));
    EXPECT_EQ(buffer.Capacity(), 4u) << "a smaller size never shrinks the block";
    ASSERT_TRUE(buffer.Resize(16, true, false));
    // Exactly 16, where an append reaching that size would have allocated 18.
    EXPECT_EQ(buffer.Capacity(), 16u);
    EXPECT_EQ(std::memcmp(buffer.Data(), "ab", 2), 0);

    CByteBuffer copy;
    copy.Append("zz", 2);
    copy.Assign(buffer);
    EXPECT_EQ(copy.Size(), 16u);
    EXPECT_EQ(std::memcmp(copy.Data(), "ab", 2), 0);
    // Unlike Truncate(0), this leaves neither block nor capacity.
    copy.Clear();
    EXPECT_EQ(copy.Data(), nullptr);
    EXPECT_EQ(copy.Capacity(), 0u);
}
