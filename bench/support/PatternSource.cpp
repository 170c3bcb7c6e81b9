#include "bench/support/PatternSource.h"

#include "tests/qtml/codecs/h263/TestPattern.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

void WritePattern(const VideoBenchJob& job, const std::string& path)
{
    CTestPattern pattern(job.width, job.height);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::vector<uint8_t> frame(job.FrameBytes());
    for (int i = 0; i < job.frames; ++i) {
        pattern.Render(i, frame.data(), job.width * 4);
        std::fwrite(frame.data(), 1, frame.size(), file);
    }
    std::fclose(file);
}

void WriteFfmpegSource(const VideoBenchJob& job, const std::string& path)
{
    RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i " + std::string(job.ffmpegSource) + "=size=" + job.Size() +
                   ":rate=25 -frames:v " + std::to_string(job.frames) + " -pix_fmt bgra -f rawvideo " + ShellQuoted(path),
               true);
}

}  // namespace

CPatternSource::~CPatternSource()
{
    if (!m_path.empty())
        std::remove(m_path.c_str());
}

const std::string& CPatternSource::Path(const VideoBenchJob& job)
{
    if (m_written != &job) {
        if (!m_path.empty())
            std::remove(m_path.c_str());
        m_path = ScratchPath(m_prefix + job.Size() + ".bgra");
        if (job.ffmpegSource != nullptr)
            WriteFfmpegSource(job, m_path);
        else
            WritePattern(job, m_path);
        m_written = &job;
    }
    return m_path;
}
