// Graphs in Wine's filter graph manager: our test source rendered through the export
// filter into a 3GP file. Each graph leaves the file and what it should decode to in
// media-out/, where the checker reads them with ffprobe and ffmpeg after the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "include/qt3gpsink.h"
#include "tests/filter/ExportGraph.h"

namespace {

// Asks the source's generator for each pixel by position, so the result does not depend on the row
// order, padding or header that the config selects for delivery. Rows follow each other without
// padding: 25 frames of 96 x 64 make 25 * 96 * 64 * 3 = 460800 bytes.
std::vector<unsigned char> ExpectedVideo(const TestVideoConfig& config)
{
    CTestVideoStream stream(config);
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<size_t>(config.frameCount * config.width * config.height * 3));
    for (LONGLONG frame = 0; frame < config.frameCount; ++frame)
        for (LONG y = 0; y < config.height; ++y)
            for (LONG x = 0; x < config.width; ++x) {
                // The pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7;
                // 0x123456 is stored as the bytes 12, 34, 56.
                uint32_t pixel = stream.Pixel(frame, x, y);
                rgb.insert(rgb.end(), {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                       static_cast<unsigned char>(pixel)});
            }
    return rgb;
}

// The ffmpeg pixel format a YCbCr source's pictures are compared in: its planes.
const char* ReferencePixels(TestPixelFormat format)
{
    switch (format) {
    case TestPixelFormat::rgb32:
    case TestPixelFormat::rgb24:
        return "rgb24";
    case TestPixelFormat::yuy2:
    case TestPixelFormat::uyvy:
        return "yuv422p";
    default:
        // Everything not listed above counts as 4:2:0, so a new layout with other chroma needs a
        // case of its own.
        return "yuv420p";
    }
}

// The source's pictures in their reference pixel format, frame after frame.
std::vector<unsigned char> ReferenceVideo(const TestVideoConfig& config)
{
    if (std::string(ReferencePixels(config.pixelFormat)) == "rgb24")
        return ExpectedVideo(config);
    // YCbCr references come straight from the generator's planes, with no trip through RGB that
    // would add rounding of its own to the comparison.
    CTestVideoStream stream(config);
    const bool halfHeight = std::string(ReferencePixels(config.pixelFormat)) == "yuv420p";
    const size_t luma = static_cast<size_t>(config.width) * config.height;
    // Size of one chroma plane. At 96 x 64, luma is 6144 bytes; 4:2:0 adds two planes of 48 * 32 =
    // 1536, for 9216 a frame, and 4:2:2 two of 48 * 64 = 3072, for 12288. 4:2:2 keeps the full
    // height, so 63 rows lose nothing.
    const size_t chroma = static_cast<size_t>(config.width / 2) * (halfHeight ? config.height / 2 : config.height);
    std::vector<unsigned char> frames(static_cast<size_t>(config.frameCount) * (luma + 2 * chroma));
    for (LONGLONG frame = 0; frame < config.frameCount; ++frame) {
        // Frames lie back to back, each as luma and then the two chroma planes, so a frame starts
        // at its number times the frame size.
        unsigned char* at = &frames[static_cast<size_t>(frame) * (luma + 2 * chroma)];
        stream.Planes(frame, halfHeight, at, at + luma, at + luma + chroma);
    }
    return frames;
}

// What the audio track decodes to: silence up to the stream's start, then its samples
// as 16-bit PCM (8-bit sources are unsigned), with silence where the stream has a gap.
// Wider integers decode to their high 16 bits, which hold the 16-bit value; floats to
// theirs clipped to full scale.
std::vector<unsigned char> ExpectedAudio(const TestAudioConfig& config)
{
    CTestAudioStream stream(config);
    // The offset is in units of 100 ns: 5000000 at 44100 Hz gives 22050 frames of silence.
    // Multiplying before dividing keeps the fraction of a second.
    LONGLONG lead = config.startOffset * config.samplesPerSecond / 10000000;
    std::vector<unsigned char> pcm(static_cast<size_t>(lead * config.channels * 2), 0);
    for (LONGLONG n = 0; n < config.sampleCount; ++n) {
        // The silence goes in before the frame where the gap is, so the samples after it land at
        // their later time while none of them is dropped.
        if (n == config.gapAtFrame)
            pcm.insert(pcm.end(), static_cast<size_t>(stream.GapFramesBefore(n) * config.channels * 2), 0);
        for (int c = 0; c < config.channels; ++c) {
            int value = stream.SampleValue(n, c);
            // Moves the unsigned midpoint 128 to 0 and widens to 16 bits: 0 becomes -32768 and 255
            // becomes 32512.
            if (config.bitsPerSample == 8)
                value = (value - 128) * 256;
            // Scales to 16 bits, clips, then rounds down, which is what dropping the low bits of a
            // wider integer does to negative values too. A sample of 0.5 becomes 16384; one of 1.5
            // would be 49152 and is clipped to 32767.
            if (config.floatingPoint)
                value = static_cast<int>(std::floor(std::min(32767.0, std::max(-32768.0, stream.FloatSampleValue(n, c) * 32768.0))));
            // Low byte first, the s16 order of the expectation files. The masks also serve
            // negative values: -2 is written as FE, FF.
            pcm.push_back(static_cast<unsigned char>(value & 0xFF));
            pcm.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
        }
    }
    return pcm;
}

