// H.264 through the exporter, checked with readers we did not write: ffprobe and ffmpeg
// for sizes, rates, key frames and the stream's profile, GStreamer and mediainfo for the
// sample entry; the samples' NAL units walked at the places ffprobe reads them from; the
// pictures against the uncompressed export of the same frames, beside our H.263.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

constexpr OSType kAvc1 = FourCC("avc1");

// The payload of the file's first box of a type inside the sample entry, empty when
// there is none.
std::vector<uint8_t> BoxPayload(const std::vector<uint8_t>& file, uint32_t type)
{
    for (size_t at = 4; at + 4 <= file.size(); ++at) {
        if (BigEndian32(file, at) != type)
            continue;
        const size_t size = BigEndian32(file, at - 4);
        if (size >= 8 && at - 4 + size <= file.size())
            return std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(at + 4),
                                        file.begin() + static_cast<ptrdiff_t>(at - 4 + size));
    }
    return {};
}

uint64_t VideoBytes(const std::vector<CPacket>& packets)
{
    uint64_t bytes = 0;
    for (const CPacket& packet : packets) {
        if (packet.stream == 0)
            bytes += static_cast<uint64_t>(packet.size);
    }
    return bytes;
}

// The most bits per second of any run of a second's worth of pictures.
double BusiestSecond(const std::vector<CPacket>& packets, double frameRate)
{
    std::vector<int64_t> sizes;
    for (const CPacket& packet : packets) {
        if (packet.stream == 0)
            sizes.push_back(packet.size);
    }
    const size_t window = std::max<size_t>(1, static_cast<size_t>(std::lround(frameRate)));
    double busiest = 0;
    for (size_t first = 0; first + window <= sizes.size() || (first == 0 && !sizes.empty()); ++first) {
        int64_t bytes = 0;
        for (size_t i = first; i < first + window && i < sizes.size(); ++i)
            bytes += sizes[i];
        busiest = std::max(busiest, static_cast<double>(bytes) * 8 * frameRate / static_cast<double>(window));
    }
    return busiest;
}

// Walks one sample's NAL units by their 4-byte lengths: they must fill the sample
// exactly, and hold coded slices only (the parameter sets are in 'avcC'). The types
// found, in order.
std::string UnitTypes(const std::vector<uint8_t>& file, const CPacket& packet)
{
    std::string types;
    size_t at = static_cast<size_t>(packet.pos);
    const size_t end = at + static_cast<size_t>(packet.size);
    if (end > file.size())
        return "past the file";
    while (at + 4 <= end) {
        const size_t length = BigEndian32(file, at);
        if (length == 0 || at + 4 + length > end)
            return types + " overruns";
        types += std::to_string(file[at + 4] & 0x1F) + " ";
        at += 4 + length;
    }
    return at == end ? types : types + " leaves bytes";
}

// Levels 1 to 3.1 of the standard's table: macroblocks a second and a frame, VCL bits a
// second.
struct CLevelLimits {
    int idc;
    bool oneB;
    double macroblockRate;
    int frameMacroblocks;
    double bitRate;
};

constexpr CLevelLimits kLevelLimits[] = {
    {10, false, 1485, 99, 64000},       {11, true, 1485, 99, 128000},       {11, false, 3000, 396, 192000},
    {12, false, 6000, 396, 384000},     {13, false, 11880, 396, 768000},    {20, false, 11880, 396, 2000000},
    {21, false, 19800, 792, 4000000},   {22, false, 20250, 1620, 4000000},  {30, false, 40500, 1620, 10000000},
    {31, false, 108000, 3600, 14000000},
};

// What is wrong with the level a file claims, empty when nothing is: 'avcC' and the
// sequence parameter set in it must agree with ffprobe's level, the level must hold the
// picture size, the macroblock rate and the busiest second of the packets, and the one
// below it must not.
std::string LevelProblem(const std::string& path, const std::vector<uint8_t>& avcC, int width, int height,
                         double frameRate, double busiestSecond)
{
    if (avcC.size() < 12 || avcC[3] != avcC[11] || avcC[2] != avcC[10])
        return "the level bytes of 'avcC' and its sequence parameter set differ";
    if (ProbeValue(path, "streams.stream.0.level") != std::to_string(avcC[3]))
        return "ffprobe reads level " + ProbeValue(path, "streams.stream.0.level");
    const bool oneB = avcC[3] == 11 && (avcC[2] & 0x10) != 0;
    const int macroblocks = ((width + 15) / 16) * ((height + 15) / 16);
    const auto holds = [&](const CLevelLimits& level) {
        return macroblocks <= level.frameMacroblocks && macroblocks * frameRate <= level.macroblockRate * 1.000001 &&
               busiestSecond <= level.bitRate;
    };
    for (size_t i = 0; i < sizeof kLevelLimits / sizeof kLevelLimits[0]; ++i) {
        if (kLevelLimits[i].idc != avcC[3] || kLevelLimits[i].oneB != oneB)
            continue;
        if (!holds(kLevelLimits[i]))
            return "level " + std::to_string(avcC[3]) + (oneB ? "b" : "") + " does not hold the stream";
        if (i > 0 && holds(kLevelLimits[i - 1]))
            return "level " + std::to_string(avcC[3]) + (oneB ? "b" : "") + " is higher than the stream needs";
        return "";
    }
    return "level " + std::to_string(avcC[3]) + " is not in the table";
}

