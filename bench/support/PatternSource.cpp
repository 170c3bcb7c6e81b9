/*
 * Renders a job's test pattern into a scratch BGRA file on first request and hands out the same
 * path until another job asks, when the old file is deleted and replaced.
 */
#include "bench/support/PatternSource.h"

#include "tests/qtml/codecs/h263/TestPattern.h"
#include "tests/support/ScratchFiles.h"

CPatternSource::~CPatternSource()
{
    if (!m_path.empty())
        std::remove(m_path.c_str());
}

const std::string& CPatternSource::Path(const VideoBenchJob& job)
{
    // Jobs are told apart by address, not by contents, so a job has to stay in place and unchanged
    // while its file is in use.
    if (m_written != &job) {
        if (!m_path.empty())
            std::remove(m_path.c_str());
        m_path = ScratchPath(m_prefix + job.Size() + ".bgra");
        CTestPattern pattern(job.width, job.height);
        FILE* file = std::fopen(m_path.c_str(), "wb");
        std::vector<uint8_t> frame(job.FrameBytes());
        for (int i = 0; i < job.frames; ++i) {
            pattern.Render(i, frame.data(), job.width * 4);
            std::fwrite(frame.data(), 1, frame.size(), file);
        }
        std::fclose(file);
        m_written = &job;
    }
    return m_path;
}