// A block choosing a video codec at the source's frame size and rate, which the
// exporter's defaults (QCIF, 15 frames a second) do not keep. With a data rate (bytes
// per second), the pictures follow it; with a sound format, that is chosen too, at
// bitRate (0: the codec's default).
std::vector<BYTE> SourceShapedBlock(const char (&codec)[5], uint32_t dataRate = 0, const char* sound = nullptr,
                                    uint32_t bitRate = 0)
{
    // The parameter's array type lets only a four-character literal through, and codec + 4 leaves
    // out its closing zero. The sound code is a plain pointer, so its four characters are the
    // caller's duty.
    std::vector<BYTE> spatial(codec, codec + 4);
    PutBig(spatial, 0, 4);
    PutBig(spatial, 24, 2);
    PutBig(spatial, 512, 4);
    std::vector<BYTE> temporal;
    PutBig(temporal, 0, 4);
    PutBig(temporal, 0, 4);  // frame rate: as the source
    PutBig(temporal, 30, 4);
    const std::vector<BYTE> size(4, 0);  // as the source
    // The leaves are laid end to end as bytes. Nothing here records how many there are, so the
    // counts passed to QtAtom and QtSettingsBlock further down must be kept in step with what is
    // appended.
    std::vector<BYTE> leaves = QtAtom("sptl", spatial, 0);
    for (const std::vector<BYTE>& leaf : {QtAtom("tprl", temporal, 0), QtAtom("fsiz", size, 0)})
        leaves.insert(leaves.end(), leaf.begin(), leaf.end());
    // The leaf is left out altogether at a rate of zero. When present it has four 32-bit fields,
    // of which only the first is set.
    if (dataRate > 0) {
        std::vector<BYTE> rate;
        for (uint32_t field : {dataRate, 0u, 0u, 0u})
            PutBig(rate, field, 4);
        const std::vector<BYTE> leaf = QtAtom("drat", rate, 0);
        leaves.insert(leaves.end(), leaf.begin(), leaf.end());
    }
    // The last argument is the number of child atoms: three leaves, or four when the data rate was
    // added.
    std::vector<BYTE> children = QtAtom("vide", leaves, dataRate > 0 ? 4 : 3);
    // Without a sound code there is no sound atom at all, and the exporter keeps its default sound
    // codec. With one, the bit rate leaf is written even at zero, so the atom has two children
    // either way.
    if (sound != nullptr) {
        std::vector<BYTE> soundLeaves = QtAtom("ssct", std::vector<BYTE>(sound, sound + 4), 0);
        std::vector<BYTE> rate;
        PutBig(rate, bitRate, 4);
        const std::vector<BYTE> brat = QtAtom("brat", rate, 0);
        soundLeaves.insert(soundLeaves.end(), brat.begin(), brat.end());
        const std::vector<BYTE> soun = QtAtom("soun", soundLeaves, 2);
        children.insert(children.end(), soun.begin(), soun.end());
    }
    // One top-level atom for video alone, two when sound follows it.
    return QtSettingsBlock(children, sound != nullptr ? 2 : 1);
}

std::vector<BYTE> SourceShapedH263Block(uint32_t dataRate = 0)
{
    return SourceShapedBlock("h263", dataRate);
}


struct GraphCase {
    // Becomes the stem of the files in media-out and, with underscores for dashes, the test's
    // name, so it must be unique across the suites. Only the pointer is kept; the text must last
    // as long as the tests.
    const char* name;
    TestSourceConfig config;
};

// Found by the test framework when it prints a parameter; without it a failure would show the raw
// bytes of the structure.
void PrintTo(const GraphCase& c, std::ostream* out)
{
    *out << c.name;
}

// The common starting point: one second of each stream, 25 frames and 44100 samples, with small
// pictures that keep the exact files short. Whatever is not set here stays at the source's own
// default.
TestSourceConfig Config(bool video, bool audio)
{
    TestSourceConfig config;
    config.video.enabled = video;
    config.video.width = 96;
    config.video.height = 64;
    config.video.frameCount = 25;
    config.audio.enabled = audio;
    config.audio.sampleCount = 44100;
    return config;
}