struct CH264Case {
    const char* name;
    int16_t width;
    int16_t height;
    int16_t askedWidth;  // 'fsiz'; 0: as the source
    int16_t askedHeight;
    int16_t codedWidth;
    int16_t codedHeight;
    TimeScale scale;
    TimeValue frameDuration;
    const char* frameRate;  // as ffprobe writes it
    int frames;
    int32_t keyFrameRate;
    int32_t bitsPerSecond;  // 0: the exporter's default for the size and rate
};

void PrintTo(const CH264Case& c, std::ostream* out)
{
    *out << c.name;
}

OSErr ExportVideo(CTestVideoSource& video, const CTestSettings& settings, const std::string& path)
{
    CClientExportSession session;
    ComponentResult set = session.SetSettings(SettingsContainer(settings));
    if (set != noErr)
        return static_cast<OSErr>(set);
    ComponentResult added = session.Add(video);
    if (added != noErr)
        return static_cast<OSErr>(added);
    return session.ExportTo(path);
}

class H264Export : public testing::TestWithParam<CH264Case> {};

}  // namespace

TEST_P(H264Export, ReadersFindConstrainedBaselineOfTheAskedShapeAndFfmpegDecodesItSilently)
{
    const CH264Case& c = GetParam();
    COutputFile file("h264.3gp");
    CTestSettings settings = SourceShaped();
    settings.codec = kAvc1;
    settings.keyFrameRate = c.keyFrameRate;
    settings.dataRate = c.bitsPerSecond / 8;
    settings.frameWidth = c.askedWidth;
    settings.frameHeight = c.askedHeight;
    CTestVideoSource video(c.width, c.height, c.scale, Frames(c.frames, c.frameDuration), 1);
    Paint(video);
    ASSERT_EQ(ExportVideo(video, settings, file.path), noErr);
    const double seconds = static_cast<double>(c.frames) * c.frameDuration / c.scale;

    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["codec_name"], "h264");
    EXPECT_EQ(streams[0]["codec_tag_string"], "avc1");
    EXPECT_EQ(streams[0]["profile"], "Constrained Baseline");
    EXPECT_EQ(streams[0]["width"], std::to_string(c.codedWidth));
    EXPECT_EQ(streams[0]["height"], std::to_string(c.codedHeight));
    EXPECT_EQ(streams[0]["r_frame_rate"], c.frameRate);
    EXPECT_EQ(streams[0]["nb_frames"], std::to_string(c.frames));
    EXPECT_EQ(ProbeValue(file.path, "streams.stream.0.is_avc"), "true");
    EXPECT_EQ(ProbeValue(file.path, "streams.stream.0.nal_length_size"), "4");
    EXPECT_EQ(ProbeValue(file.path, "streams.stream.0.color_space"), "smpte170m");
    EXPECT_EQ(ProbeValue(file.path, "streams.stream.0.color_range"), "tv");
    EXPECT_NEAR(std::atof(streams[0]["duration"].c_str()), seconds, 1e-6);
    EXPECT_EQ(ProbeFormat(file.path)["tag:major_brand"], "3gp6");
    EXPECT_EQ(DecodeComplaints(file.path), "");

    // Key frames exactly where the settings put them, IDR pictures in the stream, and
    // every other picture predicted.
    const std::vector<CPacket> packets = ProbePackets(file.path);
    const std::vector<uint8_t> bytes = ReadWholeFile(file.path);
    std::string expectedTypes;
    int frame = 0;
    int64_t largest = 0;
    for (const CPacket& packet : packets) {
        const bool key = frame == 0 || (c.keyFrameRate > 0 && frame % c.keyFrameRate == 0);
        EXPECT_EQ(packet.key, key) << "frame " << frame;
        EXPECT_EQ(UnitTypes(bytes, packet), key ? "5 " : "1 ") << "frame " << frame;
        expectedTypes += key ? 'I' : 'P';
        largest = std::max(largest, packet.size);
        ++frame;
    }
    EXPECT_EQ(ProbePictureTypes(file.path), expectedTypes);

    // 'avcC' as the sequence parameter set has it: baseline with the constrained flag,
    // 4-byte lengths; 'btrt' with what ffprobe's packets add up to.
    const std::vector<uint8_t> avcC = BoxPayload(bytes, FourCC("avcC"));
    ASSERT_GE(avcC.size(), 11u);
    EXPECT_EQ(avcC[0], 1);
    EXPECT_EQ(avcC[1], 66);
    EXPECT_EQ(avcC[2] & 0x40, 0x40) << "constraint_set1_flag";
    EXPECT_EQ(avcC[4], 0xFF);
    EXPECT_EQ(avcC[5], 0xE1);
    EXPECT_EQ(avcC[8] & 0x1F, 7);
    const std::vector<uint8_t> btrt = BoxPayload(bytes, FourCC("btrt"));
    ASSERT_EQ(btrt.size(), 12u);
    const double frameRate = static_cast<double>(c.scale) / c.frameDuration;
    EXPECT_EQ(BigEndian32(btrt, 0), static_cast<uint32_t>(largest));
    // A stream shorter than a second reports its average as its busiest.
    const double average = VideoBytes(packets) * 8 / seconds;
    EXPECT_NEAR(BigEndian32(btrt, 4), std::max(BusiestSecond(packets, frameRate), average), 8.0 * frameRate);
    EXPECT_NEAR(BigEndian32(btrt, 8), average, 8.0 / seconds + 1);
    EXPECT_EQ(LevelProblem(file.path, avcC, c.codedWidth, c.codedHeight, frameRate,
                           std::max(BusiestSecond(packets, frameRate), average)),
              "");

    // GStreamer and mediainfo.
    const CCommandResult discovered = RunCommand("gst-discoverer-1.0 " + ShellQuoted(file.path), true);
    EXPECT_EQ(discovered.exitCode, 0) << discovered.output;
    EXPECT_NE(discovered.output.find("H.264 (Constrained Baseline Profile)"), std::string::npos) << discovered.output;
    EXPECT_NE(discovered.output.find("Width: " + std::to_string(c.codedWidth)), std::string::npos) << discovered.output;
    const std::string info = RunCommand("mediainfo --Inform='Video;%Format%|%Format_Profile%|%Width%|%Height%|%CodecID%' " +
                                        ShellQuoted(file.path))
                                 .output;
    EXPECT_EQ(info.compare(0, 25, "AVC|Constrained Baseline@"), 0) << info;
    EXPECT_NE(info.find("|" + std::to_string(c.codedWidth) + "|" + std::to_string(c.codedHeight) + "|avc1"),
              std::string::npos)
        << info;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, H264Export,
    testing::Values(CH264Case{"Qcif15FpsAtTheDefaultRate", 176, 144, 0, 0, 176, 144, 600, 40, "15/1", 30, 15, 0},
                    CH264Case{"Sqcif15FpsKeyEvery5At64k", 128, 96, 0, 0, 128, 96, 90000, 6000, "15/1", 15, 5, 64000},
                    CH264Case{"Cif25FpsAt384k", 352, 288, 0, 0, 352, 288, 90000, 3600, "25/1", 25, 30, 384000},
                    CH264Case{"OddSourceSizeRoundedDownToEven", 179, 145, 0, 0, 178, 144, 90000, 3600, "25/1", 10, 0, 0},
                    CH264Case{"ScaledToQcif", 320, 240, 176, 144, 176, 144, 90000, 3600, "25/1", 10, 4, 128000},
                    CH264Case{"Hd720NtscRateKeyEvery2", 1280, 720, 0, 0, 1280, 720, 30000, 1001, "30000/1001", 6, 2,
                              2000000}),
    [](const testing::TestParamInfo<CH264Case>& info) { return std::string(info.param.name); });

