// The exporter's settings container, the standard compression components that answer
// from it, and the scripted settings dialog, all through the module's binding.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/ClientExportSession.h"

namespace {

// Records are packed: their fields are compared as copies, never bound by reference.
template <class T>
T Copy(T value)
{
    // gtest's EXPECT_EQ takes its arguments by const reference, so it binds to this temporary and
    // not to a packed field that may lie at an odd address.
    return value;
}

CTestSettings Unusual()
{
    CTestSettings s;
    s.depth = 32;
    s.spatialQuality = 700;
    s.temporalQuality = 300;
    s.frameRate = 25 << 16;
    s.keyFrameRate = 48;
    s.dataRate = 32000;
    s.frameDuration = 40;
    s.minSpatialQuality = 100;
    s.minTemporalQuality = 200;
    s.frameWidth = 176;
    s.frameHeight = 144;
    s.soundFormat = k16BitBigEndianFormat;
    s.sampleRate = 22050u << 16;
    s.channels = 1;
    s.sampleSize = 16;
    s.bitRate = 48000;
    s.fastStart = 1;
    s.threeGpp2 = 1;
    return s;
}

// Copies the bytes into a new handle of exactly their size. The caller owns the handle and has to
// give it to DisposeHandle.
Handle ContainerHandle(const CQuickTimeLibrary& qt, const std::vector<uint8_t>& bytes)
{
    Handle handle = qt.NewHandle(static_cast<int32_t>(bytes.size()));
    std::memcpy(*handle, bytes.data(), bytes.size());
    return handle;
}

// A standard compression component holding the given settings container.
class CCompressor {
public:
    // Opens the component, then loads the settings through a temporary handle. The handle is
    // disposed of before the constructor returns, so whatever SCGetInfo answers later has to come
    // from what the component keeps itself.
    CCompressor(const CClientExportSession& session, OSType subType, const std::vector<uint8_t>& settings)
        : qt(session.qt), instance(qt.OpenDefaultComponent(StandardCompressionType, subType))
    {
        // The checks here are EXPECT and not ASSERT because gtest's fatal assertions return from
        // the enclosing function, which a constructor does not allow.
        EXPECT_NE(instance, nullptr);
        Handle container = ContainerHandle(qt, settings);
        EXPECT_EQ(qt.SCSetSettingsFromAtomContainer(instance, container), noErr);
        qt.DisposeHandle(container);
    }
    // Closes through the session's library, so the session has to outlive this object. The cases
    // declare the session first, and locals are destroyed in reverse order.
    ~CCompressor() { qt.CloseComponent(instance); }
    // Must stay declared before instance: members are initialised in declaration order, and the
    // initialiser of instance already calls through this reference.
    const CQuickTimeLibrary& qt;
    ComponentInstance instance;
};

}  // namespace

TEST(ExporterSettings, DefaultsAreH263WithAKeyFrameEvery30AndAac)
{
    CClientExportSession session;
    EXPECT_EQ(session.Settings(), SettingsContainer(ExporterDefaults()));
}

TEST(ExporterSettings, SurviveGetAndSetByteForByte)
{
    // Two exporters in a row: the first has to return the bytes it was given, and the second has
    // to accept what the first returned and give the same bytes back.
    CClientExportSession first;
    const std::vector<uint8_t> unusual = SettingsContainer(Unusual());
    ASSERT_EQ(first.SetSettings(unusual), noErr);
    std::vector<uint8_t> got = first.Settings();
    EXPECT_EQ(got, unusual);

    CClientExportSession second;
    ASSERT_EQ(second.SetSettings(got), noErr);
    EXPECT_EQ(second.Settings(), got);
}

// Every audio format the exporter writes stays in its settings as set.
TEST(ExporterSettings, EveryAudioFormatItWritesIsKept)
{
    for (OSType format : {FourCC("mp4a"), FourCC("samr"), FourCC("sawb"), FourCC("sowt"), FourCC("twos")}) {
        // A fresh exporter for each format, so a format that was ignored would show the defaults
        // and not one left over from the round before.
        CClientExportSession session;
        CTestSettings asked = Unusual();
        asked.soundFormat = format;
        ASSERT_EQ(session.SetSettings(SettingsContainer(asked)), noErr);
        EXPECT_EQ(session.Settings(), SettingsContainer(asked));
    }
}