// Each case starts from Config and changes just what its name says. All of them run through the
// exact codecs, which is what lets the expected pictures and samples be worked out from the
// config.
std::vector<GraphCase> Cases()
{
    std::vector<GraphCase> cases;
    cases.push_back({"both-pins", Config(true, true)});
    cases.push_back({"audio-only", Config(false, true)});
    cases.push_back({"video-only", Config(true, false)});
    GraphCase late{"audio-late", Config(true, true)};
    // Half a second, which ExpectedAudio turns into 22050 frames of silence in front.
    late.config.audio.startOffset = 5000000;
    cases.push_back(late);
    // Real sources' stamps: audio stays continuous within the tolerance, sample for
    // sample; frames are all kept in order; a real gap becomes silence of its length.
    GraphCase rounded{"stamps-rounded-to-ms", Config(true, true)};
    // A buffer of 1024 frames lasts about 23.22 ms, so stamps in whole milliseconds miss the true
    // time by a changing amount and would open or close small gaps if taken literally.
    rounded.config.audio.framesPerBuffer = 1024;
    rounded.config.audio.stamps = TestStamps::roundedToMilliseconds;
    rounded.config.video.stamps = TestStamps::roundedToMilliseconds;
    // About 29.97 frames a second, or 33.37 ms a frame, which no whole millisecond hits either.
    rounded.config.video.framesPerSecondNumerator = 30000;
    rounded.config.video.framesPerSecondDenominator = 1001;
    cases.push_back(rounded);
    GraphCase jittered{"stamps-jittered", Config(true, true)};
    jittered.config.audio.framesPerBuffer = 1024;
    jittered.config.audio.stamps = TestStamps::jitteredByFiveMilliseconds;
    jittered.config.video.stamps = TestStamps::jitteredByFiveMilliseconds;
    cases.push_back(jittered);
    GraphCase gap{"audio-gap", Config(true, true)};
    // The gap comes halfway through the second of sound and lasts 0.3 s.
    gap.config.audio.gapAtFrame = 22050;
    gap.config.audio.gapLength = 3000000;
    cases.push_back(gap);
    GraphCase eightBit{"audio-8-bit", Config(false, true)};
    eightBit.config.audio.bitsPerSample = 8;
    cases.push_back(eightBit);
    GraphCase topDown{"top-down", Config(true, false)};
    topDown.config.video.topDown = true;
    cases.push_back(topDown);
    GraphCase info2{"videoinfo2", Config(true, false)};
    info2.config.video.videoInfo2 = true;
    cases.push_back(info2);
    // The capture layouts through the exact codecs: RGB24 as 'raw ', YCbCr as '2vuy'.
    struct Layout {
        const char* name;
        TestPixelFormat format;
        bool topDown;
        // Zero stands for rows of the picture's own width; other values make them longer than its
        // 96 pixels. At 96 pixels an RGB24 row is 288 bytes, already a multiple of four, while 101
        // pixels make 303, so that case also meets the padding of bitmap rows.
        LONG rowPixels;
        bool videoInfo2;
    } layouts[] = {
        {"rgb24-bottom-up", TestPixelFormat::rgb24, false, 0, false},
        {"rgb24-top-down", TestPixelFormat::rgb24, true, 0, true},
        {"rgb24-wide-rows", TestPixelFormat::rgb24, false, 101, false},
        {"yuy2", TestPixelFormat::yuy2, false, 0, false},
        {"yuy2-negative-height", TestPixelFormat::yuy2, true, 0, true},
        {"uyvy", TestPixelFormat::uyvy, false, 0, true},
        {"nv12", TestPixelFormat::nv12, false, 0, false},
        {"nv12-wide-rows", TestPixelFormat::nv12, false, 128, true},
        {"i420", TestPixelFormat::i420, false, 0, false},
        {"i420-wide-rows", TestPixelFormat::i420, false, 112, false},
        {"iyuv", TestPixelFormat::iyuv, false, 0, true},
        {"yv12", TestPixelFormat::yv12, false, 0, false},
    };
    for (const Layout& layout : layouts) {
        GraphCase c{layout.name, Config(true, false)};
        c.config.video.pixelFormat = layout.format;
        c.config.video.topDown = layout.topDown;
        c.config.video.rowPixels = layout.rowPixels;
        c.config.video.videoInfo2 = layout.videoInfo2;
        cases.push_back(c);
    }
    GraphCase oddHeight{"uyvy-odd-height", Config(true, false)};
    oddHeight.config.video.pixelFormat = TestPixelFormat::uyvy;
    // 63 rows are fine for UYVY, whose chroma is halved across but not down; the 4:2:0 layouts
    // would be refused at this height.
    oddHeight.config.video.height = 63;
    cases.push_back(oddHeight);
    // Wide and float samples: 'sowt' of their size, floats as 32-bit integers.
    struct Samples {
        const char* name;
        WORD bits;
        bool floats;
        bool extensible;
        // At 3.0 the samples go beyond full scale, which brings in the clipping in ExpectedAudio.
        double gain;
    } samples[] = {
        {"audio-24-bit", 24, false, false, 1.0},
        {"audio-32-bit-extensible", 32, false, true, 1.0},
        {"audio-float", 32, true, false, 1.0},
        {"audio-float-extensible", 32, true, true, 1.0},
        {"audio-float-clipped", 32, true, false, 3.0},
    };
    for (const Samples& sample : samples) {
        GraphCase c{sample.name, Config(false, true)};
        c.config.audio.bitsPerSample = sample.bits;
        c.config.audio.floatingPoint = sample.floats;
        c.config.audio.extensible = sample.extensible;
        c.config.audio.floatGain = sample.gain;
        cases.push_back(c);
    }
    GraphCase lengths{"different-lengths", Config(true, true)};
    // The video ends after 0.4 s and the sound after 2 s, so the filter must wait for the later
    // end and still report one completion.
    lengths.config.video.frameCount = 10;
    lengths.config.audio.sampleCount = 88200;
    cases.push_back(lengths);
    return cases;
}

// RGB pictures are stored exactly and compared byte for byte; the others are compared by PSNR.
bool IsRgb(TestPixelFormat format)
{
    return format == TestPixelFormat::rgb32 || format == TestPixelFormat::rgb24;
}