// H.264's largest levels carry 36864 macroblocks, 4096 x 2304 at 16:9: larger sources are
// scaled down to fit with their aspect kept. Sizes that cannot be coded at all (the
// library codes 16 x 16 and up) fail the export instead of leaving a file without its
// video.
TEST(H264Sizes, LargeSourcesScaleDownAndUncodableOnesFailTheExport)
{
    struct Case {
        int16_t width;
        int16_t height;
        int16_t codedWidth;  // 0: the export fails
        int16_t codedHeight;
    };
    const Case cases[] = {{4200, 2400, 4032, 2304}, {4096, 2304, 4096, 2304}, {16, 16, 16, 16}, {17, 33, 16, 32},
                          {14, 16, 0, 0},         {16, 15, 0, 0},         {1, 1, 0, 0}};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        COutputFile file("h264-sizes.3gp");
        CTestSettings settings = SourceShaped();
        settings.codec = kAvc1;
        CTestVideoSource video(c.width, c.height, 90000, Frames(2, 3600), 1);
        const OSErr exported = ExportVideo(video, settings, file.path);
        if (c.codedWidth == 0) {
            EXPECT_NE(exported, noErr) << size;
            continue;
        }
        ASSERT_EQ(exported, noErr) << size;
        ASSERT_NO_FATAL_FAILURE(ExpectTwoFramesCodedAt(file.path, 1, "h264", c.codedWidth, c.codedHeight, size));
    }
}

