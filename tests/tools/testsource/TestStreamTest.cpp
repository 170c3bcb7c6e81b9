#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/ComEnvironment.h"
#include "tools/testsource/TestStream.h"

namespace {

::testing::Environment* const com = ::testing::AddGlobalTestEnvironment(new CComEnvironment);

// Sets only size and row order; the rate, pixel format and grain stay at their defaults, which
// callers may change before building the stream.
TestVideoConfig Video(LONG width, LONG height, bool topDown)
{
    TestVideoConfig config;
    config.width = width;
    config.height = height;
    config.topDown = topDown;
    return config;
}

// Renders one frame as 32-bit pixels in memory order. It suits only formats with four bytes a
// pixel, because the buffer length is FrameBytes() / 4 words.
std::vector<uint32_t> Frame(const CTestVideoStream& stream, LONGLONG frame)
{
    std::vector<uint32_t> pixels(stream.FrameBytes() / 4);
    stream.Fill(frame, frame + 1, reinterpret_cast<BYTE*>(pixels.data()));
    return pixels;
}

}  // namespace

TEST(TestVideoStream, PictureShowsBarsMarkerAndCounter)
{
    CTestVideoStream stream(Video(160, 120, true));
    // Bars, left to right: 75% white first, black last, all opaque.
    EXPECT_EQ(stream.Pixel(0, 0, 0), 0xFFBFBFBFu);
    EXPECT_EQ(stream.Pixel(0, 25, 0), 0xFFBFBF00u);
    EXPECT_EQ(stream.Pixel(0, 159, 0), 0xFF000000u);
    // The 15-pixel marker sits in the middle of the bar area and moves 2 pixels a frame.
    EXPECT_EQ(stream.Pixel(0, 0, 40), 0xFFFFFFFFu);
    // At frame 0 the marker covers x = 0 to 14, so 15 is the first pixel showing the bar again. At
    // frame 10 it starts at 2 * 10 = 20, which leaves 19 just outside.
    EXPECT_EQ(stream.Pixel(0, 15, 40), 0xFFBFBFBFu);
    EXPECT_EQ(stream.Pixel(10, 20, 40), 0xFFFFFFFFu);
    EXPECT_EQ(stream.Pixel(10, 19, 40), 0xFFBFBFBFu);
    // Sixteen 10-pixel counter cells over the bottom quarter: frame 5 ends in 101.
    EXPECT_EQ(stream.Pixel(5, 159, 119), 0xFFFFFFFFu);
    // The rightmost cell holds bit 0. With 10 pixels a cell, x = 159 is cell 15 (bit 0, set), 145
    // is cell 14 (bit 1, clear), 135 is cell 13 (bit 2, set) and 0 is cell 0 (bit 15, clear).
    EXPECT_EQ(stream.Pixel(5, 145, 90), 0xFF000000u);
    EXPECT_EQ(stream.Pixel(5, 135, 119), 0xFFFFFFFFu);
    EXPECT_EQ(stream.Pixel(5, 0, 119), 0xFF000000u);
    // The bottom quarter of 120 rows begins at row 90, so row 89 in the same column still shows a
    // blue bar.
    EXPECT_EQ(stream.Pixel(5, 135, 89), 0xFF0000BFu);
}

TEST(TestVideoStream, CounterReadsBackEveryFrameIndex)
{
    // Width 16 leaves one pixel for each of the sixteen cells, and 333 does not divide by 16, so
    // drawing and reading must agree on uneven cell edges.
    for (LONG width : {16, 160, 333}) {
        CTestVideoStream stream(Video(width, 8, true));
        // 65535 sets all sixteen bits and is the largest index the counter can show; 4097 (0x1001)
        // sets one bit near each end.
        for (LONGLONG frame : {0LL, 1LL, 2LL, 255LL, 4097LL, 65535LL}) {
            std::vector<uint32_t> pixels = Frame(stream, frame);
            // Row 7 is the last of 8 and lies in the counter's quarter (rows 6 and 7). ReadCounter
            // needs only the start of that row and the width.
            EXPECT_EQ(CTestVideoStream::ReadCounter(&pixels[7 * width], width), frame) << width;
        }
    }
}

