// MPEG-4 Visual through the exporter, checked with readers we did not write: ffprobe
// and ffmpeg for sizes, rates, key frames, chunks, the simple-profile level and a silent
// decode; GStreamer and mediainfo for the sample entry; the picture quality at CIF and
// 384 kbit/s beside our H.263 at the same rate; the rate held over ten seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/qtml/codecs/CodecExportTesting.h"
#include "tests/support/ClientExportSession.h"
#include "tests/support/FileBoxes.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TestSources.h"

namespace {

const bool kTools = CRequiredTools::Add({ETool::kGstreamer, ETool::kGstreamerLibav, ETool::kMediainfo});

constexpr OSType kMpeg4 = FourCC("mp4v");
constexpr OSType kH263 = FourCC("h263");

// The samples per chunk, in chunk order, from the file's 'stsc' and 'stco'.
std::vector<uint32_t> SamplesPerChunk(const std::string& path)
{
    const std::vector<uint8_t> file = ReadWholeFile(path);
    const std::vector<CFileBox> stscs = BoxesOfType(file, "stsc"), stcos = BoxesOfType(file, "stco");
    std::vector<uint32_t> counts;
    if (stscs.empty() || stcos.empty())
        return counts;
    const size_t stsc = stscs[0].payload, stco = stcos[0].payload;
    const uint32_t entries = BigEndian32(file, stsc + 4), chunks = BigEndian32(file, stco + 4);
    for (uint32_t chunk = 1, entry = 0; chunk <= chunks; ++chunk) {
        while (entry + 1 < entries && BigEndian32(file, stsc + 8 + 12 * (entry + 1)) <= chunk)
            ++entry;
        counts.push_back(BigEndian32(file, stsc + 8 + 12 * entry + 4));
    }
    return counts;
}

struct CExported {
    OSErr result;
    std::string path;
};

// The test pattern of `frames` frames of frameDuration / scale seconds, exported with
// the codec at the source's size and rate unless asked otherwise.
OSErr Export(const COutputFile& file, CTestVideoSource& video, OSType codec, int32_t keyFrameRate,
             int32_t bitsPerSecond, int16_t askedWidth = 0, int16_t askedHeight = 0)
{
    CClientExportSession session;
    CTestSettings settings = SourceShaped();
    settings.codec = codec;
    settings.keyFrameRate = keyFrameRate;
    settings.dataRate = bitsPerSecond / 8;
    settings.frameWidth = askedWidth;
    settings.frameHeight = askedHeight;
    if (session.SetSettings(SettingsContainer(settings)) != noErr || session.Add(video) != noErr)
        return paramErr;
    return session.ExportTo(file.path);
}

// The most bits per second of any run of a second's worth of pictures.
double BusiestSecond(const std::vector<CPacket>& packets, double frameRate)
{
    const size_t window = static_cast<size_t>(frameRate + 0.5);
    double busiest = 0;
    for (size_t first = 0; first == 0 || first + window <= packets.size(); ++first) {
        int64_t bytes = 0;
        for (size_t i = first; i < first + window && i < packets.size(); ++i)
            bytes += packets[i].size;
        busiest = std::max(busiest, static_cast<double>(bytes) * 8 * frameRate / static_cast<double>(window));
    }
    return busiest;
}

struct CMpeg4Case {
    const char* name;
    int16_t width, height;
    int16_t askedWidth, askedHeight;  // 0: as the source
    int16_t codedWidth, codedHeight;
    TimeScale scale;
    TimeValue frameDuration;
    const char* frameRate;  // as ffprobe writes it
    int frames;
    int32_t keyFrameRate;
    int32_t bitsPerSecond;  // 0: the exporter's default for the size and rate
    const char* level;      // as ffprobe shows the simple-profile level
    uint32_t peak;          // that level's most bits per second
};

void PrintTo(const CMpeg4Case& c, std::ostream* out)
{
    *out << c.name;
}

class Mpeg4Export : public testing::TestWithParam<CMpeg4Case> {};

}  // namespace

