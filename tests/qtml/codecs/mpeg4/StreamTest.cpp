// Our MPEG-4 Visual streams through decoders we did not write: ffmpeg must decode them
// without a word, ffprobe must see the sizes, picture types and simple-profile level we
// meant, the decoded pictures must be the ones the encoder reconstructed, and quality
// and rate must meet their targets against the source as ffmpeg converts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "qtml/codecs/mpeg4/Mpeg4Encoder.h"
#include "qtml/codecs/mpeg4/Mpeg4Level.h"
#include "tests/qtml/codecs/h263/DisplayedPicture.h"
#include "tests/qtml/codecs/h263/StreamPsnr.h"
#include "tests/qtml/codecs/h263/TestPattern.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

const char kRawMpeg4Format[] = "-f m4v";

struct Encoded {
    std::string stream; // the stream headers, then the VOPs
    std::string source; // raw BGRA source frames
    size_t bytes = 0;   // of the VOPs
    size_t headerBytes = 0;
    std::string types;  // "I" or "P" per VOP, from the key-frame flags
    std::vector<uint8_t> reconstruction;
    Mpeg4BitRates rates{};
    uint8_t profileAndLevel = 0;
};

Encoded Encode(const Mpeg4Settings& settings, int frames, const std::string& name, int noise = 3)
{
    Encoded encoded;
    encoded.stream = ScratchPath(name + ".m4v");
    encoded.source = ScratchPath(name + ".bgra");
    CTestPattern pattern(settings.inputWidth, settings.inputHeight, noise);
    CMpeg4Encoder encoder;
    EXPECT_TRUE(encoder.Open(settings));
    std::vector<uint8_t> vops;
    std::vector<uint8_t> source;
    std::vector<uint8_t> vop;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> frame = pattern.Frame(i);
        bool key = false;
        EXPECT_TRUE(encoder.Encode(
            CVideoFrame::Packed(VideoFrameFormat::kBgra32, settings.inputWidth, settings.inputHeight, frame.data(), settings.inputWidth * 4),
            vop, key));
        vops.insert(vops.end(), vop.begin(), vop.end());
        source.insert(source.end(), frame.begin(), frame.end());
        encoded.types += key ? 'I' : 'P';
        AppendDisplayed(encoder.Reconstruction(), encoded.reconstruction);
    }
    encoded.bytes = vops.size();
    // The headers carry the level the whole stream needs, so they are known last.
    std::vector<uint8_t> stream;
    encoder.DecoderSpecificInfo(stream);
    encoded.headerBytes = stream.size();
    stream.insert(stream.end(), vops.begin(), vops.end());
    FILE* file = std::fopen(encoded.stream.c_str(), "wb");
    std::fwrite(stream.data(), 1, stream.size(), file);
    std::fclose(file);
    file = std::fopen(encoded.source.c_str(), "wb");
    std::fwrite(source.data(), 1, source.size(), file);
    std::fclose(file);
    encoded.rates = encoder.BitRates();
    encoded.profileAndLevel = encoder.ProfileAndLevel();
    return encoded;
}

void Remove(const Encoded& encoded)
{
    std::remove(encoded.stream.c_str());
    std::remove(encoded.source.c_str());
}

Mpeg4Settings Settings(int width, int height, double frameRate, int keyFrameInterval, uint32_t dataRate,
                       int quality = 512)
{
    Mpeg4Settings settings;
    settings.inputWidth = width;
    settings.inputHeight = height;
    settings.frameRate = frameRate;
    settings.keyFrameInterval = keyFrameInterval;
    settings.dataRate = dataRate;
    settings.quality = quality;
    return settings;
}

// ffprobe's level: the indication's low bits, but 0 for level 0 (0x08).
std::string ProbedLevel(uint8_t profileAndLevel)
{
    return profileAndLevel == 0x08 ? "0" : std::to_string(profileAndLevel & 0x0F);
}