TEST(TestVideoStream, BottomUpFramesStoreTheBottomRowFirst)
{
    CTestVideoStream topDown(Video(32, 24, true));
    CTestVideoStream bottomUp(Video(32, 24, false));
    std::vector<uint32_t> down = Frame(topDown, 3);
    std::vector<uint32_t> up = Frame(bottomUp, 3);
    // Picture row r is stored at r * 32 pixels top-down and at (23 - r) * 32 bottom-up; the pixels
    // within a row keep their left to right order in both.
    for (LONG row = 0; row < 24; ++row)
        EXPECT_EQ(std::memcmp(&down[row * 32], &up[(23 - row) * 32], 32 * 4), 0) << row;
    // Pixel counts y from the top of the picture whatever the storage order, so the first stored
    // pixel of a bottom-up frame is y = 23.
    EXPECT_EQ(up[0], bottomUp.Pixel(3, 0, 23));
}

TEST(TestVideoStream, TimesFollowTheFrameRateExactly)
{
    TestVideoConfig config;
    config.framesPerSecondNumerator = 30000;
    config.framesPerSecondDenominator = 1001;
    config.startOffset = 1000;
    config.frameCount = 30000;
    CTestVideoStream stream(config);
    EXPECT_EQ(stream.UnitTime(0), 1000);
    // One frame lasts 10000000 * 1001 / 30000 = 333666.67 units. A frame's start time is cut down
    // to 333666, while the average below is rounded to 333667. Start times must come from the
    // index, since adding up the average would drift.
    EXPECT_EQ(stream.UnitTime(1), 1000 + 333666);
    // 30000 frames at 30000/1001 take exactly 1001 s.
    EXPECT_EQ(stream.EndTime(), 1000 + 10010000000LL);
    EXPECT_EQ(stream.AverageTimePerFrame(), 333667);
    // FirstUnitAt gives the first frame starting at or after a time. Time 0 lies before the start
    // offset and gives frame 0; one unit past the start of frame 1 gives frame 2; a time past the
    // end gives the frame count, one beyond the last index.
    EXPECT_EQ(stream.FirstUnitAt(0), 0);
    EXPECT_EQ(stream.FirstUnitAt(1000 + 333666), 1);
    EXPECT_EQ(stream.FirstUnitAt(1000 + 333667), 2);
    EXPECT_EQ(stream.FirstUnitAt(stream.EndTime() + 1), 30000);
}

TEST(TestVideoStream, MediaTypeDescribesTheFrames)
{
    // Covers both row orders with both format blocks, since the two structures keep the bitmap
    // header at different places.
    struct Case {
        bool topDown;
        bool videoInfo2;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        TestVideoConfig config = Video(320, 240, c.topDown);
        config.videoInfo2 = c.videoInfo2;
        CMediaType type;
        // The stream is a temporary that is gone after this statement, so everything checked below
        // comes from the media type alone.
        ASSERT_TRUE(CTestVideoStream(config).GetMediaType(&type));
        EXPECT_EQ(type.majortype, MEDIATYPE_Video);
        EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB32);
        EXPECT_EQ(type.lSampleSize, 320u * 240u * 4u);
        const BITMAPINFOHEADER* bitmap;
        REFERENCE_TIME frameTime;
        if (c.videoInfo2) {
            // The format type and block size are asserted before the cast, because the fields are
            // then read straight from the block and a shorter one would be read past its end.
            ASSERT_EQ(type.formattype, FORMAT_VideoInfo2);
            ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER2));
            auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
            // 320 x 240 is expected as the reduced ratio 4:3, not as the raw size.
            EXPECT_EQ(info->dwPictAspectRatioX, 4u);
            EXPECT_EQ(info->dwPictAspectRatioY, 3u);
            bitmap = &info->bmiHeader;
            frameTime = info->AvgTimePerFrame;
        } else {
            ASSERT_EQ(type.formattype, FORMAT_VideoInfo);
            ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
            auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
            bitmap = &info->bmiHeader;
            frameTime = info->AvgTimePerFrame;
        }
        // 400000 units are 40 ms, the default rate of 25 frames a second.
        EXPECT_EQ(frameTime, 400000);
        EXPECT_EQ(bitmap->biWidth, 320);
        // A negative height is how a bitmap header marks RGB rows stored top-down; the image size
        // stays positive in both cases.
        EXPECT_EQ(bitmap->biHeight, c.topDown ? -240 : 240);
        EXPECT_EQ(bitmap->biBitCount, 32);
        EXPECT_EQ(bitmap->biCompression, static_cast<DWORD>(BI_RGB));
        EXPECT_EQ(bitmap->biSizeImage, 320u * 240u * 4u);
    }
}

