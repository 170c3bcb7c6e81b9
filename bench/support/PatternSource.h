// The BGRA file of a job's source that ours and ffmpeg read, written once per job: our
// test pattern, or ffmpeg's source rendered by ffmpeg. Only one is kept at a time, and
// none after this goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/VideoBenchJob.h"

class CPatternSource {
public:
    // Files are named `prefix` and the job's size.
    explicit CPatternSource(std::string prefix) : m_prefix(std::move(prefix)) {}
    ~CPatternSource();
    CPatternSource(const CPatternSource&) = delete;
    CPatternSource& operator=(const CPatternSource&) = delete;

    const std::string& Path(const VideoBenchJob& job);

private:
    std::string m_prefix;
    std::string m_path;
    const VideoBenchJob* m_written = nullptr;
};

// The job's frames from its source file, one by one into a buffer, each handed to
// `code` (which takes the BGRA frame, rows width * 4 bytes apart).
template <typename Code>
void ForEachSourceFrame(const std::string& source, const VideoBenchJob& job, Code code)
{
    std::vector<uint8_t> frame(job.FrameBytes());
    FILE* file = std::fopen(source.c_str(), "rb");
    for (int i = 0; i < job.frames && std::fread(frame.data(), 1, frame.size(), file) == frame.size(); ++i)
        code(frame.data());
    std::fclose(file);
}