CFields ProbedStream(const std::string& stream)
{
    const std::vector<CFields> streams = ProbeStreams(stream, kRawMpeg4Format);
    return streams.empty() ? CFields() : streams[0];
}

// Reads fields most significant bit first, from a byte on.
class CFieldReader {
public:
    CFieldReader(const std::vector<uint8_t>& bytes, size_t from) : m_bytes(bytes), m_bit(from * 8) {}
    uint32_t Read(int length)
    {
        uint32_t value = 0;
        for (int i = 0; i < length; ++i, ++m_bit) {
            const uint8_t byte = m_bit / 8 < m_bytes.size() ? m_bytes[m_bit / 8] : 0;
            value = (value << 1) | ((byte >> (7 - m_bit % 8)) & 1);
        }
        return value;
    }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_bit;
};

bool IsStartCode(const std::vector<uint8_t>& bytes, size_t at)
{
    return at + 3 < bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1;
}

// A resync marker at a byte boundary: sixteen zeros or more, then a one.
bool IsResyncMarker(const std::vector<uint8_t>& bytes, size_t at)
{
    return at + 2 < bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && (bytes[at + 2] & 0x80) != 0;
}

// What the layer header says of the VOPs that follow it.
struct LayerFields {
    uint32_t resolution = 0;
    int incrementBits = 1;
    bool resyncMarkersOff = true;
    bool dataPartitioned = true;
};

LayerFields ReadLayer(const std::vector<uint8_t>& bytes, size_t at)
{
    LayerFields layer;
    CFieldReader reader(bytes, at + 4);
    reader.Read(1 + 8);              // random access, object type
    EXPECT_EQ(reader.Read(1), 0u);   // no object layer identifier
    EXPECT_NE(reader.Read(4), 15u);  // no extended aspect ratio
    if (reader.Read(1) != 0) {
        reader.Read(2 + 1);          // chroma format, low delay
        EXPECT_EQ(reader.Read(1), 0u); // no VBV parameters
    }
    EXPECT_EQ(reader.Read(2), 0u);   // rectangular
    reader.Read(1);
    layer.resolution = reader.Read(16);
    while ((layer.resolution - 1) >> layer.incrementBits != 0)
        ++layer.incrementBits;
    reader.Read(1);
    if (reader.Read(1) != 0)         // fixed VOP rate
        reader.Read(layer.incrementBits);
    reader.Read(1 + 13 + 1 + 13 + 1); // width, height and markers
    reader.Read(1 + 1);              // interlaced, no overlapped motion compensation
    EXPECT_EQ(reader.Read(1), 0u);   // no sprites
    EXPECT_EQ(reader.Read(1), 0u);   // 8 bits
    reader.Read(1);                  // quantisation type
    EXPECT_EQ(reader.Read(1), 1u);   // no complexity estimation
    layer.resyncMarkersOff = reader.Read(1) != 0;
    layer.dataPartitioned = reader.Read(1) != 0;
    return layer;
}

// The resync marker's zeros a VOP's packets carry: sixteen in an I-VOP, fifteen and
// the forward f_code in a P-VOP.
int MarkerZeros(const std::vector<uint8_t>& bytes, size_t at, const LayerFields& layer)
{
    CFieldReader reader(bytes, at + 4);
    const bool predicted = reader.Read(2) == 1;
    while (reader.Read(1) != 0) {
    }
    reader.Read(1 + layer.incrementBits + 1);
    if (reader.Read(1) == 0)
        return 16; // not coded: no packets follow
    if (!predicted)
        return 16;
    reader.Read(1 + 3 + 5); // rounding, intra DC threshold, quantiser
    return 15 + static_cast<int>(reader.Read(3));
}

} // namespace

struct TableCase {
    int width, height;
    double frameRate;
    int keyFrameInterval;
    uint32_t dataRate;
    int quality;
    int frames;
    double minPsnr;
};