// The video codec and the sound format are replaced separately from the rest: qualities, rates,
// frame size and the other fields of the request are still expected as asked.
TEST(ExporterSettings, UnsupportedCodecsFallBackToTheDefaults)
{
    CClientExportSession session;
    CTestSettings asked = Unusual();
    asked.codec = FourCC("zzzz");
    asked.soundFormat = FourCC("zzzz");
    ASSERT_EQ(session.SetSettings(SettingsContainer(asked)), noErr);
    CTestSettings expected = asked;
    expected.codec = FourCC("h263");
    // The depth falls back together with the codec: 32 was asked for, 24 is expected beside
    // 'h263'.
    expected.depth = 24;
    expected.soundFormat = FourCC("mp4a");
    EXPECT_EQ(session.Settings(), SettingsContainer(expected));
}

TEST(ExporterSettings, ContainersWithoutFrameSizeOrBitRateKeepTheCurrentOnes)
{
    CClientExportSession session;
    ASSERT_EQ(session.SetSettings(SettingsContainer(Unusual())), noErr);
    CTestSettings older = ExporterDefaults();
    ASSERT_EQ(session.SetSettings(SettingsContainer(older, false)), noErr);
    older.frameWidth = 176;
    older.frameHeight = 144;
    older.bitRate = 48000;
    older.fastStart = 1;
    older.threeGpp2 = 1;
    EXPECT_EQ(session.Settings(), SettingsContainer(older));
}

TEST(ExporterSettings, NegativeFrameSizesAndBitRatesMeanAsTheSource)
{
    CClientExportSession session;
    CTestSettings asked = ExporterDefaults();
    asked.frameWidth = -4;
    asked.frameHeight = -8;
    asked.bitRate = -1;
    ASSERT_EQ(session.SetSettings(SettingsContainer(asked)), noErr);
    CTestSettings expected = ExporterDefaults();
    // Width -4 and height -8 both come back as 0. The bit rate is not touched here, so -1 has to
    // come back as the value ExporterDefaults() holds.
    expected.frameWidth = 0;
    expected.frameHeight = 0;
    EXPECT_EQ(session.Settings(), SettingsContainer(expected));
}

TEST(ExporterSettings, RefusesMalformedContainersAndKeepsWhatItHad)
{
    const std::vector<uint8_t> good = SettingsContainer(Unusual());
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1));   // truncated
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 8));  // shorter than its header
    std::vector<uint8_t> oversized = good;
    oversized[12 + 3] += 1;  // the root claims a byte more than there is
    bad.push_back(oversized);
    std::vector<uint8_t> wrongCount = good;
    wrongCount[12 + 15] = 6;  // the root says six children, holds five
    bad.push_back(wrongCount);
    std::vector<uint8_t> shortLeaf = good;
    // 'sptl' is the first leaf: 12 + 20 (root) + 20 (vide); shrink it by two bytes.
    const size_t sptl = 12 + 20 + 20;
    shortLeaf.erase(shortLeaf.begin() + static_cast<ptrdiff_t>(sptl + 32), shortLeaf.begin() + static_cast<ptrdiff_t>(sptl + 34));
    for (size_t at : {size_t(12), size_t(32), sptl})
        shortLeaf[at + 3] -= 2;
    bad.push_back(shortLeaf);

    CClientExportSession session;
    ASSERT_EQ(session.SetSettings(good), noErr);
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(session.SetSettings(bad[i]), paramErr) << "case " << i;
        EXPECT_EQ(session.Settings(), good) << "case " << i;
    }
}