TEST(TestAudioStream, ToneHasOneKilohertzPeriodAndShiftedChannels)
{
    TestAudioConfig config;
    config.samplesPerSecond = 48000;
    CTestAudioStream stream(config);
    // 48 samples a period: the sine repeats, give or take the few hash bits.
    for (LONGLONG n : {0LL, 7LL, 1000LL, 123457LL}) {
        EXPECT_NEAR(stream.SampleValue(n, 0), stream.SampleValue(n + 48, 0), 7);
        // The second channel runs a quarter period (12 samples) ahead.
        EXPECT_NEAR(stream.SampleValue(n, 1), stream.SampleValue(n + 12, 0), 8);
    }
    // A quarter of the 48-sample period is 12, so sample 12 is the sine's peak and sample 36 its
    // trough, at an amplitude of 12000. The margin of 4 leaves room for the hash bits.
    EXPECT_NEAR(stream.SampleValue(12, 0), 12000, 4);
    EXPECT_NEAR(stream.SampleValue(36, 0), -12000, 4);
    // The hash bits make neighbouring periods differ somewhere.
    int differences = 0;
    // Compares each sample of the first period with its twin in the second. Without the hash bits
    // the count would be near 0, and a buffer delivered one period off could not be told apart.
    for (LONGLONG n = 0; n < 48; ++n)
        differences += stream.SampleValue(n, 0) != stream.SampleValue(n + 48, 0) ? 1 : 0;
    EXPECT_GT(differences, 10);
}

TEST(TestAudioStream, BuffersInterleaveChannelsInTheSampleFormat)
{
    TestAudioConfig config;
    config.channels = 2;
    config.bitsPerSample = 16;
    CTestAudioStream wide(config);
    BYTE bytes[16];
    // Four frames of two 16-bit channels take 4 * 4 = 16 bytes, which fills the array exactly.
    EXPECT_EQ(wide.Fill(10, 14, bytes), 16);
    int16_t second;
    // Skips frame 10 (4 bytes) and the first channel of frame 11 (2 bytes), landing on the second
    // channel of frame 11. Copying avoids reading an int16_t through a byte pointer.
    std::memcpy(&second, bytes + 4 + 2, 2);
    EXPECT_EQ(second, wide.SampleValue(11, 1));

    config.channels = 1;
    config.bitsPerSample = 8;
    CTestAudioStream narrow(config);
    EXPECT_EQ(narrow.Fill(10, 14, bytes), 4);
    EXPECT_EQ(bytes[3], narrow.SampleValue(13, 0));
    // 8-bit PCM is unsigned around 128. At the default 44100 Hz a period is 44.1 samples, so
    // sample 11 is close to the peak, 128 + 80 = 208.
    EXPECT_NEAR(narrow.SampleValue(11, 0), 208, 2);
}

TEST(TestAudioStream, BuffersAndTimesCoverEverySampleOnce)
{
    TestAudioConfig config;
    config.samplesPerSecond = 22050;
    config.sampleCount = 10000;
    config.framesPerBuffer = 3000;
    config.startOffset = 5000000;
    CTestAudioStream stream(config);
    EXPECT_EQ(stream.SampleEnd(0), 3000);
    // A full buffer from 9000 would end at 12000; the end is held to the sample count.
    EXPECT_EQ(stream.SampleEnd(9000), 10000);
    EXPECT_EQ(stream.UnitTime(0), 5000000);
    // UnitTime goes on counting beyond the 10000 samples of the stream: 22050 samples are one
    // second after the offset.
    EXPECT_EQ(stream.UnitTime(22050), 5000000 + 10000000);
    EXPECT_EQ(stream.EndTime(), 5000000 + 10000LL * 10000000 / 22050);
    EXPECT_EQ(stream.FirstUnitAt(5000000 + 10000000), 10000);
    // Sample 10 starts at 10 * 10000000 / 22050 = 4535 after the offset, so 4536 is just too late
    // for it and the answer is 11.
    EXPECT_EQ(stream.FirstUnitAt(5000000 + 4536), 11);

    CMediaType type;
    ASSERT_TRUE(stream.GetMediaType(&type));
    ASSERT_EQ(type.formattype, FORMAT_WaveFormatEx);
    auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wave->nSamplesPerSec, 22050u);
    EXPECT_EQ(wave->nChannels, 2);
    // Two channels of 16 bits, the defaults, make 4 bytes a frame and 22050 * 4 = 88200 bytes a
    // second.
    EXPECT_EQ(wave->nBlockAlign, 4);
    EXPECT_EQ(wave->nAvgBytesPerSec, 88200u);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
}