// NAME.psnr for check-media: the file against NAME.reference, at least minimum dB, and
// with a comparison file, no more than 0.2 dB below that file against the same reference.
void WritePsnr(const std::string& base, const TestVideoConfig& config, double minimum, const char* comparison)
{
    // Writes lines such as "reference yuv420p 96x64" and "min 45.000000"; std::to_string gives a
    // double six decimals. The size is needed because the reference file is bare planes with no
    // header.
    std::string psnr = std::string("reference ") + ReferencePixels(config.pixelFormat) + " " +
                       std::to_string(config.width) + "x" + std::to_string(config.height) + "\n";
    psnr += "min " + std::to_string(minimum) + "\n";
    if (comparison != nullptr)
        psnr += std::string("within ") + comparison + " 0.2\n";
    WriteFile(base + ".psnr", std::vector<unsigned char>(psnr.begin(), psnr.end()));
}

// Writes down what the file should hold and compares nothing itself. The names given to the files
// tell the checker which comparison to make, so a suffix changed here must be changed there too.
void WriteExpectations(const std::string& base, const TestSourceConfig& config)
{
    std::string probe;
    // The stream's number in the file. Video takes the first when there is one, so the sound is
    // stream 1 beside video and stream 0 alone.
    int index = 0;
    if (config.video.enabled) {
        if (IsRgb(config.video.pixelFormat)) {
            WriteFile(base + ".video.rgb24", ExpectedVideo(config.video));
        } else {
            // Stored as 4:2:2 and turned back into the source's planes by ffmpeg.
            WriteFile(base + ".reference", ReferenceVideo(config.video));
            WritePsnr(base, config.video, 45.0, nullptr);
        }
        probe += "streams.stream." + std::to_string(index) + ".codec_type=\"video\"\n";
        probe += "streams.stream." + std::to_string(index) + ".width=" + std::to_string(config.video.width) + "\n";
        // The probe lines are text to be matched as ffprobe prints them: the frame count and the
        // sample rate in quotes, the width as a bare number.
        probe += "streams.stream." + std::to_string(index) + ".nb_frames=\"" +
                 std::to_string(config.video.frameCount) + "\"\n";
        ++index;
    }
    if (config.audio.enabled) {
        // Floats whose fine bits round the 16-bit value up decode one step higher.
        WriteFile(base + (config.audio.floatingPoint ? ".audio-like.s16" : ".audio.s16"), ExpectedAudio(config.audio));
        probe += "streams.stream." + std::to_string(index) + ".codec_type=\"audio\"\n";
        probe += "streams.stream." + std::to_string(index) + ".sample_rate=\"" +
                 std::to_string(config.audio.samplesPerSecond) + "\"\n";
        ++index;
    }
    // By now the index equals the number of streams, so a stray extra track is caught as well.
    probe += "format.nb_streams=" + std::to_string(index) + "\n";
    WriteFile(base + ".probe", std::vector<unsigned char>(probe.begin(), probe.end()));
}

}  // namespace

class GraphCaseTest : public ::testing::TestWithParam<GraphCase> {};

// Here only the run itself is judged: it starts, completes once even with two pins, and stops. The
// expectations are written even when one of those checks failed, because EXPECT does not leave the
// test, and the contents are compared later.
TEST_P(GraphCaseTest, RendersTheTestSourceIntoA3gpFile)
{
    const GraphCase& c = GetParam();
    const std::string base = MediaDirectory() + "\\" + c.name;
    Graph graph(c.config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SelectRawCodecs(), S_OK);
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(c.config.video.enabled, c.config.audio.enabled), S_OK);
    GraphResult result = graph.RunToCompletion();
    EXPECT_TRUE(SUCCEEDED(result.run));
    EXPECT_EQ(result.completions, 1) << "EC_COMPLETE exactly once";
    EXPECT_EQ(result.stop, S_OK);
    WriteExpectations(base, c.config);
}

INSTANTIATE_TEST_SUITE_P(TestSource, GraphCaseTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GraphCase>& info) {
                             // The framework allows only letters, digits and underscores in a test
                             // name, so the dashes of the file names are replaced.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// A video codec from each layout at one data rate (6000 bytes a second), beside the RGB32
// route of the same pictures (the case named PREFIX-rgb32): YCbCr goes to the coder
// without RGB between, and no layout codes more than 0.2 dB worse than RGB32 does
// against the same reference.
void ExportLayout(const GraphCase& c, const char (&codec)[5], const std::string& codecName, const char* rgbRoute)
{
    const std::string base = MediaDirectory() + "\\" + c.name;
    Graph graph(c.config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SetExporterSettings(SourceShapedBlock(codec, 6000)), S_OK);
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, false), S_OK);
    GraphResult result = graph.RunToCompletion();
    EXPECT_EQ(result.completions, 1);
    // ffprobe has its own name for a codec, which need not be the code in the settings: avc1 is
    // reported as h264. That is why both are passed in.
    const std::string probe = "streams.stream.0.codec_name=\"" + codecName + "\"\nstreams.stream.0.width=" +
                              std::to_string(c.config.video.width) + "\n";
    WriteFile(base + ".probe", std::vector<unsigned char>(probe.begin(), probe.end()));
    // The RGB32 case is the yardstick, so it gets no PSNR file of its own. The others name it in
    // theirs, and its output must be in media-out by the time the checker runs.
    if (c.config.video.pixelFormat != TestPixelFormat::rgb32) {
        WriteFile(base + ".reference", ReferenceVideo(c.config.video));
        WritePsnr(base, c.config.video, 25.0, rgbRoute);
    }
}

