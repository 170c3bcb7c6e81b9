// Our streams through decoders we did not write: ffmpeg must decode them without a
// word, ffprobe must see the sizes and picture types we meant, the decoded pictures
// must be the ones the encoder reconstructed, and quality and rate must meet their
// targets against the source as ffmpeg converts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "qtml/codecs/h263/FrameConverter.h"
#include "qtml/codecs/h263/H263Encoder.h"
#include "qtml/codecs/h263/H263Level.h"
#include "qtml/codecs/h263/PictureFormat.h"
#include "tests/qtml/codecs/h263/DisplayedPicture.h"
#include "tests/qtml/codecs/h263/StreamPsnr.h"
#include "tests/qtml/codecs/h263/TestPattern.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

struct Encoded {
    std::string stream; // path of the raw H.263 stream
    std::string source; // path of the raw BGRA source frames
    double frameRate = 0.0;
    size_t bytes = 0;
    std::string types;  // "I" or "P" per picture, from the key-frame flags
    std::vector<uint8_t> reconstruction; // displayed 4:2:0 pictures as the encoder reconstructed them
    H263BitRates rates{};
    H263DecoderConfig config{};
};

// The stream as ffprobe reads it.
CFields ProbedStream(const std::string& stream)
{
    const std::vector<CFields> streams = ProbeStreams(stream, kRawH263Format);
    return streams.empty() ? CFields() : streams[0];
}

// Encodes `frames` frames of the pattern at the input size into files named after `name`.
Encoded Encode(const H263Settings& settings, int frames, const std::string& name, int noise = 3)
{
    Encoded encoded;
    encoded.stream = ScratchPath(name + ".h263");
    encoded.source = ScratchPath(name + ".bgra");
    encoded.frameRate = settings.frameRate;
    CTestPattern pattern(settings.inputWidth, settings.inputHeight, noise);
    CH263Encoder encoder;
    EXPECT_TRUE(encoder.Open(settings));
    FILE* stream = std::fopen(encoded.stream.c_str(), "wb");
    FILE* source = std::fopen(encoded.source.c_str(), "wb");
    std::vector<uint8_t> picture;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> frame = pattern.Frame(i);
        bool key = false;
        EXPECT_TRUE(encoder.Encode(
            CVideoFrame::Packed(VideoFrameFormat::kBgra32, settings.inputWidth, settings.inputHeight, frame.data(), settings.inputWidth * 4),
            picture, key));
        std::fwrite(picture.data(), 1, picture.size(), stream);
        std::fwrite(frame.data(), 1, frame.size(), source);
        encoded.bytes += picture.size();
        encoded.types += key ? 'I' : 'P';
        AppendDisplayed(encoder.Reconstruction(), encoded.reconstruction);
    }
    std::fclose(stream);
    std::fclose(source);
    encoded.rates = encoder.BitRates();
    encoded.config = encoder.DecoderConfig();
    return encoded;
}

void Remove(const Encoded& encoded)
{
    std::remove(encoded.stream.c_str());
    std::remove(encoded.source.c_str());
}

H263Settings Settings(int width, int height, double frameRate, int keyFrameInterval, uint32_t dataRate)
{
    H263Settings settings;
    settings.inputWidth = width;
    settings.inputHeight = height;
    settings.frameRate = frameRate;
    settings.keyFrameInterval = keyFrameInterval;
    settings.dataRate = dataRate;
    settings.quality = 512;
    return settings;
}

} // namespace

struct TableCase {
    int width, height;
    double frameRate;
    int keyFrameInterval;
    uint32_t dataRate;
    int frames;
    double minPsnr;
};

std::ostream& operator<<(std::ostream& out, const TableCase& c)
{
    return out << c.width << "x" << c.height << " at " << c.frameRate << " Hz, key frame every " << c.keyFrameInterval
               << ", " << c.dataRate << " bit/s";
}

