// Every run ends: with its file, or failed with its reason, within seconds of its input
// ending or of the stop, whatever the streams carry. Each step that could hang runs under
// a hard limit, so a hang is a failure and not a stuck test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/PixelFormat.h"
#include "engine/QuickTimeExportEngine.h"
#include "engine/QuickTimeStartup.h"
#include "tagging/TagCatalogue.h"
#include "tests/engine/FinishCounter.h"
#include "tests/engine/SettingsBlock.h"
#include "tests/support/HardLimit.h"

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 16;
constexpr int kRate = 44100;

class RunEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(CQuickTimeLibrary::Get(), nullptr);
        engine.Attach(&observer);
        engine.SetExporterSubtype(kMovieExport3gppSubType);
        std::vector<uint8_t> raw = RawCodecsBlock();
        engine.SetExporterSettings(raw.data(), static_cast<uint32_t>(raw.size()));
        VideoFormat video;
        video.width = kWidth;
        video.height = kHeight;
        video.frameRate = 25.0;
        video.pixelFormat = kPixelFormatRgb32;
        engine.SetVideoFormat(video);
        UseAudio(16);
        path = ::testing::TempDir() + "end-" + std::to_string(getpid()) + ".3gp";
    }
    void TearDown() override
    {
        WithinSeconds(10, "CloseRun", [&] { engine.CloseRun(); });
        std::remove(path.c_str());
        catalogue->ReleaseOwner();
    }

    void UseAudio(int16_t bits)
    {
        AudioFormat audio;
        audio.sampleRate = kRate;
        audio.channels = 2;
        audio.bitsPerSample = bits;
        engine.SetAudioFormat(audio);
    }
    void Open(bool video, bool audio)
    {
        engine.SetOutputPath(path.c_str());
        engine.SetVideoWanted(video);
        engine.SetAudioWanted(audio);
        ASSERT_TRUE(engine.OpenRun());
    }
    // Half a second of frames and audio from the given audio start on, then the end of
    // both inputs, as a source of that file would deliver them.
    void DeliverHalfASecond(double audioStart)
    {
        std::vector<uint8_t> frame(kWidth * kHeight * 4, 0x40);
        std::vector<uint8_t> pcm(kRate / 25 * 4, 0x11);
        for (int n = 0; n < 12; ++n) {
            engine.DeliverVideo(frame.data(), static_cast<uint32_t>(frame.size()), n * 0.04, (n + 1) * 0.04);
            const double at = audioStart + n * 0.04;
            engine.DeliverAudio(pcm.data(), static_cast<uint32_t>(pcm.size()), at, at + 0.04);
        }
        engine.EndVideo();
        engine.EndAudio();
    }
    // Polls for the end event for at most the given time.
    bool EndedWithin(int seconds)
    {
        for (int i = 0; i < seconds * 50 && observer.finished + observer.failed == 0; ++i)
            usleep(20000);
        return observer.finished + observer.failed > 0;
    }

    CQuickTimeStartup startup;
    CTagCatalogue* catalogue = CTagCatalogue::Create();
    CQuickTimeExportEngine engine;
    CFinishCounter observer;
    std::string path;
};

}  // namespace

// Samples the exporter cannot place (a depth it has no layout for, a start beyond the
// track's 32-bit time line) fail the run at once instead of being dropped one by one while
// the track never moves on, or being answered with hours of silence.
TEST_F(RunEnd, AudioTheExportCannotPlaceFailsTheRun)
{
    struct Case {
        const char* name;
        int16_t bits;
        double start;
    } cases[] = {
        {"13-bit PCM", 13, 0.0},
        {"a start of 0x7FFFFFFF frames", 16, 2147483647.0 / kRate},
        {"a start past the time line", 16, 1e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observer.finished = 0;
        observer.failed = 0;
        UseAudio(c.bits);
        Open(true, true);
        WithinSeconds(20, c.name, [&] { DeliverHalfASecond(c.start); });
        EXPECT_TRUE(EndedWithin(10)) << "no end event";
        EXPECT_EQ(observer.failed, 1);
        EXPECT_EQ(observer.finished, 0);
        EXPECT_EQ(engine.Failure().kind, ERunFailure::kTrackRefused);
        WithinSeconds(10, "CloseRun", [&] { engine.CloseRun(); });
    }
}

// A stop ends the run with what is queued: a gap of hours in the queued audio is no
// reason to go on answering silence after the stop.
TEST_F(RunEnd, AStopDuringAGapInTheAudioReturns)
{
    // The exporter's own codec: hours of silence cost it many seconds to encode.
    engine.SetExporterSettings(nullptr, 0);
    Open(false, true);
    std::vector<uint8_t> pcm(kRate / 25 * 4, 0x11);
    ASSERT_TRUE(engine.DeliverAudio(pcm.data(), static_cast<uint32_t>(pcm.size()), 0.0, 0.04));
    ASSERT_TRUE(engine.DeliverAudio(pcm.data(), static_cast<uint32_t>(pcm.size()), 3 * 3600.0, 3 * 3600.04));
    usleep(300000);
    const auto begin = std::chrono::steady_clock::now();
    WithinSeconds(20, "CloseRun after a gap", [&] { engine.CloseRun(); });
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_EQ(observer.finished, 0) << "a stopped run sends no finished event";
}

// A start that is refused further on (another filter of the graph fails to pause) leaves
// the run open with nothing ever delivered: the stop that follows releases the export
// thread however far it got.
TEST_F(RunEnd, AStopWithNothingDeliveredReturns)
{
    for (bool prebuffer : {false, true}) {
        engine.SetPrebuffer(prebuffer);
        Open(true, true);
        const auto begin = std::chrono::steady_clock::now();
        WithinSeconds(20, "CloseRun with nothing delivered", [&] { engine.CloseRun(); });
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3)) << "prebuffer " << prebuffer;
    }
}