TEST(TestAudioStream, StampsDepartFromTheExactTimesAsAsked)
{
    TestAudioConfig config;
    config.sampleCount = 441000;
    config.framesPerBuffer = 1024;
    config.stamps = TestStamps::roundedToMilliseconds;
    CTestAudioStream rounded(config);
    // Both streams share every setting but the stamps, so the exact times of one serve as the
    // reference for the other.
    config.stamps = TestStamps::jitteredByFiveMilliseconds;
    CTestAudioStream jittered(config);
    EXPECT_EQ(rounded.StampTime(0), 0);
    EXPECT_EQ(jittered.StampTime(0), 0) << "the first sample keeps its exact time";
    LONGLONG roundedOff = 0, jitteredOff = 0;
    // Walks the first sample of each buffer after the first, 430 in all, which is what the counts
    // at the end are measured against.
    for (LONGLONG n = 1024; n < config.sampleCount; n += 1024) {
        const REFERENCE_TIME exact = rounded.UnitTime(n);
        EXPECT_EQ(rounded.StampTime(n) % 10000, 0) << n;
        // 1 ms is 10000 units, so rounding to the nearest moves a stamp by at most 5000, and the
        // jitter of 5 ms by at most 50000.
        EXPECT_LE(std::abs(rounded.StampTime(n) - exact), 5000) << n;
        EXPECT_LE(std::abs(jittered.StampTime(n) - exact), 50000) << n;
        roundedOff += rounded.StampTime(n) != exact ? 1 : 0;
        jitteredOff += std::abs(jittered.StampTime(n) - exact) > 10000 ? 1 : 0;
    }
    // The lower bounds make sure the stamps really are off; a stream returning exact times would
    // pass the distance checks above.
    EXPECT_GT(roundedOff, 400);
    EXPECT_GT(jitteredOff, 300) << "most stamps are more than 1 ms off";
}

TEST(TestAudioStream, ARealGapMovesTheFramesAfterIt)
{
    TestAudioConfig config;
    config.sampleCount = 44100;
    config.gapAtFrame = 22050;
    config.gapLength = 3000000;
    CTestAudioStream stream(config);
    EXPECT_EQ(stream.UnitTime(22049), 22049LL * 10000000 / 44100);
    // Frame 22050 would start at 0.5 s (5000000) and is pushed back by the 0.3 s gap. The frame
    // before it keeps its time, and the end moves by the same 0.3 s without any samples being
    // added.
    EXPECT_EQ(stream.UnitTime(22050), 5000000 + 3000000);
    EXPECT_EQ(stream.EndTime(), 10000000 + 3000000);
    EXPECT_EQ(stream.GapFramesBefore(22049), 0);
    // The gap is also counted in frames: 0.3 s * 44100 = 13230, and it counts from the first frame
    // after the gap onward.
    EXPECT_EQ(stream.GapFramesBefore(22050), 13230);
    EXPECT_EQ(stream.FirstUnitAt(5000000 + 3000000), 22050);
    EXPECT_EQ(stream.FirstUnitAt(5000000 + 1), 22050) << "a position inside the gap";
    // Before the gap the mapping is untouched: 0.4 s * 44100 = 17640.
    EXPECT_EQ(stream.FirstUnitAt(4000000), 17640);
}

