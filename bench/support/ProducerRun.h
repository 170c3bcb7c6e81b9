// An open export run fed as a capture graph feeds it: a video and an audio producer
// thread, each handing over a sample every 1/30 s of stream time as fast as the exporter
// takes them, then the end of both streams; the run is closed once it has finished.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/QuickTimeExportEngine.h"
#include "tests/engine/FinishCounter.h"

// `frameAt(n)` is video frame n; every audio sample is `pcm`.
template <typename FrameAt>
void FeedAndFinish(CQuickTimeExportEngine& engine, const CFinishCounter& observer, int samples, FrameAt frameAt,
                   const std::vector<uint8_t>& pcm)
{
    std::thread videoProducer([&] {
        for (int n = 0; n < samples; ++n) {
            const std::vector<uint8_t>& frame = frameAt(n);
            engine.DeliverVideo(frame.data(), static_cast<uint32_t>(frame.size()), n / 30.0, (n + 1) / 30.0);
        }
        engine.EndVideo();
    });
    std::thread audioProducer([&] {
        for (int n = 0; n < samples; ++n)
            engine.DeliverAudio(pcm.data(), static_cast<uint32_t>(pcm.size()), n / 30.0, (n + 1) / 30.0);
        engine.EndAudio();
    });
    videoProducer.join();
    audioProducer.join();
    while (!observer.finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine.CloseRun();
}