class GraphH263LayoutTest : public ::testing::TestWithParam<GraphCase> {};

TEST_P(GraphH263LayoutTest, CodesAsWellAsTheRgb32Route)
{
    ExportLayout(GetParam(), "h263", "h263", "h263-rgb32");
}

// H.264 the same way: 4:2:0 planes of the output size reach the library as they are,
// the other layouts through the frame converter.
class GraphH264LayoutTest : public ::testing::TestWithParam<GraphCase> {};

TEST_P(GraphH264LayoutTest, CodesAsWellAsTheRgb32Route)
{
    ExportLayout(GetParam(), "avc1", "h264", "h264-rgb32");
}

// Each layout, its case named PREFIX-LAYOUT, at width x height.
std::vector<GraphCase> Layouts(const char* prefix, int width, int height)
{
    const struct {
        const char* name;
        TestPixelFormat format;
    } layouts[] = {
        {"rgb32", TestPixelFormat::rgb32}, {"rgb24", TestPixelFormat::rgb24}, {"yuy2", TestPixelFormat::yuy2},
        {"uyvy", TestPixelFormat::uyvy},   {"nv12", TestPixelFormat::nv12},   {"i420", TestPixelFormat::i420},
        {"yv12", TestPixelFormat::yv12},
    };
    // The names outlive the cases; a deque keeps them where they are as it grows.
    static std::deque<std::string> names;
    std::vector<GraphCase> cases;
    for (const auto& layout : layouts) {
        names.push_back(std::string(prefix) + "-" + layout.name);
        GraphCase c{names.back().c_str(), Config(true, false)};
        c.config.video.width = width;
        c.config.video.height = height;
        c.config.video.frameCount = 50;
        c.config.video.pixelFormat = layout.format;
        c.config.video.grain = 12;
        cases.push_back(c);
    }
    return cases;
}

std::string LayoutCaseName(const ::testing::TestParamInfo<GraphCase>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

// H.263 at a size of square pixels (QCIF's are 12:11, and the picture would be fitted to
// them), so that its pictures compare with the source's.
constexpr int kSquarePixelWidth = 160;
constexpr int kSquarePixelHeight = 120;
INSTANTIATE_TEST_SUITE_P(Layouts, GraphH263LayoutTest,
                         ::testing::ValuesIn(Layouts("h263", kSquarePixelWidth, kSquarePixelHeight)), LayoutCaseName);
INSTANTIATE_TEST_SUITE_P(Layouts, GraphH264LayoutTest, ::testing::ValuesIn(Layouts("h264", 176, 144)), LayoutCaseName);

// MPEG-4 Visual through the graph beside AAC, from RGB32 and from 4:2:0 planes, at the
// data rate of the H.263 layout cases: key frames every 30 frames, the simple profile,
// and pictures no more than 0.2 dB worse than H.263's from RGB32 against the same
// reference.
TEST(GraphCodecs, WriteMpeg4AndAac)
{
    for (TestPixelFormat format : {TestPixelFormat::rgb32, TestPixelFormat::i420}) {
        TestSourceConfig config = Config(true, true);
        config.video.width = kSquarePixelWidth;
        config.video.height = kSquarePixelHeight;
        config.video.frameCount = 50;
        config.video.pixelFormat = format;
        config.video.grain = 12;  // the pictures of the H.263 layout cases
        const std::string name = format == TestPixelFormat::rgb32 ? "mpeg4-rgb32" : "mpeg4-i420";
        SCOPED_TRACE(name);
        Graph graph(config);
        ASSERT_TRUE(graph.Ready());
        ASSERT_EQ(graph.SetExporterSettings(SourceShapedBlock("mp4v", 6000)), S_OK);
        const std::string base = MediaDirectory() + "\\" + name;
        ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
        ASSERT_EQ(graph.AddAndConnect(true, true), S_OK);
        GraphResult result = graph.RunToCompletion();
        EXPECT_EQ(result.completions, 1);
        const std::string probe = "streams.stream.0.codec_name=\"mpeg4\"\n"
                                  "streams.stream.0.codec_tag_string=\"mp4v\"\n"
                                  "streams.stream.0.profile=\"Simple Profile\"\n"
                                  "streams.stream.0.width=160\n"
                                  "streams.stream.0.height=120\n"
                                  "streams.stream.0.nb_frames=\"50\"\n"
                                  "streams.stream.1.codec_name=\"aac\"\n"
                                  "format.tags.major_brand=\"3gp6\"\n";
        WriteFile(base + ".probe", std::vector<unsigned char>(probe.begin(), probe.end()));
        const std::string keys = "0 30\n";
        WriteFile(base + ".keys", std::vector<unsigned char>(keys.begin(), keys.end()));
        WriteFile(base + ".reference", ReferenceVideo(config.video));
        WritePsnr(base, config.video, 25.0, "h263-rgb32");
    }
}

// With the exporter's own settings the file holds what handsets expect: H.263 at QCIF and
// at most 15 frames a second (the source's 25 become 15), and AAC at the source's rate
// and channels.
TEST(GraphDefaults, WriteH263AndAac)
{
    TestSourceConfig config = Config(true, true);
    // Neither QCIF nor its shape, so the 176 x 144 expected below shows that the pictures were
    // really scaled. No settings are given in this test; whatever it finds is the filter's
    // default.
    config.video.width = 98;
    config.video.height = 66;
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    const std::string base = MediaDirectory() + "\\defaults";
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, true), S_OK);
    GraphResult result = graph.RunToCompletion();
    EXPECT_EQ(result.completions, 1);
    const std::string probe = "streams.stream.0.codec_name=\"h263\"\n"
                              "streams.stream.0.width=176\n"
                              "streams.stream.0.height=144\n"
                              "streams.stream.0.nb_frames=\"15\"\n"
                              "streams.stream.1.codec_name=\"aac\"\n"
                              "streams.stream.1.profile=\"LC\"\n"
                              "streams.stream.1.sample_rate=\"44100\"\n"
                              "streams.stream.1.channels=2\n"
                              "format.tags.major_brand=\"3gp6\"\n";
    WriteFile(base + ".probe", std::vector<unsigned char>(probe.begin(), probe.end()));
}