// The rate asked for holds within a tenth over ten seconds, from 16 kbit/s at QCIF to
// 4 Mbit/s at 720p, in chunks of at most a second; without a rate a QCIF stream at 15
// frames a second keeps to 128 kbit/s. The level claimed holds the busiest second.
TEST(H264Rate, StreamsHoldTheAskedOrDefaultRateOverTenSeconds)
{
    struct Case {
        int16_t width, height;
        TimeValue frameDuration;  // of 90000
        int32_t bitsPerSecond;    // 0: the default
        double lowest, highest;   // bits per second
    };
    const Case cases[] = {{176, 144, 6000, 16000, 14400, 17600},        {176, 144, 6000, 32000, 28800, 35200},
                          {176, 144, 6000, 64000, 57600, 70400},        {352, 288, 3600, 128000, 115200, 140800},
                          {352, 288, 3600, 384000, 345600, 422400},     {176, 144, 6000, 0, 0, 128000},
                          {640, 480, 3000, 1000000, 900000, 1100000},   {1280, 720, 3600, 4000000, 3600000, 4400000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.bitsPerSecond));
        COutputFile file("h264-rate.3gp");
        CTestSettings settings = SourceShaped();
        settings.codec = kAvc1;
        settings.dataRate = c.bitsPerSecond / 8;
        const int frames = static_cast<int>(10 * 90000 / c.frameDuration);
        CTestVideoSource video(c.width, c.height, 90000, Frames(frames, c.frameDuration), 1);
        Paint(video);
        ASSERT_EQ(ExportVideo(video, settings, file.path), noErr);
        const std::vector<CPacket> packets = ProbePackets(file.path);
        const double rate = VideoBytes(packets) * 8 / 10.0;
        EXPECT_GE(rate, c.lowest);
        EXPECT_LE(rate, c.highest);
        RecordProperty("bits_per_second_" + std::to_string(c.width), std::to_string(rate));
        // Chunks: ffprobe's packets of each 'stsc' run span at most a second.
        const std::vector<uint8_t> bytes = ReadWholeFile(file.path);
        const std::vector<uint8_t> stco = BoxPayload(bytes, FourCC("stco"));
        ASSERT_GE(stco.size(), 8u);
        const uint32_t chunks = BigEndian32(stco, 4);
        EXPECT_GE(chunks, 10u);
        std::vector<int64_t> starts;
        for (uint32_t i = 0; i < chunks; ++i)
            starts.push_back(BigEndian32(stco, 8 + 4 * i));
        size_t chunk = 0;
        int64_t firstPts = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            if (chunk < starts.size() && packets[i].pos == starts[chunk]) {
                firstPts = packets[i].pts;
                ++chunk;
            }
            EXPECT_LE(packets[i].pts + packets[i].duration - firstPts, 90000) << "packet " << i;
        }
        EXPECT_EQ(chunk, starts.size());
        EXPECT_EQ(DecodeComplaints(file.path), "");
        const double frameRate = 90000.0 / c.frameDuration;
        EXPECT_EQ(LevelProblem(file.path, BoxPayload(bytes, FourCC("avcC")), c.width, c.height, frameRate,
                               BusiestSecond(packets, frameRate)),
                  "");
    }
}

namespace {

// ffmpeg's psnr filter over all planes of two files' pictures, both in 4:2:0.
double Psnr(const std::string& coded, const std::string& reference)
{
    const std::string report =
        RunCommand("ffmpeg -nostdin -hide_banner -nostats -i " + ShellQuoted(coded) + " -i " + ShellQuoted(reference) +
                       " -lavfi '[0:v]format=yuv420p[coded];[1:v]format=yuv420p[reference];[coded][reference]psnr'"
                       " -f null -",
                   true)
            .output;
    const size_t at = report.find("average:");
    return at == std::string::npos ? -1.0 : std::atof(report.c_str() + at + 8);
}

}  // namespace