std::ostream& operator<<(std::ostream& out, const TableCase& c)
{
    return out << c.width << "x" << c.height << " at " << c.frameRate << " Hz, key frame every " << c.keyFrameInterval
               << ", " << c.dataRate << " bit/s, quality " << c.quality;
}

class Mpeg4StreamTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(Mpeg4StreamTable, DecodesCleanlyAsEncoded)
{
    const TableCase& c = GetParam();
    Encoded encoded = Encode(Settings(c.width, c.height, c.frameRate, c.keyFrameInterval, c.dataRate, c.quality),
                             c.frames, "mpeg4-table");
    EXPECT_EQ(DecodeComplaints(encoded.stream, "", kRawMpeg4Format), "");
    CFields probed = ProbedStream(encoded.stream);
    EXPECT_EQ(probed["codec_name"], "mpeg4");
    EXPECT_EQ(probed["profile"], "Simple Profile");
    EXPECT_EQ(probed["level"], ProbedLevel(encoded.profileAndLevel));
    EXPECT_EQ(probed["width"], std::to_string(c.width));
    EXPECT_EQ(probed["height"], std::to_string(c.height));
    EXPECT_EQ(ProbePictureTypes(encoded.stream, kRawMpeg4Format), encoded.types);
    std::vector<uint8_t> decoded = DecodedVideo(encoded.stream, "yuv420p", kRawMpeg4Format);
    ASSERT_FALSE(decoded.empty());
    // What ffmpeg decodes is what we reconstructed, up to the rounding differences two
    // accurate inverse DCTs may have.
    EXPECT_GE(PsnrBetween(decoded, encoded.reconstruction), 50.0);
    PsnrReport psnr = MeasurePsnr(encoded.stream, encoded.source, "bgra", c.width, c.height, "", kRawMpeg4Format);
    EXPECT_EQ(psnr.frames, c.frames);
    EXPECT_GE(psnr.average, c.minPsnr);
    Remove(encoded);
}

INSTANTIATE_TEST_SUITE_P(SizesRatesAndIntervals, Mpeg4StreamTable,
                         ::testing::Values(TableCase{128, 96, 15, 5, 0, 512, 12, 33},
                                           TableCase{176, 144, 15, 0, 64000, 512, 15, 30},
                                           TableCase{352, 288, 25, 10, 384000, 512, 12, 33},
                                           TableCase{352, 288, 29.97, 1, 2000000, 512, 6, 33}, // all I-VOPs
                                           TableCase{640, 480, 25, 5, 1000000, 512, 8, 33},
                                           TableCase{1280, 720, 25, 4, 0, 512, 4, 33},
                                           // the finest quantiser: large levels and escapes
                                           TableCase{176, 144, 15, 3, 0, 1023, 6, 40},
                                           TableCase{176, 144, 15, 3, 0, 0, 6, 25},
                                           // not whole macroblocks wide and high
                                           TableCase{200, 148, 15, 4, 0, 512, 10, 32},
                                           TableCase{52, 36, 25, 3, 0, 512, 8, 30},
                                           TableCase{16, 64, 25, 3, 0, 512, 8, 30}));

class Mpeg4StreamRate : public ::testing::TestWithParam<TableCase> {};

