// What the video encoder benches share around the runs themselves: ffmpeg timed on a
// job's source, the figures each run reports, and the order of the runs, ffmpeg's first
// so that ours compare with what it reached.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "bench/support/VideoBenchJob.h"
#include "tests/qtml/codecs/h263/StreamPsnr.h"
#include "tests/support/FileContents.h"

// The start of an ffmpeg command that reads a job's source (raw BGRA frames), one thread.
std::string FfmpegReadingSource(const VideoBenchJob& job, const std::string& source);

// Runs `command` and takes the time of its whole process; when it fails, the benchmark
// is skipped with its output.
bool RunTimed(benchmark::State& state, const std::string& command, double& seconds);

double SecondsSince(std::chrono::steady_clock::time_point start);

// What ffmpeg reached on a job.
struct FfmpegFigures {
    double rate;
    double seconds;
    PsnrReport psnr;
};

// The time of a run and its frames a second, bit rate and its error against the job's
// rate (in percent); with ffmpeg's figures, also the ratio of its time to ffmpeg's.
void CountRun(benchmark::State& state, const VideoBenchJob& job, size_t bytes, double seconds,
              const FfmpegFigures* ffmpeg);
// The rate error against another rate asked than the job's.
void CountRateError(benchmark::State& state, const VideoBenchJob& job, size_t bytes, double askedRate);
// A stream's PSNR, luminance and the mean of the planes; with ffmpeg's, ours less its.
void CountPsnr(benchmark::State& state, const PsnrReport& psnr, const FfmpegFigures* ffmpeg);

// ffmpeg's figures per job, once measured, and the runs that compare ours with them.
class CFfmpegComparison {
public:
    // Null until ffmpeg has run on the job.
    const FfmpegFigures* Find(const VideoBenchJob& job) const;

    // ffmpeg's run on a job: `command` writes `stream`, timed; `report` (state, job, stream,
    // bytes, seconds) counts the run and gives the stream's PsnrReport; the figures are kept.
    template <typename Job, typename Report>
    void Measure(benchmark::State& state, const Job& job, const std::string& command, const std::string& stream,
                 Report report)
    {
        for (auto _ : state) {
            double seconds = 0.0;
            if (!RunTimed(state, command, seconds))
                break;
            const size_t bytes = ReadWholeFile(stream).size();
            const PsnrReport psnr = report(state, job, stream, bytes, seconds);
            m_figures[&job] = {job.BitRate(bytes), seconds, psnr};
        }
    }

    // Per job: `ffmpeg` (state, job) as `ffmpegName`, then `ours` (state, job, data rate)
    // at the job's rate and at the rate ffmpeg reached.
    template <typename Job, size_t N, typename Ffmpeg, typename Ours>
    void Register(const Job (&jobs)[N], const std::string& ffmpegName, Ffmpeg ffmpeg, Ours ours) const
    {
        for (const Job& job : jobs) {
            const std::string size = job.Name();
            Once(benchmark::RegisterBenchmark((ffmpegName + "/" + size).c_str(),
                                              [ffmpeg, &job](benchmark::State& state) { ffmpeg(state, job); }));
            Once(benchmark::RegisterBenchmark(("BM_Ours/" + size).c_str(), [ours, &job](benchmark::State& state) {
                ours(state, job, job.dataRate);
            }));
            Once(benchmark::RegisterBenchmark(("BM_OursAtFfmpegsRate/" + size).c_str(),
                                              [this, ours, ffmpegName, &job](benchmark::State& state) {
                                                  const FfmpegFigures* ffmpeg = Find(job);
                                                  if (ffmpeg == nullptr) {
                                                      SkipWithoutFfmpeg(state, ffmpegName);
                                                      return;
                                                  }
                                                  ours(state, job, static_cast<uint32_t>(ffmpeg->rate + 0.5));
                                              }));
        }
    }

private:
    static void Once(benchmark::internal::Benchmark* run);
    static void SkipWithoutFfmpeg(benchmark::State& state, const std::string& ffmpegName);

    std::map<const VideoBenchJob*, FfmpegFigures> m_figures;
};
