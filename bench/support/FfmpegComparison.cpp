#include "bench/support/FfmpegComparison.h"

#include "tests/support/ShellCommand.h"

std::string FfmpegReadingSource(const VideoBenchJob& job, const std::string& source)
{
    return "ffmpeg -nostdin -v error -y -threads 1 -f rawvideo -pix_fmt bgra -video_size " + job.Size()
           + " -framerate 25 -i " + ShellQuoted(source);
}

bool RunTimed(benchmark::State& state, const std::string& command, double& seconds)
{
    const auto start = std::chrono::steady_clock::now();
    CCommandResult result = RunCommand(command, true);
    // Taken before the exit code is looked at, so `seconds` is set on failure too.
    seconds = SecondsSince(start);
    if (result.exitCode != 0) {
        state.SkipWithError(("ffmpeg failed: " + result.output).c_str());
        return false;
    }
    return true;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void CountRun(benchmark::State& state, const VideoBenchJob& job, size_t bytes, double seconds,
              const FfmpegFigures* ffmpeg)
{
    state.SetIterationTime(seconds);
    state.counters["fps"] = job.frames / seconds;
    state.counters["kbit/s"] = job.BitRate(bytes) / 1000.0;
    CountRateError(state, job, bytes, job.dataRate);
    if (ffmpeg != nullptr)
        state.counters["time/ffmpeg"] = seconds / ffmpeg->seconds;
}

void CountRateError(benchmark::State& state, const VideoBenchJob& job, size_t bytes, double askedRate)
{
    state.counters["rate-error%"] = (job.BitRate(bytes) / askedRate - 1.0) * 100.0;
}

void CountPsnr(benchmark::State& state, const PsnrReport& psnr, const FfmpegFigures* ffmpeg)
{
    state.counters["psnr_y"] = psnr.luma;
    state.counters["psnr_mean"] = psnr.meanOfPlanes;
    if (ffmpeg != nullptr) {
        state.counters["psnr_y-ffmpeg"] = psnr.luma - ffmpeg->psnr.luma;
        state.counters["psnr_mean-ffmpeg"] = psnr.meanOfPlanes - ffmpeg->psnr.meanOfPlanes;
    }
}

// Jobs are keyed by address, so an equal copy of a job is not found.
const FfmpegFigures* CFfmpegComparison::Find(const VideoBenchJob& job) const
{
    auto found = m_figures.find(&job);
    return found == m_figures.end() ? nullptr : &found->second;
}

void CFfmpegComparison::Once(benchmark::internal::Benchmark* run)
{
    run->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void CFfmpegComparison::SkipWithoutFfmpeg(benchmark::State& state, const std::string& ffmpegName)
{
    state.SkipWithError(("needs " + ffmpegName + " first").c_str());
    // After the skip the loop ends without running its body.
    for (auto _ : state) {
    }
}
