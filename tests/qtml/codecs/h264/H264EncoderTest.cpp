// The binding of the H.264 library: which settings it opens with, the parameter sets it
// keeps for the sample entry, and the access units it writes, length-prefixed, IDR
// pictures where the key-frame interval puts them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtml/codecs/h264/H264Encoder.h"
#include "qtml/codecs/h264/H264Rbsp.h"

namespace {

// A 4:2:0 picture whose pattern moves with the frame number.
struct CPlanes {
    CPlanes(int width, int height, int frame)
        : y(static_cast<size_t>(width) * height), cb(static_cast<size_t>(width / 2) * (height / 2)), cr(cb.size())
    {
        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < width; ++x)
                y[static_cast<size_t>(row) * width + x] = static_cast<uint8_t>(16 + (x * 3 + row * 2 + frame * 5) % 200);
        }
        for (size_t i = 0; i < cb.size(); ++i) {
            cb[i] = static_cast<uint8_t>(128 + (i + frame) % 40);
            cr[i] = static_cast<uint8_t>(108 + (i / 7) % 40);
        }
        planes[0] = y.data();
        planes[1] = cb.data();
        planes[2] = cr.data();
        strides[0] = width;
        strides[1] = strides[2] = width / 2;
    }
    // Noise over all three planes, from a linear congruential generator's state.
    void FillWithNoise(uint32_t& seed)
    {
        for (std::vector<uint8_t>* plane : {&y, &cb, &cr}) {
            for (uint8_t& byte : *plane) {
                seed = seed * 1103515245u + 12345u;
                byte = static_cast<uint8_t>(seed >> 16);
            }
        }
    }
    std::vector<uint8_t> y, cb, cr;
    const uint8_t* planes[3];
    int strides[3];
};

H264Settings Qcif()
{
    H264Settings settings;
    settings.width = 176;
    settings.height = 144;
    settings.frameRate = 15.0;
    settings.dataRate = 128000;
    return settings;
}

// The NAL unit types of an access unit, walked by their 4-byte lengths, which must fill
// it exactly.
std::string UnitTypes(const std::vector<uint8_t>& unit)
{
    std::string types;
    size_t at = 0;
    while (at + 4 <= unit.size()) {
        const size_t length = (static_cast<size_t>(unit[at]) << 24) | (unit[at + 1] << 16) | (unit[at + 2] << 8) | unit[at + 3];
        if (length == 0 || at + 4 + length > unit.size())
            return types + "overrun";
        types += std::to_string(unit[at + 4] & 0x1F) + " ";
        at += 4 + length;
    }
    return at == unit.size() ? types : types + "left over";
}

// The fields of a slice header that number pictures, read with the widths its sequence
// parameter set gives.
struct CSliceNumbers {
    bool idr = false;
    bool reference = false;
    uint32_t frameNum = 0;
    uint32_t idrPicId = 0;
    uint32_t orderCount = 0;
};

struct CNumberWidths {
    int frameNum = 0;
    int orderCount = 0;
};

// Baseline sets only: no chroma format, picture order count type 0.
CNumberWidths NumberWidths(const std::vector<uint8_t>& sps)
{
    CH264Rbsp sequence(sps.data(), sps.size());
    sequence.ReadBits(32);      // header, profile, constraints, level
    sequence.ReadExpGolomb();  // seq_parameter_set_id
    CNumberWidths widths;
    widths.frameNum = static_cast<int>(sequence.ReadExpGolomb() + 4);
    EXPECT_EQ(sequence.ReadExpGolomb(), 0u) << "pic_order_cnt_type";
    widths.orderCount = static_cast<int>(sequence.ReadExpGolomb() + 4);
    EXPECT_FALSE(sequence.Overrun());
    return widths;
}

