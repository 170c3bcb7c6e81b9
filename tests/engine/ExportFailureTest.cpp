// Runs that fail, and what the engine then says: the Win32 error of an output that cannot
// be created, a full volume, a track the exporter refuses, a tag write that fails; the
// failed event once instead of the finished one, and no sample taken afterwards.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/PixelFormat.h"
#include "engine/QuickTimeExportEngine.h"
#include "engine/QuickTimeStartup.h"
#include "tagging/TagCatalogue.h"
#include "tests/engine/FinishCounter.h"
#include "tests/engine/SettingsBlock.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 16;

// The process id in the name keeps test processes that run at the same time from using each
// other's files.
std::string ScratchPath(const std::string& name)
{
    return ::testing::TempDir() + "fail-" + name + "-" + std::to_string(getpid());
}

// Prepares an engine with both track formats and raw codecs, but opens nothing. A test chooses
// path and tracks through Open and may replace a format before that.
class ExportFailure : public ::testing::Test {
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
        AudioFormat audio;
        audio.sampleRate = 44100;
        audio.channels = 2;
        audio.bitsPerSample = 16;
        engine.SetAudioFormat(audio);
    }
    void TearDown() override
    {
        // Closes a run the test left open, for instance after a failed assertion. Tests that
        // closed it themselves, or never opened one, come through here as well.
        engine.CloseRun();
        // Uses the pointer without a check, so a test that gives up the fixture's catalogue has to
        // leave another one here.
        catalogue->ReleaseOwner();
    }

    // Sets path and both track switches on each call, so nothing carries over from an earlier Open
    // in the same test.
    bool Open(const std::string& path, bool video = true, bool audio = false)
    {
        engine.SetOutputPath(path.c_str());
        engine.SetVideoWanted(video);
        engine.SetAudioWanted(audio);
        return engine.OpenRun();
    }
    // Frames until the engine takes no more or count are delivered; answers how many it took.
    int DeliverFrames(int count)
    {
        std::vector<uint8_t> frame(kWidth * kHeight * 4, 0x5A);
        int n = 0;
        // When a frame is refused, n is its index and therefore the number accepted before it; if
        // none is refused, n ends at count.
        for (; n < count; ++n) {
            if (!engine.DeliverVideo(frame.data(), static_cast<uint32_t>(frame.size()), n * 0.04, (n + 1) * 0.04))
                break;
        }
        return n;
    }
    bool WaitForEnd()
    {
        // Either report ends the wait, so a run that fails unexpectedly does not use up the full
        // 1500 * 20 ms = 30 s.
        for (int i = 0; i < 1500 && observer.finished == 0 && observer.failed == 0; ++i)
            usleep(20000);
        return observer.finished + observer.failed > 0;
    }

    // The order matters: members are destroyed from last to first, so the startup goes after the
    // engine that uses the client library.
    CQuickTimeStartup startup;
    CTagCatalogue* catalogue = CTagCatalogue::Create();
    CQuickTimeExportEngine engine;
    CFinishCounter observer;
};

// A small tmpfs of its own, mounted for the test and gone after it.
class FullVolume : public ExportFailure {
protected:
    void SetUp() override
    {
        ExportFailure::SetUp();
        folder = ScratchPath("volume");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=192k") != 0) {
            rmdir(folder.c_str());
            // An empty folder name tells TearDown that nothing was mounted. The test body does not
            // run after the skip.
            folder.clear();
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
    }
    void TearDown() override
    {
        // The run must be closed before the unmount, because a volume with an open file on it is
        // busy and cannot be unmounted.
        ExportFailure::TearDown();
        if (!folder.empty()) {
            umount(folder.c_str());
            rmdir(folder.c_str());
        }
    }

    std::string folder;
};

}  // namespace

TEST_F(FullVolume, TheRunFailsWithDiskFullAndTakesNoMoreSamples)
{
    const std::string path = folder + "/full.3gp";
    ASSERT_TRUE(Open(path));
    // 1.5 KiB a frame in the file: 4000 frames are 30 times what the volume holds.
    const int taken = DeliverFrames(4000);
    // The failure happens while frames are still being delivered, so the producer must learn of it
    // through a refused frame and not only at the end.
    EXPECT_LT(taken, 4000) << "the failed run refused samples";
    engine.EndVideo();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(observer.failed, 1);
    EXPECT_EQ(observer.finished, 0);
    RunFailure failure = engine.Failure();
    EXPECT_EQ(failure.kind, ERunFailure::kSystem);
    EXPECT_EQ(failure.systemError, ERROR_DISK_FULL);
    std::vector<uint8_t> frame(kWidth * kHeight * 4);
    // The time starts again at 0 with a new buffer, and the answer is still no: the refusal
    // belongs to the failed run, not to a particular sample.
    EXPECT_FALSE(engine.DeliverVideo(frame.data(), static_cast<uint32_t>(frame.size()), 0.0, 0.04));
    // Closed here already so that the two checks after it see the state after the stop; TearDown
    // closes once more.
    engine.CloseRun();
    EXPECT_EQ(observer.failed, 1) << "no second report at the stop";
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file without a movie box is left";
}