// The moving test pattern at CIF, 25 frames a second and 384 kbit/s, against the
// uncompressed export of the same frames: H.264 keeps it at least 2 dB closer than our
// H.263 does at the same rate.
TEST(H264Quality, CifAt384kbitBeatsH263ByTwoDecibels)
{
    COutputFile raw("quality-raw.3gp");
    COutputFile h263("quality-h263.3gp");
    COutputFile h264("quality-h264.3gp");
    double psnr[2] = {};
    for (const COutputFile* file : {&raw, &h263, &h264}) {
        CTestSettings settings = SourceShaped();
        settings.codec = file == &raw ? FourCC("raw ") : file == &h263 ? FourCC("h263") : kAvc1;
        settings.dataRate = file == &raw ? 0 : 384000 / 8;
        CTestVideoSource video(352, 288, 90000, Frames(50, 3600), 1);
        Paint(video);
        ASSERT_EQ(ExportVideo(video, settings, file->path), noErr);
        if (file != &raw) {
            EXPECT_EQ(DecodeComplaints(file->path), "");
            psnr[file == &h264] = Psnr(file->path, raw.path);
        }
    }
    EXPECT_GE(psnr[1], 32.0);
    EXPECT_GE(psnr[1], psnr[0] + 2.0) << "H.263 " << psnr[0] << " dB";
    RecordProperty("psnr_db_h263", std::to_string(psnr[0]));
    RecordProperty("psnr_db_h264", std::to_string(psnr[1]));
}

// One thread in the library: the same frames give the same stream, run after run.
TEST(H264Quality, TheSameFramesGiveTheSameStream)
{
    std::string checksums[2];
    for (std::string& sums : checksums) {
        COutputFile file("h264-repeat.3gp");
        CTestSettings settings = SourceShaped();
        settings.codec = kAvc1;
        settings.dataRate = 256000 / 8;
        settings.keyFrameRate = 10;
        CTestVideoSource video(352, 288, 90000, Frames(30, 3600), 1);
        Paint(video);
        ASSERT_EQ(ExportVideo(video, settings, file.path), noErr);
        sums = PacketChecksums(file.path);
    }
    EXPECT_FALSE(checksums[0].empty());
    EXPECT_EQ(checksums[0], checksums[1]);
}

// The whole chrominance: ffmpeg's testsrc2 at CIF, exported at 4 Mbit/s, decoded against
// the same frames as ffmpeg converts them to 4:2:0. Luminance and both chrominance planes
// keep above 43 dB: the conversion decimates chrominance as ffmpeg does, and no
// macroblock is skipped on its luminance alone.
TEST(H264Quality, ChrominanceAt4MbitKeepsAbove43DecibelsOnTestsrc2)
{
    const CScratchFolder scratch;
    const std::string source = scratch.File("testsrc2.bgra");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 50 "
                         "-pix_fmt bgra -f rawvideo " +
                         ShellQuoted(source))
                  .exitCode,
              0);
    const std::vector<uint8_t> frames = ReadWholeFile(source);
    const size_t frameBytes = 352 * 288 * 4;
    ASSERT_EQ(frames.size(), 50 * frameBytes);
    COutputFile file("h264-chroma.3gp");
    CTestSettings settings = SourceShaped();
    settings.codec = kAvc1;
    settings.dataRate = 4000000 / 8;
    CTestVideoSource video(352, 288, 90000, Frames(50, 3600), 1);
    video.PaintWith([&](int index, uint8_t* bgra) {
        std::copy(frames.begin() + static_cast<ptrdiff_t>(index * frameBytes),
                  frames.begin() + static_cast<ptrdiff_t>((index + 1) * frameBytes), bgra);
    });
    ASSERT_EQ(ExportVideo(video, settings, file.path), noErr);
    const std::string report =
        RunCommand("ffmpeg -nostdin -hide_banner -nostats -i " + ShellQuoted(file.path) +
                       " -f rawvideo -pix_fmt bgra -video_size 352x288 -framerate 25 -i " + ShellQuoted(source) +
                       " -lavfi '[1:v]format=yuv420p[source];[0:v][source]psnr' -f null -",
                   true)
            .output;
    const auto value = [&](const char* key) {
        const size_t at = report.rfind(key);
        return at == std::string::npos ? -1.0 : std::atof(report.c_str() + at + std::strlen(key));
    };
    EXPECT_GE(value("PSNR y:"), 43.0) << report;
    EXPECT_GE(value(" u:"), 43.0) << report;
    EXPECT_GE(value(" v:"), 43.0) << report;
    RecordProperty("psnr_db_u", std::to_string(value(" u:")));
    RecordProperty("psnr_db_v", std::to_string(value(" v:")));
}