TEST(StandardCompression, AnswersWhatTheSettingsHold)
{
    CClientExportSession session;
    const CTestSettings s = Unusual();
    // The same container goes to an image component here and to a sound component below; each is
    // asked for its own part of it.
    CCompressor image(session, StandardCompressionSubType, SettingsContainer(s));
    SCSpatialSettings spatial;
    ASSERT_EQ(session.qt.SCGetInfo(image.instance, scSpatialSettingsType, &spatial), noErr);
    EXPECT_EQ(Copy(spatial.codecType), s.codec);
    // The settings name a codec type but no particular compressor component, so this field is
    // expected to be null.
    EXPECT_EQ(Copy(spatial.codec), nullptr);
    EXPECT_EQ(Copy(spatial.depth), s.depth);
    EXPECT_EQ(Copy(spatial.spatialQuality), s.spatialQuality);
    SCTemporalSettings temporal;
    ASSERT_EQ(session.qt.SCGetInfo(image.instance, scTemporalSettingsType, &temporal), noErr);
    EXPECT_EQ(Copy(temporal.temporalQuality), s.temporalQuality);
    EXPECT_EQ(Copy(temporal.frameRate), s.frameRate);
    EXPECT_EQ(Copy(temporal.keyFrameRate), s.keyFrameRate);
    SCDataRateSettings dataRate;
    ASSERT_EQ(session.qt.SCGetInfo(image.instance, scDataRateSettingsType, &dataRate), noErr);
    EXPECT_EQ(Copy(dataRate.dataRate), s.dataRate);
    EXPECT_EQ(Copy(dataRate.frameDuration), s.frameDuration);
    EXPECT_EQ(Copy(dataRate.minSpatialQuality), s.minSpatialQuality);
    EXPECT_EQ(Copy(dataRate.minTemporalQuality), s.minTemporalQuality);

    CCompressor sound(session, StandardCompressionSubTypeSound, SettingsContainer(s));
    OSType format = 0;
    // The same call fills all of these, so each variable has to have the width its info type
    // writes: four bytes for format and rate, two for channels and sample size.
    UnsignedFixed rate = 0;
    int16_t channels = 0, sampleSize = 0;
    ASSERT_EQ(session.qt.SCGetInfo(sound.instance, scSoundCompressionType, &format), noErr);
    ASSERT_EQ(session.qt.SCGetInfo(sound.instance, scSoundSampleRateType, &rate), noErr);
    ASSERT_EQ(session.qt.SCGetInfo(sound.instance, scSoundChannelCountType, &channels), noErr);
    ASSERT_EQ(session.qt.SCGetInfo(sound.instance, scSoundSampleSizeType, &sampleSize), noErr);
    EXPECT_EQ(format, s.soundFormat);
    EXPECT_EQ(rate, s.sampleRate);
    EXPECT_EQ(channels, s.channels);
    EXPECT_EQ(sampleSize, s.sampleSize);
}

TEST(StandardCompression, RefusesOtherInfoTypesAndOtherInstances)
{
    CClientExportSession session;
    const std::vector<uint8_t> settings = SettingsContainer(CTestSettings());
    CCompressor image(session, StandardCompressionSubType, settings);
    CCompressor sound(session, StandardCompressionSubTypeSound, settings);
    // Larger than the records these info types stand for, so a call that succeeds against
    // expectation still writes within bounds.
    uint8_t value[64] = {};
    // The first and third rows ask each component for a type that the other kind answers. The loop
    // only requires some error, while the two checks after it name the exact code.
    const struct {
        ComponentInstance instance;
        OSType type;
    } refused[] = {
        {image.instance, scSoundCompressionType}, {image.instance, FourCC("wdth")},
        {sound.instance, scSpatialSettingsType},  {sound.instance, scSoundVBRCompressionOK},
    };
    for (const auto& r : refused)
        EXPECT_NE(session.qt.SCGetInfo(r.instance, r.type, value), noErr);
    // An exporter is no standard compression component, and a closed one is none at all.
    EXPECT_EQ(session.qt.SCGetInfo(session.exporter, scSpatialSettingsType, value), badComponentSelector);
    // Opened directly and not through CCompressor, whose destructor would close the instance a
    // second time.
    ComponentInstance closed = session.qt.OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    ASSERT_EQ(session.qt.CloseComponent(closed), noErr);
    EXPECT_EQ(session.qt.SCGetInfo(closed, scSpatialSettingsType, value), badComponentInstance);
}

TEST(StandardCompression, TakeTheExportersOwnSettingsContainer)
{
    // As the module's data sources do: the exporter's settings, handed on unread.
    CClientExportSession session;
    ASSERT_EQ(session.SetSettings(SettingsContainer(Unusual())), noErr);
    QTAtomContainer settings = nullptr;
    ASSERT_EQ(session.qt.MovieExportGetSettingsAsAtomContainer(session.exporter, &settings), noErr);
    ComponentInstance image = session.qt.OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    EXPECT_EQ(session.qt.SCSetSettingsFromAtomContainer(image, settings), noErr);
    // The container was handed to the test, which has to dispose of it. Doing so before SCGetInfo
    // also shows that the component no longer needs it.
    session.qt.QTDisposeAtomContainer(settings);
    SCSpatialSettings spatial;
    ASSERT_EQ(session.qt.SCGetInfo(image, scSpatialSettingsType, &spatial), noErr);
    EXPECT_EQ(Copy(spatial.depth), 32);
    EXPECT_EQ(Copy(spatial.spatialQuality), 700u);
    session.qt.CloseComponent(image);
}

TEST(SettingsDialog, ScriptedCancelChangesNothing)
{
    CClientExportSession session;
    const std::vector<uint8_t> before = session.Settings();
    const std::vector<uint8_t> other = SettingsContainer(Unusual());
    // The script carries settings although it cancels, so the comparison at the end shows that
    // they were ignored and not merely absent.
    ASSERT_EQ(ScriptNextDialog(0, other.data(), static_cast<int32_t>(other.size())), noErr);
    // Starts at the opposite of the expected answer, here and in the cases below, so the check
    // passes only if the call writes the flag. Cancelling is reported through this flag; the call
    // itself still returns noErr.
    Boolean cancelled = 0;
    EXPECT_EQ(session.qt.MovieExportDoUserDialog(session.exporter, nullptr, nullptr, 0, 0, &cancelled), noErr);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(session.Settings(), before);
}