// The same run into a volume with room for the old file: it is back when the volume fills.
TEST_F(FullVolume, TheOldFileComesBack)
{
    const std::string path = folder + "/full.3gp";
    std::ofstream(path) << "an earlier movie";
    ASSERT_TRUE(Open(path));
    DeliverFrames(4000);
    engine.EndVideo();
    ASSERT_TRUE(WaitForEnd());
    engine.CloseRun();
    EXPECT_EQ(engine.Failure().systemError, ERROR_DISK_FULL);
    EXPECT_EQ(ReadWholeText(path), "an earlier movie");
    EXPECT_FALSE(FileExists(path + ".qt3gp-old"));
}

// A run that fails leaves the file that was at the path as it was; one that succeeds
// replaces it. Nothing is left beside it, and a file that has the name the old one
// would take aside is another's, kept as it is.
TEST_F(ExportFailure, AnOldFileSurvivesAFailedRunAndASuccessfulOneReplacesIt)
{
    struct Case {
        const char* name;
        const char* old;
        bool besideTaken;
        bool fails;
    } cases[] = {
        {"refused track", "an earlier movie", false, true},
        {"refused track, the name beside taken", "an earlier movie", true, true},
        {"refused track, an empty file", "", false, true},
        {"complete run", "an earlier movie", false, false},
        {"complete run, the name beside taken", "an earlier movie", true, false},
    };
    AudioFormat noRate;
    noRate.channels = 2;
    noRate.bitsPerSample = 16;
    AudioFormat good = noRate;
    good.sampleRate = 8000;
    const std::string path = ScratchPath("replaced") + ".3gp";
    const std::string beside = path + ".qt3gp-old";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path) << c.old;
        if (c.besideTaken)
            std::ofstream(beside) << "another's";
        engine.SetAudioFormat(c.fails ? noRate : good);
        observer.finished = observer.failed = 0;
        ASSERT_TRUE(Open(path, true, c.fails));
        DeliverFrames(2);
        engine.EndVideo();
        ASSERT_TRUE(WaitForEnd());
        engine.CloseRun();
        EXPECT_EQ(engine.Failure().Failed(), c.fails);
        if (c.fails) {
            EXPECT_TRUE(FileExists(path));
            EXPECT_EQ(ReadWholeText(path), c.old);
        } else {
            EXPECT_EQ(ProbeValue(path, "streams.stream.0.nb_frames"), "2");
        }
        EXPECT_EQ(FileExists(beside), c.besideTaken);
        if (c.besideTaken) {
            EXPECT_EQ(ReadWholeText(beside), "another's");
        }
        EXPECT_FALSE(FileExists(beside + "-1"));
        std::remove(beside.c_str());
    }
    std::remove(path.c_str());
}