// Each layout in its bitmap conventions: the subtype, bits and four-character code, the
// frame's size from its row pitch, and where the picture's samples lie; the white
// marker's luminance (235) and grey chrominance (128) stand out at its middle.
TEST(TestVideoStream, EveryLayoutStoresThePictureAsItsSubtypeSays)
{
    // The packed layouts have rows of 64 * 2 = 128 bytes, and pixel 6 begins at byte 12. The
    // planar ones halve the chrominance both ways, so (6, 18) becomes column 3 of row 9. I420
    // stores the Cb plane first and YV12 the Cr plane, which swaps their offsets; NV12 keeps Cb
    // and Cr side by side at bytes 6 and 7 of the row.
    struct Case {
        const char* what;
        TestPixelFormat format;
        // Row pitch in pixels; 0 means rows are as wide as the picture.
        LONG rowPixels;
        WORD bits;
        long frameBytes;
        // Offsets of the marker's middle sample: luminance, Cb, Cr (-1: none).
        long luma, cb, cr;
    } cases[] = {
        // 64 x 48: the marker is 8 pixels square at (2, 14) of frame 1, its middle (6, 18).
        {"YUY2", TestPixelFormat::yuy2, 0, 16, 64 * 48 * 2, 18 * 128 + 12, 18 * 128 + 13, 18 * 128 + 15},
        {"UYVY", TestPixelFormat::uyvy, 0, 16, 64 * 48 * 2, 18 * 128 + 13, 18 * 128 + 12, 18 * 128 + 14},
        {"I420 in rows of 80", TestPixelFormat::i420, 80, 12, 80 * 48 * 3 / 2, 18 * 80 + 6, 80 * 48 + 9 * 40 + 3,
         80 * 48 * 5 / 4 + 9 * 40 + 3},
        {"YV12", TestPixelFormat::yv12, 0, 12, 64 * 48 * 3 / 2, 18 * 64 + 6, 64 * 48 * 5 / 4 + 9 * 32 + 3,
         64 * 48 + 9 * 32 + 3},
        {"NV12", TestPixelFormat::nv12, 0, 12, 64 * 48 * 3 / 2, 18 * 64 + 6, 64 * 48 + 9 * 64 + 6, 64 * 48 + 9 * 64 + 7},
    };
    for (const Case& c : cases) {
        // Row order is set to bottom-up, yet the offsets in the table count from the top: these
        // layouts are stored top-down whatever that setting says.
        TestVideoConfig config = Video(64, 48, false);
        config.pixelFormat = c.format;
        config.rowPixels = c.rowPixels;
        CTestVideoStream stream(config);
        EXPECT_EQ(stream.FrameBytes(), c.frameBytes) << c.what;
        CMediaType type;
        ASSERT_TRUE(stream.GetMediaType(&type)) << c.what;
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        EXPECT_EQ(info->bmiHeader.biBitCount, c.bits) << c.what;
        // The bitmap width carries the row pitch and the target rectangle the visible picture, so
        // a row of 80 still shows 64 pixels.
        EXPECT_EQ(info->bmiHeader.biWidth, c.rowPixels > 0 ? c.rowPixels : 64) << c.what;
        EXPECT_EQ(info->rcTarget.right, 64) << c.what;
        // These subtypes hold their four-character code in the first GUID field, and the header
        // must name the same code.
        EXPECT_EQ(type.subtype.Data1, info->bmiHeader.biCompression) << c.what;
        std::vector<BYTE> frame(static_cast<size_t>(stream.FrameBytes()));
        EXPECT_EQ(stream.Fill(1, 2, frame.data()), c.frameBytes) << c.what;
        EXPECT_EQ(frame[c.luma], 235) << c.what;
        EXPECT_EQ(frame[c.cb], 128) << c.what;
        EXPECT_EQ(frame[c.cr], 128) << c.what;
        // The top left bar is 75% grey: luminance 16 + 0.75 * 219, no colour.
        EXPECT_EQ(frame[c.format == TestPixelFormat::uyvy ? 1 : 0], 180) << c.what;
    }
}