// Frames larger than H.263's highest level holds (720x576) reach the file scaled down to
// fit, aspect kept, when the settings ask for the source's size.
TEST(GraphDefaults, FramesTooLargeForH263AreScaledDownToFit)
{
    TestSourceConfig config = Config(true, false);
    config.video.width = 2052;
    config.video.height = 1152;
    config.video.frameCount = 5;
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SetExporterSettings(SourceShapedH263Block()), S_OK);
    const std::string base = MediaDirectory() + "\\large-frames";
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, false), S_OK);
    GraphResult result = graph.RunToCompletion();
    EXPECT_EQ(result.completions, 1);
    const std::string probe = "streams.stream.0.codec_name=\"h263\"\n"
                              "streams.stream.0.width=720\n"
                              "streams.stream.0.height=404\n"
                              "streams.stream.0.nb_frames=\"5\"\n";
    WriteFile(base + ".probe", std::vector<unsigned char>(probe.begin(), probe.end()));
}

// Each codec through the filter, from the test source's RGB32 frames and 44.1 kHz
// stereo PCM: H.264 beside AAC, and AMR-NB and AMR-WB at a mode's rate beside H.263;
// ffprobe reads the shapes and rates afterwards, and ffmpeg must decode every file
// without a word.
TEST(GraphCodecs, EachCodecReachesTheFileThroughTheFilter)
{
    struct Case {
        const char* name;
        std::vector<BYTE> block;
        const char* probe;
    };
    const Case cases[] = {
        {"h264-aac", SourceShapedBlock("avc1"),
         "streams.stream.0.codec_name=\"h264\"\nstreams.stream.0.codec_tag_string=\"avc1\"\n"
         "streams.stream.0.profile=\"Constrained Baseline\"\nstreams.stream.0.width=96\n"
         "streams.stream.0.height=64\nstreams.stream.0.nb_frames=\"25\"\n"
         "streams.stream.1.codec_name=\"aac\"\nstreams.stream.1.sample_rate=\"44100\"\n"},
        {"h263-amr-nb", SourceShapedBlock("h263", 0, "samr", 4750),
         "streams.stream.0.codec_name=\"h263\"\nstreams.stream.1.codec_name=\"amr_nb\"\n"
         "streams.stream.1.codec_tag_string=\"samr\"\nstreams.stream.1.sample_rate=\"8000\"\n"
         "streams.stream.1.channels=1\nstreams.stream.1.nb_frames=\"51\"\nstreams.stream.1.bit_rate=\"5200\"\n"},
        {"h263-amr-wb", SourceShapedBlock("h263", 0, "sawb", 23850),
         "streams.stream.0.codec_name=\"h263\"\nstreams.stream.1.codec_name=\"amr_wb\"\n"
         "streams.stream.1.codec_tag_string=\"sawb\"\nstreams.stream.1.sample_rate=\"16000\"\n"
         "streams.stream.1.channels=1\nstreams.stream.1.nb_frames=\"51\"\nstreams.stream.1.bit_rate=\"24400\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSourceConfig config = Config(true, true);
        Graph graph(config);
        ASSERT_TRUE(graph.Ready());
        ASSERT_EQ(graph.SetExporterSettings(c.block), S_OK);
        const std::string base = MediaDirectory() + "\\codec-" + c.name;
        ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
        ASSERT_EQ(graph.AddAndConnect(true, true), S_OK);
        GraphResult result = graph.RunToCompletion();
        EXPECT_TRUE(SUCCEEDED(result.run));
        EXPECT_EQ(result.completions, 1);
        const std::string probe = std::string(c.probe) + "format.tags.major_brand=\"3gp6\"\n";
        WriteFile(base + ".probe", std::vector<unsigned char>(probe.begin(), probe.end()));
    }
}

namespace {

// Works for the filter and for a single pin, since it asks whatever object it gets. A result of -1
// means that the object has no such interface or that the call wrote nothing.
double StreamTimeOf(IUnknown* object)
{
    CComRef<IExportStreamTime> time;
    double seconds = -1.0;
    if (SUCCEEDED(object->QueryInterface(IID_IExportStreamTime, time.OutVoid())))
        time->GetStreamTime(&seconds);
    return seconds;
}

}  // namespace

TEST(GraphState, StopThenPauseStartsANewRunWithTheCurrentName)
{
    TestSourceConfig config = Config(true, true);
    config.video.frameCount = 10;
    // 0.4 s at 44100 Hz, the same length as the 10 frames.
    config.audio.sampleCount = 17640;
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SelectRawCodecs(), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, true), S_OK);
    const std::string first = MediaDirectory() + "\\rerun-first";
    const std::string second = MediaDirectory() + "\\rerun-second";
    ASSERT_EQ(graph.SetFileName(first + ".3gp"), S_OK);
    GraphResult one = graph.RunToCompletion();
    // The name is changed while the graph is stopped and before Pause, because leaving the stopped
    // state is what begins the new run and its file.
    ASSERT_EQ(graph.SetFileName(second + ".3gp"), S_OK);
    EXPECT_TRUE(SUCCEEDED(graph.Control(&IMediaControl::Pause)));
    EXPECT_TRUE(SUCCEEDED(graph.Control(&IMediaControl::Pause))) << "a second pause starts no second run";
    // Goes from paused to running. This has to continue the run that the first Pause began, with
    // one completion of its own.
    GraphResult two = graph.RunToCompletion();
    EXPECT_EQ(one.completions, 1);
    EXPECT_EQ(two.completions, 1);
    WriteExpectations(first, config);
    // Both files are held to the full expectations: the second run must start from the beginning
    // again, and must leave the first file alone.
    WriteExpectations(second, config);
}