TEST_F(ExportFailure, OutputsThatCannotBeCreatedFailTheOpen)
{
    const std::string plainFile = ScratchPath("plain");
    std::ofstream(plainFile) << "x";
    const std::string directory = ScratchPath("dir");
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    // The expected errors are Win32 codes. In the last case the filler is 258 minus the length of
    // the temporary directory, so the path has 258 characters wherever that directory lies.
    struct Case {
        const char* name;
        std::string path;
        DWORD error;
    } cases[] = {
        {"missing folder", ScratchPath("none") + "/out.3gp", ERROR_FILE_NOT_FOUND},
        {"a file as the folder", plainFile + "/out.3gp", ERROR_FILE_NOT_FOUND},
        {"a directory", directory, ERROR_ACCESS_DENIED},
        {"longer than a file specification", ::testing::TempDir() + std::string(258 - ::testing::TempDir().size(), 'n'),
         ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        // The same engine is used for the whole table, so a failed open must leave it ready for
        // the next one and replace the earlier error.
        EXPECT_FALSE(Open(c.path)) << c.name;
        EXPECT_EQ(engine.Failure().kind, ERunFailure::kSystem) << c.name;
        EXPECT_EQ(engine.Failure().systemError, c.error) << c.name;
    }
    std::remove(plainFile.c_str());
    rmdir(directory.c_str());
}

TEST_F(ExportFailure, WithoutOverwriteAnExistingFileFailsAndStays)
{
    const std::string path = ScratchPath("kept") + ".3gp";
    std::ofstream(path) << "an earlier movie";
    engine.SetOverwrite(false);
    EXPECT_FALSE(Open(path));
    EXPECT_EQ(engine.Failure().systemError, ERROR_FILE_EXISTS);
    // The content is compared and not just the presence of the file, since opening it for writing
    // could already have emptied it.
    EXPECT_EQ(ReadWholeText(path), "an earlier movie");

    engine.SetOverwrite(true);
    ASSERT_TRUE(Open(path));
    EXPECT_FALSE(engine.Failure().Failed()) << "a new run starts without the old failure";
    DeliverFrames(2);
    engine.EndVideo();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(observer.finished, 1);
    // Two frames counted in the same path show that the old text was really replaced by a movie.
    EXPECT_EQ(ProbeValue(path, "streams.stream.0.nb_frames"), "2");
    std::remove(path.c_str());
}

TEST_F(ExportFailure, NoClientLibraryIsModuleNotFound)
{
    // A separate engine is built with a null library; the fixture's own engine has one and stays
    // unopened here.
    CQuickTimeExportEngine without(nullptr);
    without.SetOutputPath(ScratchPath("nolib").c_str());
    EXPECT_FALSE(without.OpenRun());
    EXPECT_EQ(without.Failure().kind, ERunFailure::kSystem);
    EXPECT_EQ(without.Failure().systemError, ERROR_MOD_NOT_FOUND);
}

TEST_F(ExportFailure, ATrackTheExporterRefusesFailsTheRun)
{
    // The sample rate is left unset, and this format replaces the fixture's 44100 Hz one before
    // the run opens.
    AudioFormat noRate;
    noRate.channels = 2;
    noRate.bitsPerSample = 16;
    engine.SetAudioFormat(noRate);
    const std::string path = ScratchPath("refused") + ".3gp";
    // The open itself succeeds. The refusal comes afterwards, from the running export, and is
    // therefore reported as a failed run without any sample having been delivered.
    ASSERT_TRUE(Open(path, true, true));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(observer.failed, 1);
    EXPECT_EQ(observer.finished, 0);
    EXPECT_EQ(engine.Failure().kind, ERunFailure::kTrackRefused);
    std::vector<uint8_t> frame(kWidth * kHeight * 4);
    EXPECT_FALSE(engine.DeliverVideo(frame.data(), static_cast<uint32_t>(frame.size()), 0.0, 0.04));
    std::remove(path.c_str());
}

// The export writes the file, but another holds it locked when the tags should go in.
TEST_F(ExportFailure, ATagWriteThatFailsIsReportedInsteadOfTheEnd)
{
    const std::string path = ScratchPath("locked") + ".3gp";
    // At least one tag is needed, as it is the tag write that has to fail.
    CNameValueList tags;
    tags.Set("TT2", "Title");
    engine.SetTags(tags);
    ASSERT_TRUE(Open(path));
    DeliverFrames(3);
    int fd = -1;
    // The file may not exist yet right after the open, so its appearance is awaited for up to 500
    // * 10 ms = 5 s. It is opened without a create flag, so the test cannot make it itself.
    for (int i = 0; i < 500 && fd < 0; ++i) {
        fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            usleep(10000);
    }
    ASSERT_GE(fd, 0);
    // The lock is taken before EndVideo, so it is in place when the export finishes and the tags
    // are due. Such a lock is advisory: the export's own writes go on, and only code that asks for
    // a lock is stopped.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    engine.EndVideo();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(observer.failed, 1);
    EXPECT_EQ(observer.finished, 0);
    EXPECT_EQ(engine.Failure().kind, ERunFailure::kTagWrite);
    // Closing the descriptor gives up the lock before the file is read by the probe.
    close(fd);
    EXPECT_EQ(ProbeValue(path, "streams.stream.0.nb_frames"), "3") << "the movie itself is complete";
    std::remove(path.c_str());
}

// The registered catalogue's owner is gone; the run maps its tags with the catalogue it
// was given.
TEST_F(ExportFailure, TagsAreWrittenWithTheEnginesCatalogueWhenNoneIsRegistered)
{
    // Creates and releases catalogues in overlapping order, the first one before the second. After
    // the last owner is gone, no catalogue may remain registered.
    CTagCatalogue* own = CTagCatalogue::Create();
    ASSERT_NE(own, nullptr);
    catalogue->ReleaseOwner();
    catalogue = CTagCatalogue::Create();
    own->ReleaseOwner();
    catalogue->ReleaseOwner();
    catalogue = nullptr;
    CTagCatalogue* registered = CTagCatalogue::AcquireRegistered();
    ASSERT_EQ(registered, nullptr) << "no filter's catalogue is registered now";

    CTagCatalogue* fallback = CTagCatalogue::Create();
    // A catalogue created while none is registered becomes the registered one. Acquiring it also
    // takes a reference, which is given back at once so that it does not keep the catalogue alive.
    CTagCatalogue* stillRegistered = CTagCatalogue::AcquireRegistered();
    ASSERT_EQ(stillRegistered, fallback);
    stillRegistered->Release();
    // The engine must get the catalogue before its owner lets go, because from then on only the
    // engine's hold keeps it usable.
    engine.SetTagCatalogue(fallback);
    fallback->ReleaseOwner();
    // With nothing registered, the title found in the file can only have been mapped by the
    // catalogue given to the engine.
    ASSERT_EQ(CTagCatalogue::AcquireRegistered(), nullptr);

    const std::string path = ScratchPath("fallback") + ".3gp";
    CNameValueList tags;
    tags.Set("TT2", "Kept");
    engine.SetTags(tags);
    ASSERT_TRUE(Open(path));
    DeliverFrames(2);
    engine.EndVideo();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(observer.finished, 1);
    EXPECT_EQ(ProbeValue(path, "format.tags.title"), "Kept");
    // TearDown releases the fixture's catalogue, so a new one takes the place of the null pointer.
    catalogue = CTagCatalogue::Create();
    std::remove(path.c_str());
}