TEST_P(Mpeg4StreamRate, HoldsTheDataRateAndTheLevelsPeakOverTenSeconds)
{
    const TableCase& c = GetParam();
    Encoded encoded = Encode(Settings(c.width, c.height, c.frameRate, c.keyFrameInterval, c.dataRate, c.quality),
                             c.frames, "mpeg4-rate");
    const double rate = encoded.bytes * 8.0 * c.frameRate / c.frames;
    EXPECT_NEAR(rate, c.dataRate, 0.1 * c.dataRate);
    EXPECT_NEAR(encoded.rates.average, rate, 1.0);
    EXPECT_EQ(DecodeComplaints(encoded.stream, "", kRawMpeg4Format), "");
    // Quantiser changes inside VOPs decode as we reconstructed them.
    std::vector<uint8_t> decoded = DecodedVideo(encoded.stream, "yuv420p", kRawMpeg4Format);
    ASSERT_FALSE(decoded.empty());
    EXPECT_GE(PsnrBetween(decoded, encoded.reconstruction), 50.0);
    PsnrReport psnr = MeasurePsnr(encoded.stream, encoded.source, "bgra", c.width, c.height, "", kRawMpeg4Format);
    EXPECT_EQ(psnr.frames, c.frames);
    EXPECT_GE(psnr.average, c.minPsnr);
    // No second of VOPs, as ffprobe splits them, passes the peak of the level the rate
    // implies, I-VOPs included; the stream's own level is no higher than that one.
    const uint8_t level = ChooseMpeg4Level(c.width, c.height, c.frameRate, c.dataRate, 0, 0);
    const uint32_t peak = Mpeg4LevelMaxBitRate(level);
    std::vector<CPacket> packets = ProbePackets(encoded.stream);
    ASSERT_EQ(packets.size(), static_cast<size_t>(c.frames));
    packets[0].size -= static_cast<int64_t>(encoded.headerBytes); // ffprobe reads the headers with the first VOP
    const size_t window = static_cast<size_t>(c.frameRate + 0.5);
    int64_t busiest = 0;
    for (size_t first = 0; first + window <= packets.size(); ++first) {
        int64_t bytes = 0;
        for (size_t i = first; i < first + window; ++i)
            bytes += packets[i].size;
        busiest = std::max(busiest, bytes * 8);
    }
    EXPECT_LE(busiest, static_cast<int64_t>(peak * (window / c.frameRate)));
    EXPECT_LE(Mpeg4LevelMaxBitRate(encoded.profileAndLevel), peak);
    Remove(encoded);
}

INSTANTIATE_TEST_SUITE_P(TenSeconds, Mpeg4StreamRate,
                         ::testing::Values(TableCase{352, 288, 25, 30, 384000, 512, 250, 32},
                                           TableCase{176, 144, 15, 15, 64000, 512, 150, 30},
                                           TableCase{320, 240, 15, 0, 256000, 512, 150, 32}));

class Mpeg4StreamPackets : public ::testing::TestWithParam<TableCase> {};