TEST(GraphState, StopInMidStreamKeepsWhatWasQueued)
{
    TestSourceConfig config = Config(true, false);
    config.video.width = 320;
    config.video.height = 240;
    // Two minutes of pictures at 25 frames a second, far more than can pass in the half second
    // before Stop, so the source is surely still sending.
    config.video.frameCount = 3000;
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SelectRawCodecs(), S_OK);
    const std::string base = MediaDirectory() + "\\stopped";
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, false), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Control(&IMediaControl::Run)));
    Sleep(500);
    DWORD begin = GetTickCount();
    EXPECT_EQ(graph.Control(&IMediaControl::Stop), S_OK);
    EXPECT_LT(GetTickCount() - begin, 20000u) << "Stop returns although the source is held back";
    // Read after Stop, so it tells how much was taken in by then. It must lie above zero and below
    // the full 120 s for the test to mean anything.
    double done = StreamTimeOf(graph.Filter());
    EXPECT_GT(done, 0.0);
    EXPECT_LT(done, 3000 / 25.0);
    TestVideoConfig sent = config.video;
    // Back from seconds to whole frames. The half added before the cut rounds to the nearest, so a
    // product of 36.9999 still counts as 37 frames.
    sent.frameCount = static_cast<LONGLONG>(done * 25.0 + 0.5);
    // The number of frames depends on timing, so the expected pictures are made from what this run
    // reported, under a suffix of its own.
    WriteFile(base + ".video-prefix.rgb24", ExpectedVideo(sent));
}

TEST(GraphSeeking, PassesUpstreamThroughThePinConnectedAtTheFirstQuery)
{
    TestSourceConfig config = Config(true, true);
    config.video.frameCount = 50;      // 2 s
    config.audio.sampleCount = 44100;  // 1 s
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SetFileName(MediaDirectory() + "\\seeking-unused.3gp"), S_OK);
    // Only the sound is connected at first, so the seeking query below has just one upstream to
    // choose.
    ASSERT_EQ(graph.AddAndConnect(false, true), S_OK);
    CComRef<IMediaSeeking> seeking;
    ASSERT_EQ(graph.Filter()->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 10000000) << "the audio pin's upstream";
    ASSERT_EQ(graph.Connect(L"Video Out", L"Video In"), S_OK);
    // The streams have different lengths so that the answer tells them apart: 10000000 units of
    // 100 ns for the sound, where the video would give 20000000.
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 10000000) << "still the audio pin after video connected";
    CComRef<IMediaPosition> position;
    EXPECT_EQ(graph.Filter()->QueryInterface(IID_IMediaPosition, position.OutVoid()), S_OK);
    // This graph never runs, so nothing is expected of its file. It is removed in case setting up
    // created it, and a file that is not there is no failure.
    std::remove((MediaDirectory() + "\\seeking-unused.3gp").c_str());
}

TEST(GraphStreamTime, FollowsTheSamplesOfEachPin)
{
    TestSourceConfig config = Config(true, true);
    config.video.frameCount = 25;      // 1 s
    config.audio.sampleCount = 88200;  // 2 s
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SelectRawCodecs(), S_OK);
    const std::string base = MediaDirectory() + "\\stream-time";
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, true), S_OK);
    // Connected but not yet run, so nothing has been counted.
    EXPECT_EQ(StreamTimeOf(graph.Filter()), 0.0);
    GraphResult result = graph.RunToCompletion();
    EXPECT_EQ(result.completions, 1);
    // The time is still there after the graph has stopped. The streams differ in length, so 1.0
    // can only be the video's 25 frames and not the 2 s of sound.
    EXPECT_DOUBLE_EQ(StreamTimeOf(graph.Filter()), 1.0) << "the video pin's, video being connected";
    CComRef<IPin> audio;
    ASSERT_EQ(graph.Filter()->FindPin(L"Audio In", audio.Out()), S_OK);
    // Asked directly, the audio pin gives its own time even while the filter answers with the
    // video pin's.
    EXPECT_DOUBLE_EQ(StreamTimeOf(audio.Get()), 2.0);
    WriteExpectations(base, config);
}

