// Export runs driven through the engine under Wine, with real Win32 threads, events and
// files. ffprobe cannot run inside Wine, so each run leaves its file and what it should
// decode to in media-out/, where the checker reads them after the run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/PixelFormat.h"
#include "engine/QuickTimeExportEngine.h"
#include "engine/QuickTimeStartup.h"
#include "tagging/TagCatalogue.h"
#include "tests/engine/FinishCounter.h"
#include "tests/engine/SettingsBlock.h"
#include "tests/support/FileContents.h"

namespace {

// The producer and the expected output are both built from these constants, so changing one here
// keeps them in step. The frame count also stands as text in the probe line at the end and must be
// changed there too.
constexpr int kWidth = 24;
constexpr int kHeight = 16;
constexpr int kFrames = 10;

// The path is resolved against the current directory, so the test must be started from a sibling
// of media-out. The result of CreateDirectoryA is not looked at, because the folder may exist from
// an earlier run.
std::string MediaDirectory()
{
    char full[MAX_PATH];
    GetFullPathNameA("..\\media-out", MAX_PATH, full, nullptr);
    CreateDirectoryA(full, nullptr);
    return full;
}

// Returns void because ASSERT_TRUE leaves its function with a plain return. A failed write ends
// only this function; the test goes on and is marked as failed.
void Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(WriteWholeFile(path, bytes)) << path;
}

// The four factors differ, so a flipped image, swapped channels or a frame out of order changes
// the values. Sums above 255 wrap: frame 9, x 23, y 15, channel 2 gives 521, stored as 9.
uint8_t Channel(int frame, int x, int y, int c)
{
    return static_cast<uint8_t>(x * 9 + y * 5 + frame * 11 + c * 70);
}

// Frame n as a sample in memory, bottom row first, BGRA.
std::vector<uint8_t> BottomUpFrame(int n)
{
    std::vector<uint8_t> frame(kWidth * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Row y is stored counted from the bottom: y = 0 goes to memory row 15, at byte 15 *
            // 24 * 4 = 1440.
            uint8_t* pixel = &frame[((kHeight - 1 - y) * kWidth + x) * 4];
            // Channel 2 is blue and is stored first, while ExpectedRgb24 writes channel 0, red,
            // first.
            pixel[0] = Channel(n, x, y, 2);
            pixel[1] = Channel(n, x, y, 1);
            pixel[2] = Channel(n, x, y, 0);
            pixel[3] = 0xFF;
        }
    return frame;
}

// The decoded picture to compare with: top row first, three bytes a pixel and no alpha, with the
// frames one after another, 24 * 16 * 3 * 10 = 11520 bytes.
std::vector<uint8_t> ExpectedRgb24()
{
    std::vector<uint8_t> rgb;
    for (int n = 0; n < kFrames; ++n)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb.push_back(Channel(n, x, y, c));
    return rgb;
}

// The result runs from -15000 to 14999 and so fits 16 bits. The channels are 4000 apart before the
// wrap: frame 0 gives -15000 and -11000, which shows swapped channels.
int16_t Sample(size_t frame, int channel)
{
    return static_cast<int16_t>((frame * 131 + channel * 4000) % 30000 - 15000);
}

// Writes interleaved stereo, low byte first. Samples depend on their absolute frame number, so the
// 80-frame pieces of the producer join up to exactly Pcm(0, 2000).
std::vector<uint8_t> Pcm(size_t first, size_t count)
{
    std::vector<uint8_t> bytes;
    for (size_t f = first; f < first + count; ++f)
        for (int c = 0; c < 2; ++c) {
            uint16_t v = static_cast<uint16_t>(Sample(f, c));
            bytes.push_back(static_cast<uint8_t>(v));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
    return bytes;
}

// The two producers, each on a thread of its own as the pins' streaming threads are.
DWORD WINAPI DeliverFrames(LPVOID context)
{
    auto& engine = *static_cast<CQuickTimeExportEngine*>(context);
    for (int n = 0; n < kFrames; ++n) {
        // The frame lives for one pass of the loop, so the engine has to be done with its bytes
        // when DeliverVideo returns.
        std::vector<uint8_t> frame = BottomUpFrame(n);
        engine.DeliverVideo(frame.data(), static_cast<uint32_t>(frame.size()), n * 0.04, (n + 1) * 0.04);
    }
    // Without this the track would stay open and the run would have no end to wait for.
    engine.EndVideo();
    return 0;
}

// 2000 frames of audio from 0.25 s on, in 80-frame buffers.
DWORD WINAPI DeliverLateAudio(LPVOID context)
{
    auto& engine = *static_cast<CQuickTimeExportEngine*>(context);
    for (size_t first = 0; first < 2000; first += 80) {
        std::vector<uint8_t> pcm = Pcm(first, 80);
        // Each start is computed from the frame number and not summed up, so no rounding error
        // builds up. The 25 buffers last 10 ms each and reach from 0.25 s to 0.5 s.
        double start = 0.25 + first / 8000.0;
        engine.DeliverAudio(pcm.data(), static_cast<uint32_t>(pcm.size()), start, start + 80 / 8000.0);
    }
    engine.EndAudio();
    return 0;
}

}  // namespace