class H263StreamTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(H263StreamTable, DecodesCleanlyAsEncoded)
{
    const TableCase& c = GetParam();
    Encoded encoded = Encode(Settings(c.width, c.height, c.frameRate, c.keyFrameInterval, c.dataRate), c.frames,
                             "table");
    EXPECT_EQ(DecodeComplaints(encoded.stream, "", RawH263Input(encoded.frameRate)), "");
    CFields probed = ProbedStream(encoded.stream);
    EXPECT_EQ(probed["width"], std::to_string(c.width));
    EXPECT_EQ(probed["height"], std::to_string(c.height));
    EXPECT_EQ(ProbePictureTypes(encoded.stream, kRawH263Format), encoded.types);
    std::vector<uint8_t> decoded = DecodedVideo(encoded.stream, "yuv420p", kRawH263Format);
    ASSERT_FALSE(decoded.empty());
    // What ffmpeg decodes is what we reconstructed, up to the rounding differences two
    // accurate inverse DCTs may have.
    EXPECT_GE(PsnrBetween(decoded, encoded.reconstruction), 50.0);
    PsnrReport psnr = MeasurePsnr(encoded.stream, encoded.source, "bgra", c.width, c.height);
    EXPECT_EQ(psnr.frames, c.frames);
    EXPECT_GE(psnr.average, c.minPsnr);
    Remove(encoded);
}

INSTANTIATE_TEST_SUITE_P(SizesRatesAndIntervals, H263StreamTable,
                         ::testing::Values(TableCase{128, 96, 15, 5, 0, 12, 33},          // SQCIF
                                           TableCase{176, 144, 15, 0, 64000, 15, 30},     // QCIF
                                           TableCase{352, 288, 25, 10, 384000, 12, 33},   // CIF
                                           TableCase{352, 288, 29.97, 1, 2000000, 6, 33}, // all INTRA
                                           TableCase{704, 576, 25, 6, 0, 6, 33},          // 4CIF
                                           TableCase{1408, 1152, 15, 2, 0, 3, 33},        // 16CIF
                                           TableCase{320, 240, 29.97, 8, 256000, 12, 32}, // custom sizes
                                           TableCase{640, 480, 25, 5, 1000000, 8, 33},
                                           // not whole macroblocks wide and high
                                           TableCase{200, 148, 15, 4, 0, 10, 32}, TableCase{52, 36, 25, 3, 0, 8, 30}));

TEST(H263Stream, CustomFormatsCarryTheirPictureClock)
{
    // An exact custom picture clock tells decoders the frame rate; the standard formats
    // keep the 29.97 Hz clock.
    struct Case {
        int width, height;
        double frameRate;
        const char* expected;
    } cases[] = {
        {320, 240, 15, "15/1"}, {320, 240, 25, "25/1"}, {320, 240, 29.97, "30000/1001"}, {176, 144, 15, "30000/1001"},
    };
    for (const Case& c : cases) {
        Encoded encoded = Encode(Settings(c.width, c.height, c.frameRate, 0, 0), 3, "clock");
        EXPECT_EQ(ProbedStream(encoded.stream)["r_frame_rate"], c.expected) << c.width << "x" << c.height;
        Remove(encoded);
    }
}

class H263StreamRate : public ::testing::TestWithParam<TableCase> {};