// Every video packet, as our own reader splits the VOPs at their resync markers, holds
// within the packet limit of the level the stream claims; each packet header names a
// macroblock after the last packet's, in the VOP, with a quantiser and no header
// extension. That ffmpeg decodes what we reconstructed shows the packets start where
// their headers say.
TEST_P(Mpeg4StreamPackets, StayWithinTheClaimedLevelsPacketLimit)
{
    const TableCase& c = GetParam();
    Encoded encoded = Encode(Settings(c.width, c.height, c.frameRate, c.keyFrameInterval, c.dataRate, c.quality),
                             c.frames, "mpeg4-packets");
    EXPECT_EQ(DecodeComplaints(encoded.stream, "", kRawMpeg4Format), "");
    EXPECT_EQ(ProbedStream(encoded.stream)["level"], ProbedLevel(encoded.profileAndLevel));
    std::vector<uint8_t> decoded = DecodedVideo(encoded.stream, "yuv420p", kRawMpeg4Format);
    ASSERT_FALSE(decoded.empty());
    EXPECT_GE(PsnrBetween(decoded, encoded.reconstruction), 50.0);

    const std::vector<uint8_t> bytes = ReadWholeFile(encoded.stream);
    const uint64_t limit = Mpeg4LevelMaxPacketBits(encoded.profileAndLevel);
    const int macroblocks = ((c.width + 15) / 16) * ((c.height + 15) / 16);
    int numberBits = 1;
    while ((1 << numberBits) < macroblocks)
        ++numberBits;
    LayerFields layer;
    int vops = 0;
    int markers = 0;
    for (size_t at = 0; at < bytes.size(); ++at) {
        if (!IsStartCode(bytes, at))
            continue;
        if ((bytes[at + 3] & 0xF0) == 0x20)
            layer = ReadLayer(bytes, at);
        if (bytes[at + 3] != 0xB6)
            continue;
        ++vops;
        const int zeros = MarkerZeros(bytes, at, layer);
        size_t packet = at;
        int lastNumber = 0;
        size_t end = at + 4;
        for (; end < bytes.size() && !IsStartCode(bytes, end); ++end) {
            if (!IsResyncMarker(bytes, end))
                continue;
            ++markers;
            EXPECT_LE((end - packet) * 8, limit) << "VOP " << vops << ", packet at byte " << packet;
            CFieldReader reader(bytes, end);
            EXPECT_EQ(reader.Read(zeros), 0u);
            EXPECT_EQ(reader.Read(1), 1u);
            const int number = static_cast<int>(reader.Read(numberBits));
            EXPECT_GT(number, lastNumber) << "VOP " << vops;
            EXPECT_LT(number, macroblocks) << "VOP " << vops;
            const uint32_t qp = reader.Read(5);
            EXPECT_TRUE(qp >= 1 && qp <= 31) << qp;
            EXPECT_EQ(reader.Read(1), 0u); // no header extension
            lastNumber = number;
            packet = end;
        }
        EXPECT_LE((end - packet) * 8, limit) << "VOP " << vops << ", last packet at byte " << packet;
    }
    EXPECT_FALSE(layer.resyncMarkersOff);
    EXPECT_FALSE(layer.dataPartitioned);
    EXPECT_EQ(vops, c.frames);
    // The case is one that needs packets.
    EXPECT_GT(markers, 0);
    Remove(encoded);
}

INSTANTIATE_TEST_SUITE_P(HighRates, Mpeg4StreamPackets,
                         ::testing::Values(TableCase{352, 288, 25, 1, 384000, 512, 10, 30}, // key frames only
                                           TableCase{176, 144, 15, 15, 64000, 512, 30, 28},  // level 0
                                           TableCase{176, 144, 15, 3, 0, 1023, 6, 40},      // macroblocks past 2048 bits
                                           TableCase{640, 480, 25, 5, 1000000, 512, 8, 30},
                                           TableCase{96, 16, 25, 3, 0, 1023, 6, 40}));     // one macroblock row

TEST(Mpeg4Stream, RateHoldsWhenTheCoarsestQuantiserIsNotEnough)
{
    // 10 kbit/s for QCIF: P-VOPs repeat the last one rather than run over.
    Encoded encoded = Encode(Settings(176, 144, 15, 0, 10000), 150, "mpeg4-starved");
    const double rate = encoded.bytes * 8.0 * 15 / 150;
    EXPECT_NEAR(rate, 10000, 1000);
    EXPECT_EQ(DecodeComplaints(encoded.stream, "", kRawMpeg4Format), "");
    EXPECT_EQ(ProbePictureTypes(encoded.stream, kRawMpeg4Format), encoded.types);
    std::vector<uint8_t> decoded = DecodedVideo(encoded.stream, "yuv420p", kRawMpeg4Format);
    EXPECT_GE(PsnrBetween(decoded, encoded.reconstruction), 50.0);
    Remove(encoded);
}

TEST(Mpeg4Stream, TheClockCountsTheFrameRate)
{
    struct Case {
        double frameRate;
        const char* expected;
    } cases[] = {{15, "15/1"}, {25, "25/1"}, {30000.0 / 1001.0, "30000/1001"}, {12.5, "25/2"}, {23.976, "24000/1001"}};
    for (const Case& c : cases) {
        Encoded encoded = Encode(Settings(176, 144, c.frameRate, 0, 0), 3, "mpeg4-clock");
        EXPECT_EQ(ProbedStream(encoded.stream)["r_frame_rate"], c.expected) << c.frameRate;
        Remove(encoded);
    }
}