TEST(SettingsDialog, ScriptedAcceptTakesTheGivenSettingsOrKeepsTheCurrent)
{
    CClientExportSession session;
    const std::vector<uint8_t> chosen = SettingsContainer(Unusual());
    ASSERT_EQ(ScriptNextDialog(1, chosen.data(), static_cast<int32_t>(chosen.size())), noErr);
    Boolean cancelled = 1;
    EXPECT_EQ(session.qt.MovieExportDoUserDialog(session.exporter, nullptr, nullptr, 0, 0, &cancelled), noErr);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(session.Settings(), chosen);

    // Accepting without a container. The expected settings are those chosen by the first dialog,
    // not the defaults, so the current state has to survive.
    ASSERT_EQ(ScriptNextDialog(1, nullptr, 0), noErr);
    cancelled = 1;
    EXPECT_EQ(session.qt.MovieExportDoUserDialog(session.exporter, nullptr, nullptr, 0, 0, &cancelled), noErr);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(session.Settings(), chosen);
}

TEST(SettingsDialog, AScriptIsUsedOnceAndRefusesUnknownActions)
{
    // The scripts in this suite use 0 to cancel and 1 to accept; 2 is refused, and so is a
    // negative size even with a valid action.
    EXPECT_EQ(ScriptNextDialog(2, nullptr, 0), paramErr);
    EXPECT_EQ(ScriptNextDialog(1, nullptr, -1), paramErr);
    CClientExportSession session;
    ASSERT_EQ(ScriptNextDialog(1, nullptr, 0), noErr);
    Boolean cancelled = 1;
    EXPECT_EQ(session.qt.MovieExportDoUserDialog(session.exporter, nullptr, nullptr, 0, 0, &cancelled), noErr);
    EXPECT_EQ(cancelled, 0);
#ifndef _WIN32
    // Without a script and without a screen to show a dialog on, the answer is cancelled.
    cancelled = 0;
    // The script set above was used up by the first dialog. Were it still in place, this call
    // would accept and leave the flag at 0.
    EXPECT_EQ(session.qt.MovieExportDoUserDialog(session.exporter, nullptr, nullptr, 0, 0, &cancelled), noErr);
    EXPECT_EQ(cancelled, 1);
#endif
}

TEST(SettingsDialog, RunsWhileAnotherThreadExports)
{
    // The export's source holds on to its first call until the dialog has been answered;
    // the export then finishes with the settings it started with.
    struct CWaitingSource : CTestVideoSource {
        // Three frames at 30 a second on a 90000 time scale, so each lasts 3000 units.
        CWaitingSource() : CTestVideoSource(16, 16, 90000, Regular(3, 90000, 30), 30) {}
        // Each flag is written by one thread and polled by the other, hence atomic: inside tells
        // the test that the export has begun, release lets the export go on.
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
        bool Next(MovieExportGetDataParams& params) override
        {
            inside = true;
            // Only calls made before release is set wait here. The flag is never cleared, so later
            // frames pass straight through.
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return CTestVideoSource::Next(params);
        }
    };
    CClientExportSession session;
    CWaitingSource source;
    ASSERT_EQ(session.Add(source), noErr);
    const std::string path = OutputPath("dialog-during-export.3gp");
    // A plain variable is enough: the export thread writes it and the test reads it only after
    // join(), which orders the two.
    OSErr exported = -1;
    std::thread exporter([&] { exported = session.ExportTo(path); });
    // Without this wait the dialog could be answered before the export had started, and the case
    // would no longer test the two at once.
    while (!source.inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::vector<uint8_t> chosen = SettingsContainer(Unusual());
    ASSERT_EQ(ScriptNextDialog(1, chosen.data(), static_cast<int32_t>(chosen.size())), noErr);
    Boolean cancelled = 1;
    EXPECT_EQ(session.qt.MovieExportDoUserDialog(session.exporter, nullptr, nullptr, 0, 0, &cancelled), noErr);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(session.Settings(), chosen);
    // Has to come before join(): the export thread is still waiting in Next() and would otherwise
    // never end.
    source.release = true;
    exporter.join();
    EXPECT_EQ(exported, noErr);
    EXPECT_EQ(source.FramesHandedIn(), 3);
    std::remove(path.c_str());
}
