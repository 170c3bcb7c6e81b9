// Whole export runs through the engine into the client layer's exporter, checked with
// ffprobe and ffmpeg: what the file holds, frame for frame and sample for sample.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/PixelFormat.h"
#include "engine/QuickTimeExportEngine.h"
#include "tests/engine/FinishCounter.h"
#include "engine/QuickTimeStartup.h"
#include "tagging/TagCatalogue.h"
#include "tests/engine/SettingsBlock.h"
#include "tests/support/MediaProbe.h"
#include "utils/NameValueList.h"

namespace {

// The process id in the name keeps test processes that run side by side from writing to each
// other's file.
std::string OutputPath(const std::string& name)
{
    return ::testing::TempDir() + "run-" + name + "-" + std::to_string(getpid()) + ".3gp";
}

bool FileExists(const std::string& path)
{
    return std::ifstream(path).good();
}

// Leaves an old file in place, so that a test can tell from FileExists whether OpenRun deleted it.
void Touch(const std::string& path)
{
    std::ofstream(path) << "old";
}

constexpr int kWidth = 32;
constexpr int kHeight = 16;

// Frame n, pixel (x, y) of the picture as seen top row first, as BGRA.
void PixelOf(int n, int x, int y, uint8_t* bgra)
{
    // Blue steps by 8 over 32 columns (0 to 248) and green by 16 over 16 rows (0 to 240), so in
    // frame 0 neither wraps and a shifted or flipped picture shows. Later frames add an offset of
    // their own and wrap modulo 256.
    bgra[0] = static_cast<uint8_t>(x * 8 + n);
    bgra[1] = static_cast<uint8_t>(y * 16 + n * 3);
    bgra[2] = static_cast<uint8_t>((x ^ y) * 5 + n * 7);
    bgra[3] = 0xFF;
}

// Frame n laid out as a sample: top row first, or bottom row first.
std::vector<uint8_t> Frame(int n, bool topDown)
{
    std::vector<uint8_t> frame(kWidth * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        // Bottom-up storage puts picture row 0 in memory row 15 and picture row 15 in memory row
        // 0. PixelOf still gets the picture's row, so both layouts show the same image.
        int row = topDown ? y : kHeight - 1 - y;
        for (int x = 0; x < kWidth; ++x)
            PixelOf(n, x, y, &frame[(row * kWidth + x) * 4]);
    }
    return frame;
}

// Laid out as ffmpeg's rgb24 output: frame after frame, top row first, three bytes a pixel without
// alpha, so 32 x 16 x 3 = 1536 bytes a frame.
std::vector<uint8_t> ExpectedRgb24(int frames)
{
    std::vector<uint8_t> rgb;
    uint8_t bgra[4];
    for (int n = 0; n < frames; ++n)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                PixelOf(n, x, y, bgra);
                rgb.insert(rgb.end(), {bgra[2], bgra[1], bgra[0]});
            }
    return rgb;
}

int16_t SampleOf(size_t frame, int channel)
{
    // The arithmetic is unsigned, so for small remainders the subtraction wraps round, and the
    // cast to 16 bits brings back the negative value. Frame 0 gives -10000 on channel 0 and -9000
    // on channel 1, so the pattern starts well away from silence and swapped channels show.
    return static_cast<int16_t>((frame * 37 + channel * 1000) % 20000 - 10000);
}

std::vector<uint8_t> Pcm16(size_t firstFrame, size_t frames, int channels)
{
    std::vector<uint8_t> bytes;
    for (size_t f = firstFrame; f < firstFrame + frames; ++f)
        for (int c = 0; c < channels; ++c) {
            // Made unsigned before it is split, low byte first: -10000 is 0xD8F0 and goes out as
            // F0, D8.
            uint16_t v = static_cast<uint16_t>(SampleOf(f, c));
            bytes.push_back(static_cast<uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
    return bytes;
}

class ExportRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(CQuickTimeLibrary::Get(), nullptr);
        engine.Attach(&observer);
        engine.SetExporterSubtype(kMovieExport3gppSubType);
        // These runs compare pixels and samples: the exact codecs.
        std::vector<uint8_t> raw = RawCodecsBlock();
        engine.SetExporterSettings(raw.data(), static_cast<uint32_t>(raw.size()));
    }
    void TearDown() override
    {
        // Comes before the removal, so that a test which left early on a failed ASSERT has no run
        // open on the file. Tests that closed their run themselves close it a second time here.
        engine.CloseRun();
        std::remove(path.c_str());
        catalogue->ReleaseOwner();
    }

    void UseVideo(bool topDown, double frameRate = 25.0)
    {
        VideoFormat format;
        format.width = kWidth;
        format.height = kHeight;
        format.topDown = topDown;
        format.frameRate = frameRate;
        format.pixelFormat = kPixelFormatRgb32;
        engine.SetVideoFormat(format);
    }
    void UseAudio(int rate = 44100, int channels = 2)
    {
        AudioFormat format;
        format.sampleRate = rate;
        format.channels = static_cast<int16_t>(channels);
        format.bitsPerSample = 16;
        engine.SetAudioFormat(format);
    }
    void DeliverFrames(int frames, bool topDown)
    {
        for (int n = 0; n < frames; ++n) {
            std::vector<uint8_t> frame = Frame(n, topDown);
            // Frame n lasts from n x 0.04 to (n + 1) x 0.04 seconds, which is UseVideo's default
            // of 25 frames a second. A failed ASSERT leaves only this helper, not the test that
            // called it.
            ASSERT_TRUE(engine.DeliverVideo(frame.data(), static_cast<uint32_t>(frame.size()), n * 0.04, (n + 1) * 0.04));
        }
    }
    void DeliverAudio(double start, size_t frames, size_t chunk = 1024)
    {
        for (size_t done = 0; done < frames; done += chunk) {
            // The last chunk may be short: 44100 frames in chunks of 1024 make 43 full ones and
            // one of 68.
            size_t count = std::min(chunk, frames - done);
            std::vector<uint8_t> pcm = Pcm16(done, count, 2);
            // Worked out from the frame count rather than added up, so rounding does not build up
            // over the chunks. The rate here and the two channels above match UseAudio's defaults.
            double at = start + done / 44100.0;
            ASSERT_TRUE(engine.DeliverAudio(pcm.data(), static_cast<uint32_t>(pcm.size()), at, at + count / 44100.0));
        }
    }
    bool WaitForFinish()
    {
        // At most 600 waits of 20 ms, 12 seconds in all, cut short as soon as the observer has
        // counted a finish.
        for (int i = 0; i < 600 && observer.finished == 0; ++i)
            usleep(20000);
        return observer.finished > 0;
    }
    // The tests set their formats before this call. The path is kept in the fixture so that
    // TearDown can remove the file.
    void Open(const std::string& name, bool video, bool audio)
    {
        path = OutputPath(name);
        engine.SetOutputPath(path.c_str());
        engine.SetVideoWanted(video);
        engine.SetAudioWanted(audio);
        ASSERT_TRUE(engine.OpenRun());
    }

    // What the filter holds while it exists: QuickTime started, and the tag catalogue.
    CQuickTimeStartup startup;
    // Members are built in the order declared and destroyed in reverse, so QuickTime is started
    // before the engine exists and stays so until the engine is gone.
    CTagCatalogue* catalogue = CTagCatalogue::Create();
    CQuickTimeExportEngine engine;
    CFinishCounter observer;
    std::string path;
};

}  // namespace

TEST_F(ExportRun, FramesArriveTopRowFirstWhicheverWayTheyAreStored)
{
    for (bool topDown : {false, true}) {
        UseVideo(topDown);
        Open(topDown ? "top-down" : "bottom-up", true, false);
        DeliverFrames(10, topDown);
        engine.EndVideo();
        ASSERT_TRUE(WaitForFinish());
        engine.CloseRun();
        EXPECT_EQ(ProbeValue(path, "streams.stream.0.codec_type"), "video");
        EXPECT_EQ(ProbeValue(path, "streams.stream.0.nb_frames"), "10");
        EXPECT_EQ(ProbeValue(path, "streams.stream.1.codec_type"), "") << "no audio track";
        EXPECT_TRUE(DecodedVideo(path, "rgb24") == ExpectedRgb24(10)) << (topDown ? "top-down" : "bottom-up");
        EXPECT_EQ(DecodeComplaints(path), "");
        // The observer outlives the pass. Without this reset the next WaitForFinish would return
        // at once on the first run's count.
        observer.finished = 0;
    }
}

TEST_F(ExportRun, AudioStartingLateBeginsWithSilence)
{
    UseAudio();
    Open("late-audio", false, true);
    DeliverAudio(0.5, 44100);
    engine.EndAudio();
    ASSERT_TRUE(WaitForFinish());
    engine.CloseRun();
    EXPECT_EQ(ProbeValue(path, "streams.stream.0.codec_type"), "audio");
    EXPECT_EQ(ProbeValue(path, "streams.stream.0.sample_rate"), "44100");
    // Half a second at 44100 is 22050 frames of four bytes (two channels of 16 bits), all zero,
    // ahead of the delivered samples.
    std::vector<uint8_t> expected(22050 * 4, 0);
    std::vector<uint8_t> real = Pcm16(0, 44100, 2);
    expected.insert(expected.end(), real.begin(), real.end());
    std::vector<uint8_t> decoded = DecodedAudio(path, "s16le");
    // Sizes first: a gap of the wrong length is reported apart from wrong samples.
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_TRUE(decoded == expected);
}

TEST_F(ExportRun, BothStreamsEndTheRunOnceAndCloseWritesTheTags)
{
    UseVideo(true);
    UseAudio();
    Open("both", true, true);
    // One thread per stream, each ending its own. Both carry one second: 25 frames of 0.04 and
    // 44100 samples.
    std::thread video([&] { DeliverFrames(25, true); engine.EndVideo(); });
    std::thread audio([&] { DeliverAudio(0.0, 44100); engine.EndAudio(); });
    video.join();
    audio.join();
    ASSERT_TRUE(WaitForFinish());
    // The tags are set only after the finish event, so they can reach the file only through
    // CloseRun.
    CNameValueList tags;
    tags.Set("TT2", "A Title");
    tags.Set("TP1", "An Artist");
    engine.SetTags(tags);
    engine.CloseRun();
    // Counted after CloseRun, so a second event sent by closing would show as well.
    EXPECT_EQ(observer.finished, 1);
    EXPECT_EQ(ProbeValue(path, "format.tags.title"), "A Title");
    EXPECT_EQ(ProbeValue(path, "format.tags.artist"), "An Artist");
    EXPECT_EQ(ProbeValue(path, "streams.stream.0.nb_frames"), "25");
    EXPECT_EQ(ProbeValue(path, "streams.stream.1.codec_type"), "audio");
    EXPECT_TRUE(DecodedVideo(path, "rgb24") == ExpectedRgb24(25));
    EXPECT_TRUE(DecodedAudio(path, "s16le") == Pcm16(0, 44100, 2));
}

TEST_F(ExportRun, StoppingMidStreamKeepsWhatWasQueuedAndSendsNoEvent)
{
    UseVideo(true);
    Open("stopped", true, false);
    DeliverFrames(6, true);
    // EndVideo was not called, so the close itself has to get the six queued frames into the file.
    engine.CloseRun();
    EXPECT_EQ(observer.finished, 0);
    EXPECT_EQ(ProbeValue(path, "streams.stream.0.nb_frames"), "6");
    EXPECT_TRUE(DecodedVideo(path, "rgb24") == ExpectedRgb24(6));
}

// A stream that delivers as fast as it can while the host sets rates and closes the run:
// the close waits for the delivery under way, and every later one is refused.
TEST_F(ExportRun, DeliveriesRaceTheHostAndTheClose)
{
    UseVideo(true);
    Open("raced", true, false);
    std::atomic<int> delivered{0};
    std::thread video([&] {
        const std::vector<uint8_t> frame = Frame(0, true);
        for (int n = 0; engine.DeliverVideo(frame.data(), static_cast<uint32_t>(frame.size()), n * 0.04, (n + 1) * 0.04);
             ++n)
            ++delivered;
    });
    while (delivered < 20)
        usleep(1000);
    for (uint8_t percent = 10; percent <= 100; percent += 10) {
        engine.SetVideoQuality(percent);
        engine.SetVideoDataRate(percent * 10000);
    }
    engine.CloseRun();
    video.join();
    const std::vector<uint8_t> frame = Frame(0, true);
    EXPECT_FALSE(engine.DeliverVideo(frame.data(), static_cast<uint32_t>(frame.size()), 0.0, 0.04));
    EXPECT_GE(std::stoi(ProbeValue(path, "streams.stream.0.nb_frames")), 20);
}