TEST_P(H263StreamRate, HoldsTheDataRateOverTenSeconds)
{
    const TableCase& c = GetParam();
    Encoded encoded = Encode(Settings(c.width, c.height, c.frameRate, c.keyFrameInterval, c.dataRate), c.frames,
                             "rate");
    const double rate = encoded.bytes * 8.0 * c.frameRate / c.frames;
    EXPECT_NEAR(rate, c.dataRate, 0.1 * c.dataRate);
    EXPECT_NEAR(encoded.rates.average, rate, 1.0);
    EXPECT_EQ(DecodeComplaints(encoded.stream, "", RawH263Input(encoded.frameRate)), "");
    // Quantiser changes inside pictures decode as we reconstructed them.
    std::vector<uint8_t> decoded = DecodedVideo(encoded.stream, "yuv420p", kRawH263Format);
    ASSERT_FALSE(decoded.empty());
    EXPECT_GE(PsnrBetween(decoded, encoded.reconstruction), 50.0);
    PsnrReport psnr = MeasurePsnr(encoded.stream, encoded.source, "bgra", c.width, c.height);
    EXPECT_EQ(psnr.frames, c.frames);
    EXPECT_GE(psnr.average, c.minPsnr);
    // No second of pictures, as ffprobe splits them, passes the peak of the level the
    // rate implies, key frames included.
    const uint32_t peak = H263LevelMaxBitRate(ChooseH263Level(c.width, c.height, c.frameRate, c.dataRate,
                                                              CPictureFormat::IsStandardSize(c.width, c.height)));
    const std::vector<CPacket> packets = ProbePackets(encoded.stream);
    ASSERT_EQ(packets.size(), static_cast<size_t>(c.frames));
    const size_t window = static_cast<size_t>(c.frameRate + 0.5);
    int64_t busiest = 0;
    for (size_t first = 0; first + window <= packets.size(); ++first) {
        int64_t bytes = 0;
        for (size_t i = first; i < first + window; ++i)
            bytes += packets[i].size;
        busiest = std::max(busiest, bytes * 8);
    }
    EXPECT_LE(busiest, static_cast<int64_t>(peak * (window / c.frameRate)));
    Remove(encoded);
}

INSTANTIATE_TEST_SUITE_P(TenSeconds, H263StreamRate,
                         // The first is the target: test pattern at CIF, 25 fps, 384 kbit/s.
                         ::testing::Values(TableCase{352, 288, 25, 30, 384000, 250, 32},
                                           TableCase{176, 144, 15, 15, 64000, 150, 30},
                                           TableCase{320, 240, 15, 0, 256000, 150, 32}));

TEST(H263Stream, RateHoldsWhenTheCoarsestQuantiserIsNotEnough)
{
    // 10 kbit/s for QCIF: P pictures repeat the last one rather than run over.
    Encoded encoded = Encode(Settings(176, 144, 15, 0, 10000), 150, "starved");
    const double rate = encoded.bytes * 8.0 * 15 / 150;
    EXPECT_NEAR(rate, 10000, 1000);
    EXPECT_EQ(DecodeComplaints(encoded.stream, "", RawH263Input(encoded.frameRate)), "");
    EXPECT_EQ(ProbePictureTypes(encoded.stream, kRawH263Format), encoded.types);
    Remove(encoded);
}

TEST(H263Stream, EveryMacroblockIsIntraWithin132Codings)
{
    // Key frame only at the start: forced updating alone must keep each macroblock's
    // run of INTER and skipped codings below 132, as ffmpeg reports the modes.
    const int frames = 300;
    Encoded encoded = Encode(Settings(176, 144, 15, 0, 0), frames, "refresh");
    std::string log = RunCommand("ffmpeg -nostdin -v debug -debug mb_type " + std::string(kRawH263Format) + " -i "
                                     + ShellQuoted(encoded.stream) + " -f null -",
                                 true)
                          .output;
    // Each picture's map: one line per macroblock row after "New frame". Probing may
    // decode the first pictures once more, so the last `frames` maps are the run.
    std::vector<std::vector<std::string>> maps;
    size_t at = 0;
    while ((at = log.find("New frame", at)) != std::string::npos) {
        maps.emplace_back();
        size_t line = log.find('\n', at) + 1;
        for (int row = 0; row < 9; ++row) {
            size_t end = log.find('\n', line);
            std::string text = log.substr(line, end - line);
            size_t bracket = text.find(']');
            maps.back().push_back(bracket == std::string::npos ? text : text.substr(bracket + 1));
            line = end + 1;
        }
        at = line;
    }
    ASSERT_GE(maps.size(), static_cast<size_t>(frames));
    std::vector<int> run(99, 0);
    int longest = 0;
    int intraInP = 0;
    for (size_t f = maps.size() - frames; f < maps.size(); ++f) {
        for (int row = 0; row < 9; ++row) {
            std::string symbols;
            for (char c : maps[f][row]) {
                if (c != ' ')
                    symbols += c;
            }
            ASSERT_EQ(symbols.size(), 11u) << "picture " << f << " row " << row << ": " << maps[f][row];
            for (int column = 0; column < 11; ++column) {
                int& count = run[row * 11 + column];
                bool intra = symbols[column] == 'i' || symbols[column] == 'I';
                count = intra ? 0 : count + 1;
                longest = std::max(longest, count);
                intraInP += intra && f != maps.size() - frames ? 1 : 0;
            }
        }
    }
    EXPECT_LE(longest, 131);
    EXPECT_GE(intraInP, 99) << "every macroblock refreshed at least once";
    Remove(encoded);
}

