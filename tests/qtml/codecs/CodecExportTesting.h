// What the codec export tests share: the moving test pattern as a source's frames, frames
// of one duration, the check of the size an export coded its video at, and its pictures'
// quality against the frames handed in.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/qtml/codecs/h263/TestPattern.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TestSources.h"

// Frames of the moving test pattern.
inline void Paint(CTestVideoSource& video)
{
    CTestPattern pattern(video.Width(), video.Height());
    const ptrdiff_t stride = 4 * video.Width();
    video.PaintWith([pattern, stride](int index, uint8_t* bgra) { pattern.Render(index, bgra, stride); });
}

inline std::vector<CFrameSpec> Frames(int count, TimeValue duration)
{
    std::vector<CFrameSpec> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back({i * duration, duration});
    return frames;
}

// The file of a two-frame source of `size` holds `streamCount` streams, the first its
// video in `codec` (ffprobe's name) at the coded size, which ffmpeg decodes without a word.
inline void ExpectTwoFramesCodedAt(const std::string& path, size_t streamCount, const std::string& codec,
                                   int codedWidth, int codedHeight, const std::string& size)
{
    std::vector<CFields> streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), streamCount) << size;
    EXPECT_EQ(streams[0]["codec_name"], codec) << size;
    EXPECT_EQ(streams[0]["width"], std::to_string(codedWidth)) << size;
    EXPECT_EQ(streams[0]["height"], std::to_string(codedHeight)) << size;
    EXPECT_EQ(streams[0]["nb_frames"], "2") << size;
    EXPECT_EQ(DecodeComplaints(path), "") << size;
}

// ffmpeg's psnr filter over all planes: the file's pictures against the frames handed in,
// both in 4:2:0, the frames first through sourceFilter when one is given (a scale to the
// coded size).
inline double PsnrAgainst(const std::string& path, const CTestVideoSource& video, int fps,
                          const std::string& sourceFilter = "")
{
    const std::string raw = path + ".bgra";
    WriteWholeFile(raw, video.HandedIn());
    const std::string report =
        RunCommand("ffmpeg -nostdin -hide_banner -nostats -i " + ShellQuoted(path) + " -f rawvideo -pix_fmt bgra -s " +
                       std::to_string(video.Width()) + "x" + std::to_string(video.Height()) + " -framerate " +
                       std::to_string(fps) + " -i " + ShellQuoted(raw) +
                       " -lavfi '[1:v]" + (sourceFilter.empty() ? "" : sourceFilter + ",") +
                       "format=yuv420p[source];[0:v][source]psnr' -f null -",
                   true)
            .output;
    std::remove(raw.c_str());
    const size_t at = report.find("average:");
    return at == std::string::npos ? -1.0 : std::atof(report.c_str() + at + 8);
}