namespace {

// ffmpeg's testsrc2 at a size and rate, as BGRA frames to paint a test source with.
std::vector<uint8_t> Testsrc2Frames(const CScratchFolder& scratch, int width, int height, int frameRate, int frames)
{
    const std::string source = scratch.File("testsrc2.bgra");
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=" +
                   std::to_string(frameRate) + " -frames:v " + std::to_string(frames) +
                   " -pix_fmt bgra -f rawvideo " + ShellQuoted(source))
            .exitCode != 0)
        return {};
    return ReadWholeFile(source);
}

void PaintFrames(CTestVideoSource& video, const std::vector<uint8_t>& frames, size_t frameBytes)
{
    video.PaintWith([&frames, frameBytes](int index, uint8_t* bgra) {
        std::copy(frames.begin() + static_cast<ptrdiff_t>(index * frameBytes),
                  frames.begin() + static_cast<ptrdiff_t>((index + 1) * frameBytes), bgra);
    });
}

// A decoder's pictures, whole 4:2:0 frames back to back, split into frames.
std::vector<std::vector<uint8_t>> SplitFrames(const std::vector<uint8_t>& pictures, size_t frameBytes)
{
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + frameBytes <= pictures.size(); at += frameBytes)
        frames.emplace_back(pictures.begin() + static_cast<ptrdiff_t>(at),
                            pictures.begin() + static_cast<ptrdiff_t>(at + frameBytes));
    return frames;
}

}  // namespace

// Below what quantiser 48 holds, pictures repeat the one before as samples of a few
// bytes: ffmpeg (stopping at the first error, and saying nothing at all) and GStreamer
// decode every picture, each repeat exactly the picture before it and every other one
// a picture of its own; key frames stay at the key-frame rate and the level holds.
TEST(H264Repeats, DecodeToThePictureBeforeInFfmpegAndGstreamer)
{
    const CScratchFolder scratch;
    constexpr int kFrames = 90;  // six seconds at 15 a second
    const std::vector<uint8_t> frames = Testsrc2Frames(scratch, 176, 144, 15, kFrames);
    const size_t frameBytes = 176 * 144 * 4;
    ASSERT_EQ(frames.size(), kFrames * frameBytes);
    for (int32_t keyFrameRate : {0, 15}) {
        SCOPED_TRACE(keyFrameRate);
        COutputFile file("h264-repeats.3gp");
        CTestSettings settings = SourceShaped();
        settings.codec = kAvc1;
        settings.dataRate = 16000 / 8;
        settings.keyFrameRate = keyFrameRate;
        CTestVideoSource video(176, 144, 90000, Frames(kFrames, 6000), 1);
        PaintFrames(video, frames, frameBytes);
        ASSERT_EQ(ExportVideo(video, settings, file.path), noErr);

        const std::vector<CPacket> packets = ProbePackets(file.path);
        ASSERT_EQ(packets.size(), static_cast<size_t>(kFrames));
        const double rate = VideoBytes(packets) * 8 / 6.0;
        EXPECT_LE(rate, 16000 * 1.1);
        EXPECT_GE(rate, 16000 * 0.9);

        const size_t pictureBytes = 176 * 144 * 3 / 2;
        const std::string ffmpegFrames = scratch.File("ffmpeg.yuv");
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v warning -xerror -i " + ShellQuoted(file.path) +
                                 " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(ffmpegFrames),
                             true)
                      .output,
                  "");
        const std::string gstreamerFrames = scratch.File("gstreamer.yuv");
        const CCommandResult gstreamer = RunCommand("gst-launch-1.0 -q filesrc location=" + ShellQuoted(file.path) +
                                                        " ! qtdemux ! avdec_h264 ! filesink location=" +
                                                        ShellQuoted(gstreamerFrames),
                                                    true);
        EXPECT_EQ(gstreamer.exitCode, 0) << gstreamer.output;
        const std::vector<std::vector<uint8_t>> decoded = SplitFrames(ReadWholeFile(ffmpegFrames), pictureBytes);
        ASSERT_EQ(decoded.size(), static_cast<size_t>(kFrames));
        EXPECT_TRUE(SplitFrames(ReadWholeFile(gstreamerFrames), pictureBytes) == decoded);

        const std::vector<uint8_t> bytes = ReadWholeFile(file.path);
        int repeats = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const bool key = i == 0 || (keyFrameRate > 0 && i % static_cast<size_t>(keyFrameRate) == 0);
            EXPECT_EQ(packets[i].key, key) << "frame " << i;
            EXPECT_EQ(UnitTypes(bytes, packets[i]), key ? "5 " : "1 ") << "frame " << i;
            const bool repeat = packets[i].size <= 16;
            repeats += repeat;
            if (i > 0) {
                EXPECT_EQ(decoded[i] == decoded[i - 1], repeat) << "frame " << i << ", " << packets[i].size << " bytes";
            }
        }
        EXPECT_GT(repeats, kFrames / 2);
        EXPECT_EQ(LevelProblem(file.path, BoxPayload(bytes, FourCC("avcC")), 176, 144, 15.0,
                               std::max(BusiestSecond(packets, 15.0), VideoBytes(packets) * 8 / 6.0)),
                  "");
    }
}