TEST_P(Mpeg4Export, FfprobeReadsTheAskedShapeAndLevelAndFfmpegDecodesItSilently)
{
    const CMpeg4Case& c = GetParam();
    COutputFile file("mpeg4.3gp");
    CTestVideoSource video(c.width, c.height, c.scale, Frames(c.frames, c.frameDuration), 1);
    Paint(video);
    ASSERT_EQ(Export(file, video, kMpeg4, c.keyFrameRate, c.bitsPerSecond, c.askedWidth, c.askedHeight), noErr);

    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["codec_name"], "mpeg4");
    EXPECT_EQ(streams[0]["codec_tag_string"], "mp4v");
    EXPECT_EQ(streams[0]["profile"], "Simple Profile");
    EXPECT_EQ(streams[0]["level"], c.level);
    EXPECT_EQ(streams[0]["width"], std::to_string(c.codedWidth));
    EXPECT_EQ(streams[0]["height"], std::to_string(c.codedHeight));
    EXPECT_EQ(streams[0]["r_frame_rate"], c.frameRate);
    EXPECT_EQ(streams[0]["nb_frames"], std::to_string(c.frames));
    EXPECT_EQ(ProbeFormat(file.path)["tag:major_brand"], "3gp6");
    EXPECT_EQ(DecodeComplaints(file.path), "");

    // Key frames, as 'stss' gives them to ffprobe, exactly where the settings put them;
    // the level's peak holds over the busiest second; chunks of at most a second.
    std::vector<CPacket> packets = ProbePackets(file.path);
    ASSERT_EQ(packets.size(), static_cast<size_t>(c.frames));
    for (size_t frame = 0; frame < packets.size(); ++frame) {
        const bool key = frame == 0 || (c.keyFrameRate > 0 && frame % c.keyFrameRate == 0);
        EXPECT_EQ(packets[frame].key, key) << "frame " << frame;
    }
    const double frameRate = static_cast<double>(c.scale) / c.frameDuration;
    EXPECT_LE(BusiestSecond(packets, frameRate), c.peak);
    for (uint32_t samples : SamplesPerChunk(file.path))
        EXPECT_LE(samples, static_cast<uint32_t>(frameRate + 0.5));
    EXPECT_EQ(DecodedVideo(file.path, "yuv420p").size(),
              static_cast<size_t>(c.frames) * c.codedWidth * c.codedHeight * 3 / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Mpeg4Export,
    testing::Values(CMpeg4Case{"Sqcif15FpsKeyEvery5AtTheDefaultRate", 128, 96, 0, 0, 128, 96, 90000, 6000, "15/1",
                               15, 5, 0, "0", 64000},
                    CMpeg4Case{"Qcif15FpsAt64k", 176, 144, 0, 0, 176, 144, 600, 40, "15/1", 30, 15, 64000, "0", 64000},
                    CMpeg4Case{"Qcif15FpsAt128k", 176, 144, 0, 0, 176, 144, 600, 40, "15/1", 30, 15, 128000, "9",
                               128000},
                    CMpeg4Case{"Qcif30FpsAt64k", 176, 144, 0, 0, 176, 144, 30000, 1001, "30000/1001", 30, 10, 64000,
                               "2", 128000},
                    CMpeg4Case{"Cif25FpsAt384k", 352, 288, 0, 0, 352, 288, 90000, 3600, "25/1", 25, 30, 384000, "3",
                               384000},
                    CMpeg4Case{"VgaScaledFromD1At25FpsAnd2M", 720, 576, 640, 480, 640, 480, 90000, 3600, "25/1", 10,
                               5, 2000000, "4", 4000000},
                    CMpeg4Case{"D1At25Fps6M", 720, 576, 0, 0, 720, 576, 600, 24, "25/1", 10, 5, 6000000, "5",
                               8000000},
                    CMpeg4Case{"FullHdScaledTo720p", 1920, 1080, 0, 0, 1280, 720, 600, 24, "25/1", 4, 2, 8000000,
                               "6", 12000000},
                    CMpeg4Case{"OddSizeKeptInMultiplesOf4", 202, 150, 0, 0, 200, 148, 600, 40, "15/1", 8, 4, 0, "3",
                               384000}));

