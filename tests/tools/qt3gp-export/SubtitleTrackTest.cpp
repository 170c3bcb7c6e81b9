// Subtitles added to movies ffmpeg made, in each layout it writes: ffprobe and GStreamer
// see a timed text track, ffmpeg gives back the cues' text and times, the media and the
// tags are untouched, a movie box in front stays in front, and a tag write afterwards
// still works.
#include <gtest/gtest.h>

#include <string>

#include "tagging/Mp4TagWriter.h"
#include "tagging/TagCatalogue.h"
#include "tests/support/FfmpegMovie.h"
#include "tests/support/FileBoxes.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"
#include "tools/qt3gp-export/SrtReader.h"
#include "tools/qt3gp-export/SubtitleTrackAdder.h"
#include "utils/NameValueList.h"

namespace {

const bool kTools = CRequiredTools::Add({ETool::kFfmpeg, ETool::kGstreamer});

// The cues ffmpeg's SubRip writer gives back, in its own layout.
const char kCues[] =
    "1\n00:00:00,250 --> 00:00:00,600\n\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80\n\n"
    "2\n00:00:00,600 --> 00:00:01,300\ntwo\nlines\n\n"
    "3\n00:00:02,000 --> 00:00:02,001\npast the media\n\n";

std::string SubRipOf(const std::string& path)
{
    const CCommandResult srt = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuoted(path) + " -map 0:s -f srt -");
    EXPECT_EQ(srt.exitCode, 0);
    // Its writer ends the lines inside a cue with CR LF.
    std::string text;
    for (char c : srt.output)
        if (c != '\r')
            text += c;
    return text;
}

std::string MediaHashes(const std::string& path)
{
    return RunCommand("ffmpeg -nostdin -v error -i " + ShellQuoted(path) +
                      " -map 0:v -map 0:a -c copy -f streamhash -")
        .output;
}

// Enough cues that the track outgrows the room after a movie box in front.
std::string ManyCues(int count)
{
    std::string file;
    for (int i = 0; i < count; ++i) {
        char cue[96];
        std::snprintf(cue, sizeof cue, "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\ncue %d\n\n", i + 1, i / 1000,
                      i % 1000, i / 1000, i % 1000 + 1, i);
        file += cue;
    }
    return file;
}

struct Row {
    const char* name;
    MovieLayout layout;
    std::string cues;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

const Row kRows[] = {
    {"MoovLast", MovieLayout::kMoovLast, kCues},
    {"MoovFirst", MovieLayout::kMoovFirst, kCues},
    {"ThirdGeneration", MovieLayout::kThirdGeneration, kCues},
    {"MoovFirstPastItsRoom", MovieLayout::kMoovFirst, ManyCues(900)},
};

class SubtitleTrackTest : public ::testing::TestWithParam<Row> {};

TEST_P(SubtitleTrackTest, ReadersSeeTheCues)
{
    const Row& row = GetParam();
    CScratchFolder folder;
    const std::string movie = MakeFfmpegMovie(folder, row.layout);
    const std::string out = folder.File("subtitled.mp4");
    CSrtReader reader;
    ASSERT_TRUE(reader.Read(reinterpret_cast<const uint8_t*>(row.cues.data()), row.cues.size()))
        << reader.Refusal();
    CSubtitleTrackAdder adder;
    ASSERT_TRUE(adder.Add(movie.c_str(), out.c_str(), CTimedTextTrack(reader.Cues()), 64, 48)) << adder.Failure();

    EXPECT_EQ(ProbeValue(out, "streams.stream.2.codec_name"), "mov_text");
    EXPECT_EQ(ProbeValue(out, "streams.stream.2.codec_type"), "subtitle");
    for (const char* tag : {"format.tags.title", "format.tags.artist", "format.tags.minor_version"})
        EXPECT_EQ(ProbeValue(out, tag), ProbeValue(movie, tag)) << tag;
    // Timed text came with 3GPP's release 6: a 3GP of release 4 becomes one of 6.
    if (row.layout == MovieLayout::kThirdGeneration) {
        EXPECT_EQ(ProbeValue(out, "format.tags.major_brand"), "3gp6");
        EXPECT_EQ(ProbeValue(out, "format.tags.compatible_brands"), "3gp6isomiso2");
    } else {
        EXPECT_EQ(ProbeValue(out, "format.tags.compatible_brands"), ProbeValue(movie, "format.tags.compatible_brands"));
    }
    EXPECT_EQ(SubRipOf(out), row.cues);
    EXPECT_EQ(MediaHashes(out), MediaHashes(movie));
    EXPECT_EQ(DecodeComplaints(out), "");
    const std::vector<CFileBox> boxes = TopLevelBoxes(ReadWholeFile(out));
    ASSERT_GE(boxes.size(), 3u);
    bool moovBeforeMedia = false;
    for (const CFileBox& box : boxes) {
        if (box.type == "moov" || box.type == "mdat") {
            moovBeforeMedia = box.type == "moov";
            break;
        }
    }
    EXPECT_EQ(moovBeforeMedia, row.layout == MovieLayout::kMoovFirst);
    const CCommandResult discovered = RunCommand("gst-discoverer-1.0 " + ShellQuoted(out), true);
    EXPECT_NE(discovered.output.find("subtitles #3: Timed Text"), std::string::npos) << discovered.output;

    CNameValueList tags;
    tags.Set("TT2", "New title");
    CTagCatalogue* catalogue = CTagCatalogue::Create();
    ASSERT_NE(catalogue, nullptr);
    CMp4TagWriter writer;
    EXPECT_EQ(writer.WriteTags(tags, out.c_str(), catalogue), Mp4TagResult::kWritten);
    catalogue->ReleaseOwner();
    EXPECT_EQ(ProbeValue(out, "format.tags.title"), "New title");
    EXPECT_EQ(SubRipOf(out), row.cues);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SubtitleTrackTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
