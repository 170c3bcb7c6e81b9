// Frames converted ahead of their coding: the H.263 and MPEG-4 encoders code prepared
// frames as they code frames handed in one by one, byte for byte, though the caller
// reuses the frame's memory as soon as Prepare returns; a frame of another size spoils
// only its own picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtml/codecs/h263/H263Encoder.h"
#include "qtml/codecs/mpeg4/Mpeg4Encoder.h"
#include "tests/qtml/codecs/h263/TestPattern.h"

namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kFrames = 40;

template <class TEncoder>
void ExpectPreparedLikeDirect(int ahead)
{
    H263Settings settings;
    settings.inputWidth = kWidth;
    settings.inputHeight = kHeight;
    settings.frameRate = 15.0;
    settings.keyFrameInterval = 15;
    settings.dataRate = 64000;
    TEncoder direct;
    TEncoder prepared;
    ASSERT_TRUE(direct.Open(settings));
    ASSERT_TRUE(prepared.Open(settings));
    const CTestPattern pattern(kWidth, kHeight);
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    const CVideoFrame view = CVideoFrame::Packed(VideoFrameFormat::kBgra32, kWidth, kHeight, frame.data(), kWidth * 4);
    std::vector<std::vector<uint8_t>> expected(kFrames);
    std::vector<bool> expectedKeys(kFrames);
    for (int n = 0; n < kFrames; ++n) {
        pattern.Render(n, frame.data(), kWidth * 4);
        bool key = false;
        ASSERT_TRUE(direct.Encode(view, expected[n], key));
        expectedKeys[n] = key;
    }
    int coded = 0;
    std::vector<uint8_t> out;
    for (int n = 0; n < kFrames; ++n) {
        pattern.Render(n, frame.data(), kWidth * 4);
        ASSERT_TRUE(prepared.Prepare(view));
        // Overwritten at once: the encoder must have taken its own copy.
        std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(0x55));
        while (coded < kFrames && (n - coded >= ahead - 1 || n == kFrames - 1)) {
            bool key = false;
            ASSERT_TRUE(prepared.EncodePrepared(out, key)) << "frame " << coded;
            EXPECT_EQ(out, expected[coded]) << "frame " << coded;
            EXPECT_EQ(key, expectedKeys[coded]) << "frame " << coded;
            ++coded;
        }
    }
    EXPECT_EQ(coded, kFrames);

    // A frame the encoder cannot take: its own coding fails, the next one's does not.
    const CVideoFrame wrong = CVideoFrame::Packed(VideoFrameFormat::kBgra32, kWidth - 4, kHeight, frame.data(), kWidth * 4);
    EXPECT_FALSE(prepared.Prepare(wrong));
    pattern.Render(kFrames, frame.data(), kWidth * 4);
    EXPECT_TRUE(prepared.Prepare(view));
    bool key = false;
    EXPECT_FALSE(prepared.EncodePrepared(out, key));
    EXPECT_TRUE(prepared.EncodePrepared(out, key));
    EXPECT_FALSE(out.empty());
}

}  // namespace

TEST(PreparedFrames, H263CodesThemAsItCodesFramesOneByOne)
{
    for (int ahead : {1, 2, CH263Encoder::kPreparedFrames}) {
        SCOPED_TRACE(std::to_string(ahead) + " ahead");
        ExpectPreparedLikeDirect<CH263Encoder>(ahead);
    }
}

TEST(PreparedFrames, Mpeg4CodesThemAsItCodesFramesOneByOne)
{
    for (int ahead : {1, 2, CMpeg4Encoder::kPreparedFrames}) {
        SCOPED_TRACE(std::to_string(ahead) + " ahead");
        ExpectPreparedLikeDirect<CMpeg4Encoder>(ahead);
    }
}
