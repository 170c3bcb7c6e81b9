// Frames handed to the exporter in each layout its image descriptions name ('24BG',
// '2vuy', 'yuvs', 'y420' beside 'BGRA'), written uncompressed and read back by ffmpeg:
// RGB as 'raw ', YCbCr as '2vuy' holding every sample handed in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/ClientExportSession.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TestSources.h"

namespace {

constexpr int16_t kWidth = 48;
constexpr int16_t kHeight = 32;
constexpr int kFrames = 5;

// The file's frames decoded by ffmpeg into pixels, one after the other.
std::vector<uint8_t> Decoded(const std::string& path, const char* pixels)
{
    const std::string raw = ScratchPath("layout.raw");
    RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuoted(path) + " -f rawvideo -pix_fmt " + pixels + " " +
               ShellQuoted(raw) + " 2>/dev/null");
    std::vector<uint8_t> frames = ReadWholeFile(raw);
    std::remove(raw.c_str());
    return frames;
}

std::string CodecTag(const std::string& path)
{
    std::string tag =
        RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 " +
                   ShellQuoted(path))
            .output;
    while (!tag.empty() && (tag.back() == '\n' || tag.back() == '\r'))
        tag.pop_back();
    return tag;
}

}  // namespace

TEST(ExportFrameLayouts, EachLayoutIsStoredWithEverySampleHandedIn)
{
    const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
    struct Case {
        const char* name;
        CodecType type;
        int16_t depth;
        size_t frameBytes;
        const char* storedTag;
        const char* decodedAs;  // ffmpeg's pixel format the file is compared in
        // What one frame handed in decodes to in that format.
        std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> expected;
    } cases[] = {
        {"BGRA", k32BGRAPixelFormat, 32, pixels * 4, "raw ", "bgr24",
         [=](const std::vector<uint8_t>& in) {
             std::vector<uint8_t> out;
             for (size_t i = 0; i < pixels; ++i)
                 out.insert(out.end(), {in[4 * i], in[4 * i + 1], in[4 * i + 2]});
             return out;
         }},
        {"24BG", k24BGRPixelFormat, 24, pixels * 3, "raw ", "bgr24", [](const std::vector<uint8_t>& in) { return in; }},
        {"2vuy", k2vuyPixelFormat, 24, pixels * 2, "2vuy", "uyvy422",
         [](const std::vector<uint8_t>& in) { return in; }},
        {"yuvs", kYUVSPixelFormat, 24, pixels * 2, "2vuy", "yuyv422",
         [](const std::vector<uint8_t>& in) { return in; }},
        {"y420", kYUV420CodecType, 24, pixels * 3 / 2, "2vuy", "uyvy422",
         [=](const std::vector<uint8_t>& in) {
             // Each chrominance sample serves two pixels of two rows.
             const uint8_t* luma = in.data();
             const uint8_t* cb = luma + pixels;
             const uint8_t* cr = cb + pixels / 4;
             std::vector<uint8_t> out;
             for (int y = 0; y < kHeight; ++y) {
                 for (int x = 0; x < kWidth; x += 2) {
                     const size_t c = static_cast<size_t>(y / 2) * (kWidth / 2) + x / 2;
                     out.insert(out.end(), {cb[c], luma[y * kWidth + x], cr[c], luma[y * kWidth + x + 1]});
                 }
             }
             return out;
         }},
    };
    for (const Case& c : cases) {
        CClientExportSession session;
        ASSERT_EQ(session.SelectRawCodecs(), noErr) << c.name;
        CTestVideoSource video(kWidth, kHeight, 600, CTestVideoSource::Regular(kFrames, 600, 25), 41);
        video.HandInAs(c.type, c.depth, c.frameBytes);
        ASSERT_EQ(session.Add(video), noErr) << c.name;
        COutputFile file(std::string("layout-") + c.name + ".mov");
        ASSERT_EQ(session.ExportTo(file.path), noErr) << c.name;
        EXPECT_EQ(video.FramesHandedIn(), kFrames) << c.name;
        EXPECT_EQ(CodecTag(file.path), c.storedTag) << c.name;
        std::vector<uint8_t> expected;
        for (int frame = 0; frame < kFrames; ++frame) {
            const auto begin = video.HandedIn().begin() + static_cast<ptrdiff_t>(frame * c.frameBytes);
            const std::vector<uint8_t> decoded = c.expected(std::vector<uint8_t>(begin, begin + c.frameBytes));
            expected.insert(expected.end(), decoded.begin(), decoded.end());
        }
        EXPECT_TRUE(Decoded(file.path, c.decodedAs) == expected) << c.name << ": frames differ from those handed in";
    }
}

// A frame too short for its layout and size is left out, and the track goes on.
TEST(ExportFrameLayouts, AFrameTooShortForItsLayoutIsLeftOut)
{
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    CTestVideoSource video(kWidth, kHeight, 600, CTestVideoSource::Regular(kFrames, 600, 25), 7);
    video.HandInAs(kYUV420CodecType, 24, static_cast<size_t>(kWidth) * kHeight);
    ASSERT_EQ(session.Add(video), noErr);
    COutputFile file("layout-short.mov");
    ASSERT_EQ(session.ExportTo(file.path), noErr);
    EXPECT_EQ(video.FramesHandedIn(), kFrames);
    EXPECT_TRUE(Decoded(file.path, "uyvy422").empty()) << "no frame of a luminance plane alone";
}

// H.263 takes every layout, scaled to the defaults' QCIF with its shape kept: the file
// decodes to the same number of pictures whatever the frames came as.
TEST(ExportFrameLayouts, EveryLayoutCodesAsH263)
{
    const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
    const struct {
        const char* name;
        CodecType type;
        size_t frameBytes;
    } cases[] = {
        {"BGRA", k32BGRAPixelFormat, pixels * 4}, {"24BG", k24BGRPixelFormat, pixels * 3},
        {"2vuy", k2vuyPixelFormat, pixels * 2},   {"yuvs", kYUVSPixelFormat, pixels * 2},
        {"y420", kYUV420CodecType, pixels * 3 / 2},
    };
    size_t expected = 0;
    for (const auto& c : cases) {
        CClientExportSession session;
        ASSERT_EQ(session.SetSettings(SettingsContainer(ExporterDefaults())), noErr) << c.name;
        CTestVideoSource video(kWidth, kHeight, 600, CTestVideoSource::Regular(kFrames * 4, 600, 25), 3);
        video.HandInAs(c.type, 24, c.frameBytes);
        ASSERT_EQ(session.Add(video), noErr) << c.name;
        COutputFile file(std::string("layout-h263-") + c.name + ".3gp");
        ASSERT_EQ(session.ExportTo(file.path), noErr) << c.name;
        EXPECT_EQ(CodecTag(file.path), "s263") << c.name;
        const size_t decoded = Decoded(file.path, "yuv420p").size();
        EXPECT_GT(decoded, 0u) << c.name;
        EXPECT_EQ(decoded % (176 * 144 * 3 / 2), 0u) << c.name;
        if (expected == 0)
            expected = decoded;
        EXPECT_EQ(decoded, expected) << c.name;
    }
}
