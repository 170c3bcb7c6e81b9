/*
 * Checks name and value pairs and the ordered list that holds them. A name can also be read or set
 * as a 32-bit code made of its characters, the first in the lowest byte. Lookups answer null when
 * nothing matches.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "utils/NameValueList.h"

TEST(NameValue, StartsEmptyAndCopiesTexts)
{
    CNameValue pair;
    EXPECT_STREQ(pair.Name(), "");
    EXPECT_STREQ(pair.Value(), "");
    EXPECT_EQ(pair.NameAsCode(), 0u);
    char name[] = "TT2";
    pair.SetName(name);
    // Changing the caller's array afterwards proves the pair holds its own copy.
    name[0] = 'X';
    EXPECT_STREQ(pair.Name(), "TT2");
    // 'T', 'T', '2' are 0x54, 0x54, 0x32 from the lowest byte up; the missing fourth character
    // counts as 0.
    EXPECT_EQ(pair.NameAsCode(), 0x00325454u);
}

TEST(NameValueList, SetReplacesInPlace)
{
    CNameValueList list;
    list.Set("TT2", "A");
    list.Set("TP1", "Artist");
    // The second "TT2" changes the value at index 0 and keeps its place before "TP1".
    list.Set("TT2", "B");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_STREQ(list.At(0)->Name(), "TT2");
    EXPECT_STREQ(list.At(0)->Value(), "B");
    EXPECT_STREQ(list.At(1)->Name(), "TP1");
}

TEST(NameValueList, FindsByteForByteAndNeverMatchesNull)
{
    CNameValueList list;
    list.Set("Title", "x");
    list.Set("title", "y");
    EXPECT_STREQ(list.FindByName("title")->Value(), "y");
    EXPECT_STREQ(list.FindByValue("x")->Name(), "Title");
    EXPECT_EQ(list.FindByName("TITLE"), nullptr);
    EXPECT_EQ(list.FindByName(nullptr), nullptr);
    EXPECT_EQ(list.FindByValue(nullptr), nullptr);
}

TEST(NameValueList, SetByCodeRoundTripsTheCode)
{
    CNameValueList list;
    // The first character is above 0x7F, so a signed char widened without care would spill ones
    // into the upper bytes of the code.
    const uint32_t nam = 0xA9 | ('n' << 8) | ('a' << 16) | ('m' << 24);
    list.SetByCode(nam, "Song");
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0)->NameAsCode(), nam);
    EXPECT_EQ(std::strlen(list.At(0)->Name()), 4u);
}