// The access unit's one slice.
CSliceNumbers SliceNumbers(const std::vector<uint8_t>& unit, const CNumberWidths& widths)
{
    CH264Rbsp slice(unit.data() + 4, unit.size() - 4);
    const uint32_t header = slice.ReadBits(8);
    CSliceNumbers numbers;
    numbers.idr = (header & 0x1F) == 5;
    numbers.reference = (header & 0x60) != 0;
    slice.ReadExpGolomb();  // first_mb_in_slice
    slice.ReadExpGolomb();  // slice_type
    slice.ReadExpGolomb();  // pic_parameter_set_id
    numbers.frameNum = slice.ReadBits(widths.frameNum);
    if (numbers.idr)
        numbers.idrPicId = slice.ReadExpGolomb();
    numbers.orderCount = slice.ReadBits(widths.orderCount);
    EXPECT_FALSE(slice.Overrun());
    return numbers;
}

}  // namespace

TEST(H264Encoder, OpensForCodableSettingsOnly)
{
    struct Case {
        const char* name;
        int width, height;
        double frameRate;
        int keyFrameInterval;
        int quantiser;
        bool codableSize;
        bool opens;
    };
    const Case cases[] = {
        {"QCIF", 176, 144, 15.0, 30, 26, true, true},
        {"the smallest", 16, 16, 25.0, 0, 26, true, true},
        {"odd width", 175, 144, 15.0, 30, 26, false, false},
        {"odd height", 176, 143, 15.0, 30, 26, false, false},
        {"below a macroblock", 14, 16, 15.0, 30, 26, false, false},
        {"the largest frame", 4096, 2304, 25.0, 30, 26, true, true},
        {"past the largest frame", 4112, 2304, 25.0, 30, 26, false, false},
        {"no frame rate", 176, 144, 0.0, 30, 26, true, false},
        {"quantiser past 51", 176, 144, 15.0, 30, 52, true, false},
        {"negative quantiser", 176, 144, 15.0, 30, -1, true, false},
        {"negative key-frame interval", 176, 144, 15.0, -1, 26, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264Settings settings = Qcif();
        settings.width = c.width;
        settings.height = c.height;
        settings.frameRate = c.frameRate;
        settings.keyFrameInterval = c.keyFrameInterval;
        settings.quantiser = c.quantiser;
        CH264Encoder encoder;
        EXPECT_EQ(encoder.Open(settings), c.opens);
        EXPECT_EQ(CH264Encoder::IsSizeSupported(c.width, c.height), c.codableSize);
        // Closed or not, it never codes a picture it was not opened for.
        CPlanes picture(176, 144, 0);
        std::vector<uint8_t> unit;
        bool key = false;
        if (!c.opens) {
            EXPECT_TRUE(encoder.SequenceParameterSet().empty());
            EXPECT_FALSE(encoder.Encode(picture.planes, picture.strides, unit, key));
            EXPECT_TRUE(unit.empty());
        }
    }
}

// Open makes the parameter sets: a baseline sequence parameter set with the constrained
// flag, and a picture parameter set, without start codes.
TEST(H264Encoder, KeepsConstrainedBaselineParameterSets)
{
    CH264Encoder encoder;
    ASSERT_TRUE(encoder.Open(Qcif()));
    const std::vector<uint8_t>& sps = encoder.SequenceParameterSet();
    const std::vector<uint8_t>& pps = encoder.PictureParameterSet();
    ASSERT_GE(sps.size(), 4u);
    ASSERT_GE(pps.size(), 2u);
    EXPECT_EQ(sps[0] & 0x1F, 7);
    EXPECT_EQ(sps[1], 66);  // baseline
    EXPECT_EQ(sps[2] & 0x40, 0x40) << "constraint_set1_flag";
    EXPECT_EQ(pps[0] & 0x1F, 8);
}

// IDR pictures exactly every keyFrameInterval pictures (or only the first), each access
// unit one slice behind its 4-byte length and nothing else. At a rate too low for the
// pictures, predicted pictures repeat the one before: a slice of a few bytes that no
// picture refers to (nal_ref_idc 0), so the library's pictures, all references, go on as
// if it were not there; the IDR pictures stay in place, repeats counted among pictures.
TEST(H264Encoder, WritesIdrPicturesAtTheKeyFrameIntervalAndSlicesBetween)
{
    for (uint32_t rate : {128000u, 8000u}) {
        for (int interval : {0, 1, 3, 7}) {
            SCOPED_TRACE(std::to_string(rate) + " bit/s, key frames every " + std::to_string(interval));
            H264Settings settings = Qcif();
            settings.dataRate = rate;
            settings.keyFrameInterval = interval;
            CH264Encoder encoder;
            ASSERT_TRUE(encoder.Open(settings));
            uint32_t repeats = 0;
            for (int frame = 0; frame < 60; ++frame) {
                CPlanes picture(176, 144, frame);
                std::vector<uint8_t> unit;
                bool key = false;
                ASSERT_TRUE(encoder.Encode(picture.planes, picture.strides, unit, key)) << "frame " << frame;
                const bool expected = frame == 0 || (interval > 0 && frame % interval == 0);
                EXPECT_EQ(key, expected) << "frame " << frame;
                ASSERT_EQ(UnitTypes(unit), expected ? "5 " : "1 ") << "frame " << frame;
                if ((unit[4] & 0x60) == 0) {
                    ++repeats;
                    EXPECT_LE(unit.size(), 16u) << "frame " << frame;
                }
            }
            EXPECT_EQ(repeats, encoder.RepeatedPictures());
            EXPECT_EQ(repeats > 0, rate == 8000u && interval != 1) << repeats;
        }
    }
}

// Once closed it codes nothing more; opened again it starts over with an IDR picture.
TEST(H264Encoder, ClosedCodesNothingAndReopenedStartsWithAnIdrPicture)
{
    CH264Encoder encoder;
    ASSERT_TRUE(encoder.Open(Qcif()));
    CPlanes picture(176, 144, 0);
    std::vector<uint8_t> unit;
    bool key = false;
    ASSERT_TRUE(encoder.Encode(picture.planes, picture.strides, unit, key));
    ASSERT_TRUE(encoder.Encode(picture.planes, picture.strides, unit, key));
    EXPECT_FALSE(key);
    encoder.Close();
    EXPECT_FALSE(encoder.Encode(picture.planes, picture.strides, unit, key));
    ASSERT_TRUE(encoder.Open(Qcif()));
    ASSERT_TRUE(encoder.Encode(picture.planes, picture.strides, unit, key));
    EXPECT_TRUE(key);
}

// Noise at a rate that plans fine quantisers outgrows the library's buffer (the size of
// the frame): the picture is coded again, coarser, as a key frame, and the stream goes on.
TEST(H264Encoder, PicturesOfNoiseAtAHighRateAreCodedCoarserRatherThanLost)
{
    H264Settings settings = Qcif();
    settings.dataRate = 8000000;
    settings.keyFrameInterval = 0;
    CH264Encoder encoder;
    ASSERT_TRUE(encoder.Open(settings));
    uint32_t seed = 13;
    std::vector<uint8_t> noise(176 * 144 * 3 / 2);
    const uint8_t* planes[3] = {noise.data(), noise.data() + 176 * 144, noise.data() + 176 * 144 * 5 / 4};
    const int strides[3] = {176, 88, 88};
    std::vector<uint8_t> unit;
    for (int frame = 0; frame < 10; ++frame) {
        for (uint8_t& byte : noise) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(seed >> 16);
        }
        bool key = false;
        ASSERT_TRUE(encoder.Encode(planes, strides, unit, key)) << "frame " << frame;
        EXPECT_FALSE(unit.empty()) << "frame " << frame;
        if (frame == 0) {
            EXPECT_TRUE(key);
        }
    }
}

