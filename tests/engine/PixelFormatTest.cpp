/*
 * Checks the byte sizes per pixel and per row for each listed format code, and which codes count
 * as RGB.
 */
#include <gtest/gtest.h>

#include "engine/PixelFormat.h"

TEST(PixelFormat, SizeRules)
{
    // RGB24 rows are rounded up to four bytes: 5 pixels make 15, so 16, while 4 make exactly 12.
    // UYVY rows take two bytes a pixel although BytesPerPixel answers 4.
    struct Case {
        int32_t code;
        int32_t width;
        int32_t pixel;
        int32_t row;
    } cases[] = {
        {kPixelFormatRgb8, 5, 1, 5},    {kPixelFormatRgb555, 5, 2, 10}, {kPixelFormatRgb565, 5, 2, 10},
        {kPixelFormatRgb24, 5, 3, 16},  {kPixelFormatRgb24, 4, 3, 12},  {kPixelFormatArgb32, 5, 4, 20},
        {kPixelFormatRgb32, 5, 4, 20},  {kPixelFormatUyvy, 5, 4, 10},   {kPixelFormatYuy2, 5, 4, 10},
        {kPixelFormatYvyu, 5, 4, 10},   {kPixelFormatIyuv, 5, 4, 10},   {kPixelFormatYv12, 5, 4, 20},
        {kPixelFormatNone, 5, 4, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BytesPerPixel(c.code), c.pixel) << c.code;
        EXPECT_EQ(BytesPerRow(c.code, c.width), c.row) << c.code;
    }
    EXPECT_TRUE(IsRgbPixelFormat(kPixelFormatRgb32));
    EXPECT_FALSE(IsRgbPixelFormat(kPixelFormatYuy2));
}
