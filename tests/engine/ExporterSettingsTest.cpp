// The exporter settings block: applied at every run, changed only by an accepted
// settings dialog, and carried from one engine to another.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/PixelFormat.h"
#include "engine/QuickTimeAudioExport2.h"
#include "engine/QuickTimeExportEngine.h"
#include "tests/engine/FinishCounter.h"
#include "engine/QuickTimeStartup.h"
#include "platform/quicktime/DynamicLibrary.h"
#include "tests/engine/SettingsBlock.h"
#include "tests/support/MediaProbe.h"

namespace {

// A settings container choosing a video depth and an audio format.
std::vector<uint8_t> Settings(int16_t depth, OSType audioFormat)
{
    // The codec is always the raw one, so the tests' blocks differ only in depth and audio format.
    return SettingsBlock(kRawCodecType, depth, audioFormat);
}

// Copies the engine's block into a vector, so that tests can compare it byte for byte; an engine
// without a block gives an empty vector.
std::vector<uint8_t> SettingsOf(const CQuickTimeExportEngine& engine)
{
    CByteBuffer copy;
    engine.CopyExporterSettings(copy);
    return std::vector<uint8_t>(copy.Data(), copy.Data() + copy.Size());
}

// What the client library's next settings dialog does: 0 cancels, 1 accepts.
void ScriptNextDialog(int32_t action, const std::vector<uint8_t>* settings)
{
    // Static, so the library is opened on the first call and the same handle serves the later
    // ones.
    static CDynamicLibrary library;
    if (!library.IsOpen())
        library.Open(CQuickTimeLibrary::kFileName);
    auto script = reinterpret_cast<QTMLScriptNextDialogFn>(library.Find("QTMLScriptNextDialog"));
    ASSERT_NE(script, nullptr);
    script(action, settings != nullptr ? settings->data() : nullptr,
           settings != nullptr ? static_cast<int32_t>(settings->size()) : 0);
}

// The tests make their own engines, since several compare one engine with another or run one
// repeatedly. Those are locals of the test body and so are gone before the fixture's startup
// object is.
class ExporterSettings : public ::testing::Test {
protected:
    void TearDown() override { std::remove(path.c_str()); }

    // One short run of both streams through an engine; answers the file's path.
    void Export(CQuickTimeExportEngine& engine)
    {
        // Lives only for this call while the engine lives on, which is why it is detached at the
        // end.
        CFinishCounter observer;
        engine.Attach(&observer);
        engine.SetExporterSubtype(kMovieExport3gppSubType);
        engine.SetOutputPath(path.c_str());
        VideoFormat video;
        video.width = 16;
        video.height = 16;
        video.frameRate = 25.0;
        video.pixelFormat = kPixelFormatRgb32;
        engine.SetVideoFormat(video);
        AudioFormat audio;
        audio.sampleRate = 8000;
        audio.channels = 1;
        audio.bitsPerSample = 16;
        engine.SetAudioFormat(audio);
        ASSERT_TRUE(engine.OpenRun());
        std::vector<uint8_t> frame(16 * 16 * 4, 0x40);
        // 1600 bytes are 800 mono samples of 16 bits, a tenth of a second at 8000 Hz, matching the
        // 0.1 steps of the audio times below. The picture, 16 x 16 x 4 = 1024 bytes, matches the
        // video format in the same way.
        std::vector<uint8_t> pcm(1600, 0x01);
        // Both streams are fed in turn from this one thread. Five rounds give 0.2 seconds of video
        // and 0.5 of audio, so the streams end at different times.
        for (int n = 0; n < 5; ++n) {
            engine.DeliverVideo(frame.data(), static_cast<uint32_t>(frame.size()), n * 0.04, (n + 1) * 0.04);
            engine.DeliverAudio(pcm.data(), static_cast<uint32_t>(pcm.size()), n * 0.1, (n + 1) * 0.1);
        }
        engine.EndVideo();
        engine.EndAudio();
        // Waits up to 500 x 10 ms, 5 seconds, for the finish event; the run is closed whether or
        // not it came.
        for (int i = 0; i < 500 && !observer.finished; ++i)
            usleep(10000);
        engine.CloseRun();
        engine.Detach(&observer);
    }

    CQuickTimeStartup startup;
    std::string path = ::testing::TempDir() + "settings-" + std::to_string(getpid()) + ".3gp";
};

}  // namespace

TEST_F(ExporterSettings, AreAppliedAtEveryRun)
{
    CQuickTimeExportEngine engine;
    EXPECT_TRUE(SettingsOf(engine).empty()) << "a new engine holds no block";
    Export(engine);
    EXPECT_EQ(ProbeValue(path, "streams.stream.0.codec_name"), "h263") << "the exporter's default";
    EXPECT_EQ(ProbeValue(path, "streams.stream.1.codec_name"), "aac") << "the exporter's default";

    // Differs from the defaults in both streams, so the probes below can tell whether the block
    // was used.
    std::vector<uint8_t> block = Settings(32, k16BitBigEndianFormat);
    engine.SetExporterSettings(block.data(), static_cast<uint32_t>(block.size()));
    EXPECT_EQ(SettingsOf(engine), block);
    // Two runs from one block: the first must not use it up, and the engine must apply it again
    // without being told.
    for (int run = 0; run < 2; ++run) {
        Export(engine);
        EXPECT_EQ(ProbeValue(path, "streams.stream.1.codec_name"), "pcm_s16be") << "run " << run;
        EXPECT_EQ(ProbeValue(path, "streams.stream.0.pix_fmt"), "argb") << "run " << run;
    }
    // No data and size 0 empty the block rather than leave the last one in force.
    engine.SetExporterSettings(nullptr, 0);
    Export(engine);
    EXPECT_EQ(ProbeValue(path, "streams.stream.1.codec_name"), "aac") << "an emptied block: the defaults again";
}