TEST(TestVideoStream, Rgb24RowsArePaddedToFourBytes)
{
    TestVideoConfig config = Video(5, 3, false);
    config.pixelFormat = TestPixelFormat::rgb24;
    CTestVideoStream stream(config);
    // Five pixels of 3 bytes make 15, padded to 16; three such rows make 48.
    EXPECT_EQ(stream.RowBytes(), 16);
    EXPECT_EQ(stream.FrameBytes(), 48);
    std::vector<BYTE> frame(48);
    stream.Fill(0, 1, frame.data());
    // Bottom-up: the last picture row first; B, G, R of its first pixel.
    const uint32_t pixel = stream.Pixel(0, 0, 2);
    EXPECT_EQ(frame[0], static_cast<BYTE>(pixel));
    EXPECT_EQ(frame[1], static_cast<BYTE>(pixel >> 8));
    EXPECT_EQ(frame[2], static_cast<BYTE>(pixel >> 16));
}

TEST(TestAudioStream, WideAndFloatSamplesCarryTheSixteenBitValue)
{
    struct Case {
        // Bits of one sample as stored; every case is expected to carry the same 16-bit value that
        // SampleValue returns.
        WORD bits;
        bool floats;
        bool extensible;
    } cases[] = {{24, false, false}, {32, false, true}, {32, true, false}, {32, true, true}};
    for (const Case& c : cases) {
        TestAudioConfig config;
        config.channels = 2;
        config.bitsPerSample = c.bits;
        config.floatingPoint = c.floats;
        config.extensible = c.extensible;
        CTestAudioStream stream(config);
        std::vector<BYTE> buffer(static_cast<size_t>(stream.BufferSize()));
        stream.Fill(0, 10, buffer.data());
        for (LONGLONG n = 0; n < 10; ++n) {
            // Adding one sample's bytes to the frame start picks the second channel, so a mistake
            // in interleaving shows up as well.
            const BYTE* sample = &buffer[static_cast<size_t>(n * stream.BlockAlign() + c.bits / 8)];
            if (c.floats) {
                float value;
                std::memcpy(&value, sample, 4);
                EXPECT_NEAR(value * 32768.0, stream.SampleValue(n, 1), 1.0) << n;
            } else {
                int32_t value = 0;
                // Copies the sample into the top bytes of a little-endian int32_t: 3 bytes go to
                // offset 1, 4 bytes to offset 0. The shift by 16 then leaves the sample's upper 16
                // bits with their sign.
                std::memcpy(reinterpret_cast<BYTE*>(&value) + (4 - c.bits / 8), sample, c.bits / 8);
                EXPECT_EQ(value >> 16, stream.SampleValue(n, 1)) << c.bits << " bits, " << n;
            }
        }
        CMediaType type;
        ASSERT_TRUE(stream.GetMediaType(&type));
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
        EXPECT_EQ(wave->wBitsPerSample, c.bits);
        if (c.extensible) {
            // The larger structure may be read only if the block is at least that long.
            ASSERT_GE(type.cbFormat, sizeof(WAVEFORMATEXTENSIBLE));
            const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type.pbFormat);
            EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_EXTENSIBLE);
            EXPECT_EQ(extensible->dwChannelMask, static_cast<DWORD>(SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT));
            // In the extensible form the tag says only that it is extensible; the sub-format tells
            // PCM from float.
            EXPECT_TRUE(extensible->SubFormat == (c.floats ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM));
        } else {
            EXPECT_EQ(wave->wFormatTag, c.floats ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
        }
    }
}

TEST(TestVideoStream, GrainVariesTheBarsWithinItsBoundAndLeavesTheCounter)
{
    TestVideoConfig config = Video(64, 48, true);
    config.grain = 5;
    CTestVideoStream grained(config);
    CTestVideoStream plain(Video(64, 48, true));
    int differing = 0;
    for (LONG y = 0; y < 48; ++y) {
        for (LONG x = 0; x < 64; ++x) {
            const uint32_t a = grained.Pixel(3, x, y), b = plain.Pixel(3, x, y);
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_LE(std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)), 5);
            if (y >= 36) {
                EXPECT_EQ(a, b) << "counter cells at " << x << "," << y;
            }
            differing += a != b ? 1 : 0;
        }
    }
    EXPECT_GT(differing, 64 * 30);
    EXPECT_NE(grained.Pixel(3, 0, 0), grained.Pixel(4, 0, 0)) << "from frame to frame";
}