// GStreamer and mediainfo read the sample entry as MPEG-4 Visual, simple profile.
TEST(Mpeg4Readers, GstreamerAndMediainfoReadTheTrack)
{
    COutputFile file("mpeg4-readers.3gp");
    CTestVideoSource video(176, 144, 600, Frames(15, 40), 1);
    Paint(video);
    ASSERT_EQ(Export(file, video, kMpeg4, 5, 64000), noErr);
    const std::string info = RunCommand("mediainfo --Inform='Video;%Format%|%Format_Profile%|%Width%|%Height%|%CodecID%' " +
                                        ShellQuoted(file.path))
                                 .output;
    EXPECT_EQ(info, "MPEG-4 Visual|Simple@L0|176|144|mp4v-20\n");
    const CCommandResult read = RunCommand("gst-discoverer-1.0 " + ShellQuoted(file.path), true);
    EXPECT_EQ(read.exitCode, 0) << read.output;
    for (const char* line : {": MPEG-4 Video (Simple Profile)", "Width: 176", "Height: 144"})
        EXPECT_NE(read.output.find(line), std::string::npos) << line << " in\n" << read.output;
}

// At CIF, 25 frames a second and 384 kbit/s the test pattern holds 32 dB, and MPEG-4's
// INTRA prediction and tables do at least as well as our H.263 at the same rate.
TEST(Mpeg4Quality, AtCif25FpsAnd384kbitHoldsAPsnrOf32DbAndMatchesH263)
{
    double psnr[2] = {};
    const OSType codecs[2] = {kMpeg4, kH263};
    for (int i = 0; i < 2; ++i) {
        COutputFile file("mpeg4-psnr.3gp");
        CTestVideoSource video(352, 288, 90000, Frames(50, 3600), 1);
        Paint(video);
        ASSERT_EQ(Export(file, video, codecs[i], 30, 384000), noErr);
        psnr[i] = PsnrAgainst(file.path, video, 25);
    }
    EXPECT_GE(psnr[0], 32.0);
    EXPECT_GE(psnr[0], psnr[1] - 0.1);
    RecordProperty("mpeg4_psnr_db", std::to_string(psnr[0]));
    RecordProperty("h263_psnr_db", std::to_string(psnr[1]));
}

TEST(Mpeg4Rate, HoldsTheAskedBitRateWithinTenPercentOverTenSeconds)
{
    struct Case {
        int16_t width, height;
        TimeValue frameDuration;  // of 90000
        int frames;
        int32_t keyFrameRate;
        int32_t bitsPerSecond;
    } cases[] = {{352, 288, 3600, 250, 30, 384000}, {176, 144, 6000, 150, 15, 64000}, {320, 240, 6000, 150, 0, 256000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.bitsPerSecond));
        COutputFile file("mpeg4-rate.3gp");
        CTestVideoSource video(c.width, c.height, 90000, Frames(c.frames, c.frameDuration), 1);
        Paint(video);
        ASSERT_EQ(Export(file, video, kMpeg4, c.keyFrameRate, c.bitsPerSecond), noErr);
        const std::vector<CPacket> packets = ProbePackets(file.path);
        int64_t bytes = 0;
        for (const CPacket& packet : packets)
            bytes += packet.size;
        const double seconds = static_cast<double>(c.frames) * c.frameDuration / 90000;
        EXPECT_NEAR(bytes * 8 / seconds, c.bitsPerSecond, 0.1 * c.bitsPerSecond);
        EXPECT_EQ(DecodeComplaints(file.path), "");
    }
}