// Peers none of us wrote: Wine's file source and its splitters, on files that ffmpeg
// made before the test ran (media-in/, with what each should turn into beside it).
struct SplitterCase {
    const char* name;
    // Name of a file in media-in, which lies beside the current directory like media-out. Several
    // cases share one input.
    const char* input;
    bool rawCodecs;        // the exact codecs, or the exporter's defaults
    bool video;            // the file has a video stream for our video pin
    const char* expected;  // media-in/EXPECTED.* are copied beside the output
};

void PrintTo(const SplitterCase& c, std::ostream* out)
{
    *out << c.name;
}

class GraphSplitterTest : public ::testing::TestWithParam<SplitterCase> {};

TEST_P(GraphSplitterTest, WinesSplitterRendersIntoTheFilter)
{
    const SplitterCase& c = GetParam();
    char input[MAX_PATH];
    GetFullPathNameA((std::string("..\\media-in\\") + c.input).c_str(), MAX_PATH, input, nullptr);
    Graph graph;
    // Ready would fail here, because this graph has no test source.
    ASSERT_TRUE(graph.Builder() != nullptr && graph.Filter() != nullptr);
    if (c.rawCodecs) {
        ASSERT_EQ(graph.SelectRawCodecs(), S_OK);
    }
    const std::string base = MediaDirectory() + "\\" + c.name;
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    // The filter must be in the graph before Render is called: rendering tries the filters already
    // present first, and that is how the splitter's streams find their way to our pins.
    ASSERT_EQ(graph.Builder()->AddFilter(graph.Filter(), L"Export"), S_OK);
    CComRef<IBaseFilter> source;
    ASSERT_EQ(graph.Builder()->AddSourceFilter(Wide(input).c_str(), L"Source", source.Out()), S_OK);
    CComRef<IEnumPins> pins;
    source->EnumPins(pins.Out());
    CComRef<IPin> output;
    // The file source's first output pin carries the whole file as bytes; rendering it brings in
    // the splitter.
    ASSERT_EQ(pins->Next(1, output.Out(), nullptr), S_OK);
    // Success codes include partial rendering, where a stream went nowhere, so the connections are
    // checked one by one below.
    ASSERT_TRUE(SUCCEEDED(graph.Builder()->Render(output.Get())));
    // Every input file in the list has sound; video is added where the case says so.
    std::vector<const wchar_t*> connected = {L"Audio In"};
    if (c.video)
        connected.push_back(L"Video In");
    for (const wchar_t* name : connected) {
        CComRef<IPin> pin, peer;
        graph.Filter()->FindPin(name, pin.Out());
        EXPECT_EQ(pin->ConnectedTo(peer.Out()), S_OK) << "the splitter's stream reached our pin";
    }
    GraphResult result = graph.RunToCompletion();
    EXPECT_EQ(result.completions, 1);
    for (const char* kind : {".video.rgb24", ".audio.s16", ".audio-like.s16", ".probe", ".reference", ".psnr"}) {
        const std::string expected = std::string("..\\media-in\\") + c.expected + kind;
        // A case has just the kinds of expectation that fit it, so those without a file are passed
        // over. The copy replaces one left by an earlier run.
        if (GetFileAttributesA(expected.c_str()) != INVALID_FILE_ATTRIBUTES)
            CopyFileA(expected.c_str(), (base + kind).c_str(), FALSE);
    }
}

// Matroska keeps times in milliseconds: the audio stays continuous sample for sample.
// 8-bit PCM is unsigned, coded or not; 5.1 mixes down for AAC and stays for PCM. The
// capture layouts arrive as the file holds them, with no converter between; float PCM
// is taken as it is.
INSTANTIATE_TEST_SUITE_P(Files, GraphSplitterTest,
                         ::testing::Values(SplitterCase{"avi-splitter", "input.avi", true, true, "input"},
                                           SplitterCase{"avi-coded", "input.avi", false, true, "input-coded"},
                                           SplitterCase{"mkv-splitter", "input.mkv", true, true, "input-mkv"},
                                           SplitterCase{"avi-u8", "input-u8.avi", true, true, "input-u8"},
                                           SplitterCase{"avi-u8-coded", "input-u8.avi", false, true, "input-u8-coded"},
                                           SplitterCase{"avi-51", "input-51.avi", true, false, "input-51"},
                                           SplitterCase{"avi-51-coded", "input-51.avi", false, false,
                                                        "input-51-coded"},
                                           SplitterCase{"avi-yuy2", "input-yuy2.avi", true, true, "input-yuy2"},
                                           SplitterCase{"avi-uyvy", "input-uyvy.avi", true, true, "input-uyvy"},
                                           SplitterCase{"avi-i420", "input-i420.avi", true, true, "input-i420"},
                                           SplitterCase{"avi-yv12", "input-yv12.avi", true, true, "input-yv12"},
                                           SplitterCase{"avi-rgb24", "input-rgb24.avi", true, true, "input-rgb24"},
                                           SplitterCase{"avi-f32", "input-f32.avi", true, false, "input-f32"},
                                           SplitterCase{"avi-f32-coded", "input-f32.avi", false, false,
                                                        "input-f32-coded"}),
                         [](const ::testing::TestParamInfo<SplitterCase>& info) {
                             // The same change of dashes as in the suites above, written again
                             // because the parameter is of another type.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });
