// IDR pictures numbered over the library's: where one repeats the idr_pic_id of the IDR
// picture before, as the library does when started again, it takes the other id of the
// same code length, in place, and the bits after it stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtml/codecs/h264/H264Encoder.h"
#include "qtml/codecs/h264/H264PictureNumbering.h"
#include "qtml/codecs/h264/H264Rbsp.h"

namespace {

constexpr uint32_t kPayload = 0xA5C3;

struct CWidths {
    int frameNum;
    int orderCount;
};

CWidths Widths(const std::vector<uint8_t>& sps)
{
    CH264Rbsp sequence(sps.data(), sps.size());
    sequence.ReadBits(32);
    sequence.ReadExpGolomb();
    const int frameNum = static_cast<int>(sequence.ReadExpGolomb() + 4);
    sequence.ReadExpGolomb();
    return {frameNum, static_cast<int>(sequence.ReadExpGolomb() + 4)};
}

// An IDR slice as the library lays its header out, a few bits of payload after it,
// behind its 4-byte length.
std::vector<uint8_t> IdrSlice(const CWidths& widths, uint32_t idrPicId)
{
    CH264Rbsp slice;
    slice.AppendBits(0x65, 8);
    slice.AppendExpGolomb(0);  // first_mb_in_slice
    slice.AppendExpGolomb(7);  // slice_type: I, all of the picture
    slice.AppendExpGolomb(0);  // pic_parameter_set_id
    slice.AppendBits(0, widths.frameNum);
    slice.AppendExpGolomb(idrPicId);
    slice.AppendBits(0, widths.orderCount);
    slice.AppendBits(kPayload, 16);
    slice.AppendTrailingBits();
    std::vector<uint8_t> unit;
    slice.AppendLengthPrefixed(unit);
    return unit;
}

// The slice's idr_pic_id, and whether the payload and the stop bit follow it.
uint32_t IdrPicId(const std::vector<uint8_t>& unit, const CWidths& widths, bool& payloadKept)
{
    CH264Rbsp slice(unit.data() + 4, unit.size() - 4);
    slice.ReadBits(8);
    slice.ReadExpGolomb();
    slice.ReadExpGolomb();
    slice.ReadExpGolomb();
    slice.ReadBits(widths.frameNum);
    const uint32_t id = slice.ReadExpGolomb();
    slice.ReadBits(widths.orderCount);
    payloadKept = slice.ReadBits(16) == kPayload && slice.ReadBits(1) == 1 && !slice.Overrun();
    return id;
}

}  // namespace

TEST(H264PictureNumbering, AnIdrPictureRepeatingTheIdOfTheOneBeforeTakesTheOtherOfItsLength)
{
    CH264Encoder encoder;
    H264Settings settings;
    settings.width = 176;
    settings.height = 144;
    settings.frameRate = 15.0;
    ASSERT_TRUE(encoder.Open(settings));
    const CWidths widths = Widths(encoder.SequenceParameterSet());

    struct Case {
        uint32_t library;
        uint32_t written;
    };
    // In a row, each against the one written before it.
    const Case cases[] = {{1, 1},         {1, 2},         {1, 1},     {2, 2},     {3, 3},
                          {3, 4},         {4, 3},         {6, 6},     {6, 5},     {65535, 65535},
                          {65535, 65536}, {65536, 65535}, {0, 0},     {1, 1},     {0, 0}};
    CH264PictureNumbering numbering;
    ASSERT_TRUE(numbering.Open(encoder.SequenceParameterSet(), encoder.PictureParameterSet()));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.library) + " as " + std::to_string(c.written));
        std::vector<uint8_t> unit = IdrSlice(widths, c.library);
        ASSERT_TRUE(numbering.Number(unit));
        bool payloadKept = false;
        EXPECT_EQ(IdrPicId(unit, widths, payloadKept), c.written);
        EXPECT_TRUE(payloadKept);
    }
    // A 0 after a 0 has no other id of one bit.
    std::vector<uint8_t> unit = IdrSlice(widths, 0);
    EXPECT_FALSE(numbering.Number(unit));
}
