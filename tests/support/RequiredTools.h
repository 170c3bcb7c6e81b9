// The programs and GStreamer plugins tests run on what they write. A test program names
// the ones it runs; they are checked once, before any of its tests, and a missing one
// fails the run with the Debian package that brings it (scripts/bootstrap installs
// them all), rather than each test failing on output that is not there.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>

enum class ETool {
    kFfmpeg,           // ffmpeg and ffprobe
    kFaad,
    kMediainfo,
    kAtomicParsley,
    kMutagen,
    kExiftool,
    kEspeak,
    kGstreamer,        // gst-discoverer-1.0, gst-launch-1.0 and the demuxer of MP4 files
    kGstreamerLibav,   // the decoders gst-discoverer needs for H.264, MPEG-4 Visual and AMR
};

// One check for the whole program, of every tool its files name, at namespace scope:
//   const bool kTools = CRequiredTools::Add({ETool::kMediainfo});
class CRequiredTools : public testing::Environment {
public:
    static bool Add(std::initializer_list<ETool> tools);

    void SetUp() override;

private:
    std::set<ETool> m_tools;
};