// Below what even the coarsest quantiser holds at QCIF, pictures repeat the one before
// and the stream keeps within a tenth of the rate over ten seconds, noise too; a rate
// that holds the pictures repeats none.
TEST(H264Encoder, PicturesRepeatOnlyWhereTheRateCannotHoldThem)
{
    struct Case {
        uint32_t rate;
        bool noise;
        bool repeats;
    };
    const Case cases[] = {{16000, false, true}, {8000, false, true}, {16000, true, true}, {128000, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate));
        H264Settings settings = Qcif();
        settings.dataRate = c.rate;
        settings.keyFrameInterval = 0;
        CH264Encoder encoder;
        ASSERT_TRUE(encoder.Open(settings));
        uint32_t seed = 7;
        std::vector<uint8_t> unit;
        uint64_t bits = 0;
        constexpr int kPictures = 150;  // ten seconds
        for (int frame = 0; frame < kPictures; ++frame) {
            CPlanes picture(176, 144, frame);
            if (c.noise)
                picture.FillWithNoise(seed);
            bool key = false;
            ASSERT_TRUE(encoder.Encode(picture.planes, picture.strides, unit, key)) << "frame " << frame;
            ASSERT_FALSE(unit.empty()) << "frame " << frame;
            bits += unit.size() * 8;
        }
        EXPECT_EQ(encoder.RepeatedPictures() > 0, c.repeats) << encoder.RepeatedPictures();
        EXPECT_LE(bits / 10.0, c.rate * 1.1) << encoder.RepeatedPictures();
    }
}