TEST_F(ExporterSettings, ACancelledDialogKeepsTheBlock)
{
    CQuickTimeExportEngine engine;
    engine.SetExporterSubtype(kMovieExport3gppSubType);
    engine.SetOutputPath(path.c_str());
    std::vector<uint8_t> block = Settings(24, k16BitLittleEndianFormat);
    engine.SetExporterSettings(block.data(), static_cast<uint32_t>(block.size()));
    // Differs from the engine's own block in depth and in audio format, so taking over any of it
    // would show in the comparison below.
    std::vector<uint8_t> other = Settings(32, k16BitBigEndianFormat);
    // The script applies to the next dialog only, so it has to be set before ShowExporterDialog is
    // called.
    ScriptNextDialog(0, &other);
    EXPECT_FALSE(engine.ShowExporterDialog());
    EXPECT_EQ(SettingsOf(engine), block);
}

TEST_F(ExporterSettings, AnAcceptedBlockGivesAnotherEngineTheSameFormat)
{
    CQuickTimeExportEngine first;
    first.SetExporterSubtype(kMovieExport3gppSubType);
    first.SetOutputPath(path.c_str());
    std::vector<uint8_t> chosen = Settings(32, k16BitBigEndianFormat);
    ScriptNextDialog(1, &chosen);
    ASSERT_TRUE(first.ShowExporterDialog());
    std::vector<uint8_t> accepted = SettingsOf(first);
    // Only asked not to be empty here. Whether the block carries the choice is settled by the file
    // the second engine writes from it.
    ASSERT_FALSE(accepted.empty());

    // This engine shows no dialog. All it knows of the choice is the bytes handed over, as when a
    // host stores a block and gives it back later.
    CQuickTimeExportEngine second;
    second.SetExporterSettings(accepted.data(), static_cast<uint32_t>(accepted.size()));
    Export(second);
    EXPECT_EQ(ProbeValue(path, "streams.stream.1.codec_name"), "pcm_s16be");
    EXPECT_EQ(ProbeValue(path, "streams.stream.0.pix_fmt"), "argb");
}

// The dialog works on an exporter of its own, apart from any run and any file.
TEST_F(ExporterSettings, TheDialogNeedsNoOutputPath)
{
    CQuickTimeExportEngine engine;
    engine.SetExporterSubtype(kMovieExport3gppSubType);
    std::vector<uint8_t> chosen = Settings(32, k16BitBigEndianFormat);
    ScriptNextDialog(1, &chosen);
    EXPECT_TRUE(engine.ShowExporterDialog());
    EXPECT_FALSE(SettingsOf(engine).empty());
}

TEST_F(ExporterSettings, VariableBitRateIsAllowedForAac)
{
    const CQuickTimeLibrary* qt = CQuickTimeLibrary::Get();
    ASSERT_NE(qt, nullptr);
    // The last two fields are the flags and their mask. With the bit set in both, only exporters
    // that can take their data from procedures match; the zero manufacturer matches any.
    ComponentDescription wanted = {MovieExportType, kMovieExport3gppSubType, 0, canMovieExportFromProcedures,
                                   canMovieExportFromProcedures};
    MovieExportComponent exporter = qt->OpenComponent(qt->FindNextComponent(nullptr, &wanted));
    ASSERT_NE(exporter, nullptr);
    // AAC may vary its bit rate and must answer 1; uncompressed PCM has a fixed rate and must
    // answer 0.
    const std::pair<OSType, uint8_t> cases[] = {{kMPEG4AudioFormat, 1}, {k16BitLittleEndianFormat, 0}};
    for (const auto& [format, allowed] : cases) {
        std::vector<uint8_t> block = Settings(24, format);
        Handle container = qt->NewHandle(static_cast<int32_t>(block.size()));
        // A Handle points to a pointer to the block, hence the single dereference to reach the
        // bytes.
        std::memcpy(*container, block.data(), block.size());
        EXPECT_EQ(qt->MovieExportSetSettingsFromAtomContainer(exporter, container), noErr);
        // Disposed of as soon as the settings call returns; the exporter is then asked about the
        // format without it.
        qt->DisposeHandle(container);

        CQuickTimeAudioExport2 source(*qt);
        AudioFormat pcm;
        pcm.sampleRate = 44100;
        pcm.channels = 2;
        pcm.bitsPerSample = 16;
        source.SetFormat(pcm);
        // The exporter already has this pass's settings when the source is bound, and the source
        // is started before it is asked. The one exporter serves both passes and is closed after
        // the loop.
        source.Bind(exporter, true);
        source.Start();
        uint8_t value[4] = {};
        source.AnswerProperty(scSoundVBRCompressionOK, value);
        EXPECT_EQ(value[0], allowed) << "format " << std::hex << format;
    }
    qt->CloseComponent(exporter);
}