TEST_F(ExportRun, RunsThatCannotOpen)
{
    path = OutputPath("refused");
    Touch(path);
    engine.SetOutputPath(path.c_str());
    engine.SetVideoWanted(false);
    engine.SetAudioWanted(false);
    EXPECT_FALSE(engine.OpenRun());
    std::ifstream kept(path);
    std::string held;
    kept >> held;
    EXPECT_EQ(held, "old") << "a run that cannot open leaves the old file as it was";
    EXPECT_FALSE(FileExists(path + ".qt3gp-old"));

    Touch(path);
    engine.SetVideoWanted(true);
    engine.SetOutputPath("");
    EXPECT_FALSE(engine.OpenRun());
    EXPECT_TRUE(FileExists(path)) << "an empty path touches no file";

    EXPECT_EQ(engine.SetOutputPath(std::string(260, 'y').c_str()), 0u) << "too long to keep";
    std::string tooLongForASpec = ::testing::TempDir() + std::string(256 - ::testing::TempDir().size(), 'z');
    ASSERT_EQ(tooLongForASpec.size(), 256u);
    engine.SetOutputPath(tooLongForASpec.c_str());
    EXPECT_FALSE(engine.OpenRun());
}

// Frames the source describes otherwise than they are (the format changed under a track
// already begun): the exporter leaves them out, the run ends as it should, and the
// engine has the count and says so once.
TEST_F(ExportRun, FramesTheExporterLeavesOutAreCountedAndTheRunSucceeds)
{
    UseVideo(true);
    Open("left-out", true, false);
    EXPECT_EQ(engine.LeftOutSamples().videoFrames, 0u);
    // The exporter opens the file once the track is described.
    for (int i = 0; i < 500 && !FileExists(path); ++i)
        usleep(10000);
    ASSERT_TRUE(FileExists(path));
    DeliverFrames(3, true);
    VideoFormat smaller;
    smaller.width = kWidth / 2;
    smaller.height = kHeight;
    smaller.frameRate = 25.0;
    smaller.pixelFormat = kPixelFormatRgb32;
    engine.SetVideoFormat(smaller);
    std::vector<uint8_t> frame(kWidth / 2 * kHeight * 4, 0x40);
    for (int n = 3; n < 5; ++n)
        ASSERT_TRUE(engine.DeliverVideo(frame.data(), static_cast<uint32_t>(frame.size()), n * 0.04, (n + 1) * 0.04));
    engine.EndVideo();
    ASSERT_TRUE(WaitForFinish());
    engine.CloseRun();
    EXPECT_FALSE(engine.HasFailed());
    EXPECT_EQ(engine.LeftOutSamples().videoFrames, 2u);
    EXPECT_EQ(engine.LeftOutSamples().soundBuffers, 0u);
    EXPECT_EQ(observer.leftOut, 1);
    EXPECT_EQ(observer.finished, 1);
    EXPECT_EQ(ProbeValue(path, "streams.stream.0.nb_frames"), "3");
    EXPECT_TRUE(DecodedVideo(path, "rgb24") == ExpectedRgb24(3));
}

TEST_F(ExportRun, OpeningTwiceStartsOneRun)
{
    UseVideo(true);
    Open("twice", true, false);
    DeliverFrames(2, true);
    EXPECT_TRUE(engine.OpenRun());
    DeliverFrames(2, true);
    engine.EndVideo();
    ASSERT_TRUE(WaitForFinish());
    engine.CloseRun();
    EXPECT_EQ(observer.finished, 1);
    EXPECT_EQ(observer.leftOut, 0) << "nothing was left out, and nothing said so";
    EXPECT_EQ(ProbeValue(path, "streams.stream.0.nb_frames"), "4") << "the second open deleted nothing";
}

TEST_F(ExportRun, TagsSetAcrossRuns)
{
    UseVideo(true);
    CNameValueList first;
    first.Set("TT2", "A");
    first.Set("TAL", "Album");
    engine.SetTags(first);
    CNameValueList second;
    second.Set("TT2", "B");
    Open("tags", true, false);
    DeliverFrames(1, true);
    engine.EndVideo();
    ASSERT_TRUE(WaitForFinish());
    // Set after the frames are through but before the close. It replaces the title given before
    // the run and does not mention the album, which must survive.
    engine.SetTags(second);
    engine.CloseRun();
    EXPECT_EQ(ProbeValue(path, "format.tags.title"), "B");
    EXPECT_EQ(ProbeValue(path, "format.tags.album"), "Album") << "earlier tags stay";
}