// Noise at a rate that plans fine quantisers makes the library start again, and its
// first picture after each start, an IDR picture, is numbered as if it were the
// stream's first. Consecutive IDR pictures still differ in idr_pic_id, and frame
// numbers and order counts run on from each IDR picture.
TEST(H264Encoder, PicturesNumberOnAcrossTheLibrarysRestarts)
{
    for (int interval : {1, 2, 5}) {
        SCOPED_TRACE("key frames every " + std::to_string(interval));
        H264Settings settings = Qcif();
        settings.dataRate = 8000000;
        settings.keyFrameInterval = interval;
        CH264Encoder encoder;
        ASSERT_TRUE(encoder.Open(settings));
        const CNumberWidths widths = NumberWidths(encoder.SequenceParameterSet());
        uint32_t seed = 29;
        std::vector<uint8_t> unit;
        CSliceNumbers last;
        uint32_t sinceIdr = 0;
        int offInterval = 0;  // IDR pictures a restart of the library put there
        for (int frame = 0; frame < 40; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            CPlanes picture(176, 144, frame);
            // Two pictures of noise in every eight, the first two after the stream's first.
            if (frame % 8 == 1 || frame % 8 == 2)
                picture.FillWithNoise(seed);
            bool key = false;
            ASSERT_TRUE(encoder.Encode(picture.planes, picture.strides, unit, key));
            ASSERT_EQ(UnitTypes(unit), key ? "5 " : "1 ");
            const CSliceNumbers numbers = SliceNumbers(unit, widths);
            if (numbers.idr) {
                EXPECT_EQ(numbers.frameNum, 0u);
                EXPECT_EQ(numbers.orderCount, 0u);
                if (frame > 0 && last.idr) {
                    EXPECT_NE(numbers.idrPicId, last.idrPicId);
                }
                if (frame > 0 && sinceIdr + 1 != static_cast<uint32_t>(interval))
                    ++offInterval;
                sinceIdr = 0;
            } else {
                ++sinceIdr;
                EXPECT_EQ(numbers.frameNum, (last.frameNum + (last.reference ? 1 : 0)) % (1u << widths.frameNum));
                EXPECT_EQ(numbers.orderCount, (2 * sinceIdr) % (1u << widths.orderCount));
            }
            last = numbers;
        }
        if (interval > 1) {
            EXPECT_GT(offInterval, 0) << "the library never started again";
        }
    }
}