TEST(H263Stream, ScalesToTheOutputSize)
{
    // Shrinking averages areas, enlarging interpolates: compared with ffmpeg's own area
    // and bilinear scaling of the source, only the coding loss remains.
    struct Case {
        int inWidth, inHeight, outWidth, outHeight;
        const char* flags;
    } cases[] = {{400, 300, 352, 288, "area"}, {160, 120, 320, 240, "bilinear"}, {704, 576, 176, 144, "area"}};
    for (const Case& c : cases) {
        H263Settings settings = Settings(c.inWidth, c.inHeight, 25, 10, 0);
        settings.outputWidth = c.outWidth;
        settings.outputHeight = c.outHeight;
        settings.quality = 900;
        Encoded encoded = Encode(settings, 6, "scale");
        EXPECT_EQ(DecodeComplaints(encoded.stream, "", RawH263Input(encoded.frameRate)), "");
        EXPECT_EQ(ProbedStream(encoded.stream)["width"], std::to_string(c.outWidth));
        PsnrReport psnr = MeasurePsnr(encoded.stream, encoded.source, "bgra", c.inWidth, c.inHeight, c.flags);
        EXPECT_EQ(psnr.frames, 6);
        EXPECT_GE(psnr.luma, 35.0) << c.inWidth << "x" << c.inHeight << " to " << c.outWidth << "x" << c.outHeight;
        Remove(encoded);
    }
}

TEST(H263Stream, ColourConversionAgreesWithFfmpeg)
{
    const int width = 352, height = 288, frames = 4;
    CTestPattern pattern(width, height);
    CFrameConverter converter;
    CPicture picture;
    ASSERT_TRUE(converter.Open(width, height, width, height));
    ASSERT_TRUE(picture.Allocate(width, height));
    std::vector<uint8_t> source, ours;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> frame = pattern.Frame(i);
        source.insert(source.end(), frame.begin(), frame.end());
        converter.Convert(frame.data(), width * 4, picture);
        AppendDisplayed(picture, ours);
    }
    const std::string sourcePath = ScratchPath("convert.bgra");
    const std::string oursPath = ScratchPath("convert.yuv");
    ASSERT_TRUE(WriteWholeFile(sourcePath, source));
    ASSERT_TRUE(WriteWholeFile(oursPath, ours));
    std::string output = RunCommand("ffmpeg -nostdin -hide_banner -nostats -f rawvideo -pix_fmt yuv420p "
                                    "-video_size 352x288 -i " + ShellQuoted(oursPath) + " -f rawvideo -pix_fmt bgra "
                                    "-video_size 352x288 -i " + ShellQuoted(sourcePath)
                                        + " -lavfi \"[1:v]format=yuv420p[s];[0:v][s]psnr\" -f null -",
                                    true)
                             .output;
    size_t at = output.rfind("PSNR y:");
    ASSERT_NE(at, std::string::npos) << output;
    double y = 0, u = 0, v = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "PSNR y:%lf u:%lf v:%lf", &y, &u, &v), 3);
    // Luminance matches; chrominance differs only by ffmpeg's own subsampling filter.
    EXPECT_GE(y, 60.0);
    EXPECT_GE(u, 45.0);
    EXPECT_GE(v, 45.0);
    std::remove(sourcePath.c_str());
    std::remove(oursPath.c_str());
}
