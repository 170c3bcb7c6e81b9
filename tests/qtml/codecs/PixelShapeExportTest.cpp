// One pixel-aspect rule for every codec: the coded pixels are those the stream's own
// header implies (12:11 at H.263's five standard sizes, square elsewhere), the picture is
// fitted to keep the source's shape on them, and a 'pasp' box says where they are not
// square. ffprobe, which reads the stream's header, and GStreamer, which reads the
// file's boxes, then show the same shape.
#include <gtest/gtest.h>

#include <string>

#include "tests/qtml/codecs/CodecExportTesting.h"
#include "tests/support/ClientExportSession.h"
#include "tests/support/FileBoxes.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TestSources.h"

namespace {

// GStreamer's pixel-aspect-ratio of the first video stream, as "12/11".
std::string DiscoveredPixelAspect(const std::string& path)
{
    const std::string report = RunCommand("gst-discoverer-1.0 -v " + ShellQuoted(path), true).output;
    const std::string key = "pixel-aspect-ratio=(fraction)";
    const size_t at = report.find(key);
    if (at == std::string::npos)
        return "none";
    const size_t end = report.find_first_of(",;\n ", at + key.size());
    return report.substr(at + key.size(), end - at - key.size());
}

}  // namespace

TEST(CodecPixelAspect, FfprobeAndGStreamerShowTheSourcesShapeAtEverySizeAndCodec)
{
    struct Case {
        OSType codec;
        int16_t sourceWidth, sourceHeight, width, height;
        const char* sar;  // ffprobe's; H.264's stream leaves it unsaid: square
        const char* dar;
        const char* gstreamer;
        bool pasp;
    } cases[] = {
        {FourCC("h263"), 320, 240, 176, 144, "12:11", "4:3", "12/11", true},
        {FourCC("h263"), 352, 288, 352, 288, "12:11", "4:3", "12/11", true},
        {FourCC("h263"), 320, 240, 320, 240, "1:1", "4:3", "1/1", false},
        {FourCC("avc1"), 320, 240, 176, 144, "N/A", "N/A", "1/1", false},
        {FourCC("mp4v"), 320, 240, 176, 144, "1:1", "11:9", "1/1", false},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " as " +
                                  std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                                  std::to_string(c.codec);
        SCOPED_TRACE(label);
        COutputFile file("aspect-" + std::to_string(c.width) + "-" + std::to_string(c.codec) + ".3gp");
        CClientExportSession session;
        CTestSettings settings = SourceShaped();
        settings.codec = c.codec;
        settings.frameWidth = c.width;
        settings.frameHeight = c.height;
        ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
        CTestVideoSource video(c.sourceWidth, c.sourceHeight, 90000, Frames(10, 6000), 1);
        Paint(video);
        ASSERT_EQ(session.Add(video), noErr);
        ASSERT_EQ(session.ExportTo(file.path), noErr);

        std::vector<CFields> streams = ProbeStreams(file.path);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0]["width"], std::to_string(c.width));
        EXPECT_EQ(streams[0]["sample_aspect_ratio"], c.sar);
        EXPECT_EQ(streams[0]["display_aspect_ratio"], c.dar);
        EXPECT_EQ(DiscoveredPixelAspect(file.path), c.gstreamer);
        EXPECT_EQ(BoxesOfType(ReadWholeFile(file.path), "pasp").size(), 0u) << "'pasp' is inside the sample entry";
        EXPECT_EQ(ReadWholeText(file.path).find("pasp") != std::string::npos, c.pasp);
        EXPECT_EQ(DecodeComplaints(file.path), "");
    }
}