TEST(EngineUnderWine, BottomUpFramesAndLateAudioFromTwoThreads)
{
    // The startup and the catalogue belong to the outer scope, so they outlive the engine, which
    // is destroyed at the end of the inner block.
    CQuickTimeStartup startup;
    ASSERT_TRUE(startup.IsStarted());
    CTagCatalogue* catalogue = CTagCatalogue::Create();
    const std::string base = MediaDirectory() + "\\engine-run";
    {
        CQuickTimeExportEngine engine;
        CFinishCounter observer;
        engine.Attach(&observer);
        engine.SetExporterSubtype(kMovieExport3gppSubType);
        std::vector<uint8_t> block = RawCodecsBlock();
        engine.SetExporterSettings(block.data(), static_cast<uint32_t>(block.size()));
        engine.SetOutputPath((base + ".3gp").c_str());
        VideoFormat video;
        video.width = kWidth;
        video.height = kHeight;
        // Must match BottomUpFrame; with the wrong flag the exported picture would be upside down.
        video.topDown = false;
        video.frameRate = 25.0;
        video.pixelFormat = kPixelFormatRgb32;
        engine.SetVideoFormat(video);
        AudioFormat audio;
        audio.sampleRate = 8000;
        audio.channels = 2;
        audio.bitsPerSample = 16;
        engine.SetAudioFormat(audio);
        ASSERT_TRUE(engine.OpenRun());

        // The threads start only after OpenRun has succeeded, because they deliver to the open run
        // at once and use the engine through a plain pointer.
        HANDLE threads[2] = {CreateThread(nullptr, 0, DeliverFrames, &engine, 0, nullptr),
                             CreateThread(nullptr, 0, DeliverLateAudio, &engine, 0, nullptr)};
        WaitForMultipleObjects(2, threads, TRUE, 30000);
        CloseHandle(threads[0]);
        CloseHandle(threads[1]);
        // The producers ending is not the end of the export, so the finished report is awaited
        // separately, for up to 1000 * 10 ms = 10 s.
        for (int i = 0; i < 1000 && observer.finished == 0; ++i)
            Sleep(10);
        CNameValueList tags;
        tags.Set("TT2", "Engine under Wine");
        // The tags are set after the samples are in and before CloseRun. The probe below expects
        // the title, so tags given this late must still reach the file.
        engine.SetTags(tags);
        engine.CloseRun();
        // Checked after CloseRun, so that a second report during the close would be noticed too.
        EXPECT_EQ(observer.finished, 1);
        // The observer was declared after the engine and is destroyed before it, so it must be
        // detached while both exist.
        engine.Detach(&observer);
    }
    catalogue->ReleaseOwner();

    Save(base + ".video.rgb24", ExpectedRgb24());
    // The late start has to be heard as silence: 0.25 s * 8000 = 2000 frames of 4 zero bytes, then
    // the 2000 delivered frames.
    std::vector<uint8_t> audio(2000 * 4, 0);
    std::vector<uint8_t> samples = Pcm(0, 2000);
    audio.insert(audio.end(), samples.begin(), samples.end());
    Save(base + ".audio.s16", audio);
    // Lines in ffprobe's flat form for the checker: the title shows that the tags were written, 10
    // is kFrames, and the audio is the second stream.
    const std::string probe = "format.tags.title=\"Engine under Wine\"\nstreams.stream.0.nb_frames=\"10\"\n"
                              "streams.stream.1.sample_rate=\"8000\"\n";
    Save(base + ".probe", std::vector<uint8_t>(probe.begin(), probe.end()));
}