namespace {

// The numbering fields of each sample's slice as ffmpeg's trace of the stream's syntax
// reads them, with the widths the sequence parameter set gives them.
struct CTracedSlice {
    int type = -1;
    long frameNum = -1;
    long idrPicId = -1;
    long orderCount = -1;
};

struct CTracedStream {
    int frameNumBits = 0;
    int orderCountBits = 0;
    std::vector<CTracedSlice> slices;  // one a sample
};

CTracedStream TraceSlices(const std::string& path)
{
    const std::string trace = RunCommand("ffmpeg -nostdin -nostats -v info -i " + ShellQuoted(path) +
                                             " -map 0:v -c copy -bsf:v trace_headers -f null -",
                                         true)
                                  .output;
    CTracedStream stream;
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        if (end == std::string::npos)
            end = trace.size();
        const std::string line = trace.substr(start, end - start);
        start = end + 1;
        if (line.find("] Packet: ") != std::string::npos) {
            stream.slices.emplace_back();
            continue;
        }
        const size_t equals = line.rfind(" = ");
        if (equals == std::string::npos)
            continue;
        const long value = std::atol(line.c_str() + equals + 3);
        const auto is = [&line](const char* field) {
            return line.find(" " + std::string(field) + " ") != std::string::npos;
        };
        if (is("log2_max_frame_num_minus4"))
            stream.frameNumBits = static_cast<int>(value) + 4;
        else if (is("log2_max_pic_order_cnt_lsb_minus4"))
            stream.orderCountBits = static_cast<int>(value) + 4;
        else if (stream.slices.empty())
            continue;
        else if (is("nal_unit_type"))
            stream.slices.back().type = static_cast<int>(value);
        else if (is("frame_num"))
            stream.slices.back().frameNum = value;
        else if (is("idr_pic_id"))
            stream.slices.back().idrPicId = value;
        else if (is("pic_order_cnt_lsb"))
            stream.slices.back().orderCount = value;
    }
    return stream;
}

}  // namespace

// Noise at a rate that asks for fine quantisers overflows the library's buffer, and the
// library starts again, coding the picture as an IDR picture numbered as its first.
// As ffmpeg reads the stream, consecutive IDR pictures still differ in idr_pic_id, the
// frame numbers and order counts run on from each IDR picture, and every picture decodes
// (ffmpeg stopping at the first error, and saying nothing at all).
TEST(H264Restarts, KeepConsecutiveIdrPicturesApartAndThePicturesNumbered)
{
    const CScratchFolder scratch;
    constexpr int kFrames = 40;
    const std::vector<uint8_t> frames = Testsrc2Frames(scratch, 176, 144, 15, kFrames);
    const size_t frameBytes = 176 * 144 * 4;
    ASSERT_EQ(frames.size(), kFrames * frameBytes);
    for (int32_t keyFrameRate : {1, 5}) {
        SCOPED_TRACE(keyFrameRate);
        COutputFile file("h264-restarts.3gp");
        CTestSettings settings = SourceShaped();
        settings.codec = kAvc1;
        settings.dataRate = 8000000 / 8;
        settings.keyFrameRate = keyFrameRate;
        CTestVideoSource video(176, 144, 90000, Frames(kFrames, 6000), 1);
        // Two pictures of noise in every eight, the first two after the stream's first.
        video.PaintWith([&frames, frameBytes](int index, uint8_t* bgra) {
            if (index % 8 != 1 && index % 8 != 2) {
                std::copy(frames.begin() + static_cast<ptrdiff_t>(index * frameBytes),
                          frames.begin() + static_cast<ptrdiff_t>((index + 1) * frameBytes), bgra);
                return;
            }
            uint32_t seed = static_cast<uint32_t>(index) + 1;
            for (size_t i = 0; i < frameBytes; ++i) {
                seed = seed * 1103515245u + 12345u;
                bgra[i] = static_cast<uint8_t>(seed >> 16);
            }
        });
        ASSERT_EQ(ExportVideo(video, settings, file.path), noErr);

        const std::vector<CPacket> packets = ProbePackets(file.path);
        const CTracedStream stream = TraceSlices(file.path);
        ASSERT_EQ(stream.slices.size(), static_cast<size_t>(kFrames));
        ASSERT_EQ(packets.size(), static_cast<size_t>(kFrames));
        ASSERT_GT(stream.frameNumBits, 0);
        ASSERT_GT(stream.orderCountBits, 0);
        long sinceIdr = 0;
        int offTheKeyFrameRate = 0;
        for (size_t i = 0; i < stream.slices.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const CTracedSlice& slice = stream.slices[i];
            ASSERT_TRUE(slice.type == 5 || slice.type == 1) << slice.type;
            EXPECT_EQ(packets[i].key, slice.type == 5);
            if (slice.type == 5) {
                EXPECT_EQ(slice.frameNum, 0);
                EXPECT_EQ(slice.orderCount, 0);
                if (i > 0 && stream.slices[i - 1].type == 5) {
                    EXPECT_NE(slice.idrPicId, stream.slices[i - 1].idrPicId);
                }
                offTheKeyFrameRate += i > 0 && sinceIdr + 1 != keyFrameRate;
                sinceIdr = 0;
                continue;
            }
            // No repeats at this rate: every picture is a reference.
            ++sinceIdr;
            EXPECT_EQ(slice.frameNum, (stream.slices[i - 1].frameNum + 1) % (1L << stream.frameNumBits));
            EXPECT_EQ(slice.orderCount, (2 * sinceIdr) % (1L << stream.orderCountBits));
        }
        if (keyFrameRate > 1) {
            EXPECT_GT(offTheKeyFrameRate, 0) << "the library never started again";
        }
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v warning -xerror -i " + ShellQuoted(file.path) + " -f null -", true)
                      .output,
                  "");
        EXPECT_EQ(DecodedVideo(file.path, "yuv420p").size(), kFrames * (176 * 144 * 3 / 2));
    }
}

// Clips of one to four seconds keep to the rate asked within a tenth, at rates that make
// pictures repeat and at rates that do not: the first key frame, coded before anything is
// known of the pictures, and the repeats' allowance scale with the clip. At 16 kbit/s one
// QCIF picture of testsrc2 takes a third of a second's bits, too coarse a grain for a
// tenth of one second.
TEST(H264Rate, ShortClipsHoldTheAskedRate)
{
    struct Case {
        int16_t width, height;
        int frameRate;
        int32_t bitsPerSecond;
        int32_t keyFrameRate;
        int shortest;  // seconds
    };
    const Case cases[] = {{176, 144, 15, 16000, 30, 2},  {176, 144, 15, 16000, 15, 2},  {176, 144, 15, 32000, 15, 1},
                          {176, 144, 15, 64000, 30, 1},  {352, 288, 25, 128000, 30, 1}, {352, 288, 25, 384000, 25, 1}};
    const CScratchFolder scratch;
    for (const Case& c : cases) {
        const std::vector<uint8_t> frames = Testsrc2Frames(scratch, c.width, c.height, c.frameRate, 4 * c.frameRate);
        const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 4;
        ASSERT_EQ(frames.size(), 4 * c.frameRate * frameBytes);
        for (int seconds = c.shortest; seconds <= 4; seconds *= 2) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                         std::to_string(c.bitsPerSecond) + " for " + std::to_string(seconds) + " s");
            COutputFile file("h264-short.3gp");
            CTestSettings settings = SourceShaped();
            settings.codec = kAvc1;
            settings.dataRate = c.bitsPerSecond / 8;
            settings.keyFrameRate = c.keyFrameRate;
            CTestVideoSource video(c.width, c.height, 90000, Frames(seconds * c.frameRate, 90000 / c.frameRate), 1);
            PaintFrames(video, frames, frameBytes);
            ASSERT_EQ(ExportVideo(video, settings, file.path), noErr);
            const double rate = VideoBytes(ProbePackets(file.path)) * 8 / static_cast<double>(seconds);
            EXPECT_GE(rate, c.bitsPerSecond * 0.9);
            EXPECT_LE(rate, c.bitsPerSecond * 1.1);
            EXPECT_EQ(DecodeComplaints(file.path), "");
        }
    }
}
