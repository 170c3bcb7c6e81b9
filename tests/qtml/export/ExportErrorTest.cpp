// What the caller of an export hears of an output the exporter could not write: ioErr,
// with the system's own error left as the thread's last error (errno off Windows), and
// no file at the path.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>

#include <csignal>
#endif

#include "tests/support/ClientExportSession.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestSources.h"

#ifdef _WIN32
constexpr uint32_t kNoSuchFolder = ERROR_PATH_NOT_FOUND;
#else
constexpr uint32_t kNoSuchFolder = ENOENT;
#endif

TEST(ExportError, AnOutputThatCannotBeCreatedAnswersIoErrWithTheSystemsError)
{
    const std::string path = OutputPath("no-such-folder") + "/out.3gp";
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    CTestVideoSource video(32, 16, 90000, CTestVideoSource::Regular(3, 90000, 30), 1);
    ASSERT_EQ(session.Add(video), noErr);
    EXPECT_EQ(session.ExportTo(path), ioErr);
    EXPECT_EQ(session.exportError, kNoSuchFolder);
}

#ifndef _WIN32
// A write the system refuses for another reason than a full volume: past the process's
// file size limit.
TEST(ExportError, AWriteThatFailsAnswersIoErrWithTheSystemsErrorAndLeavesNoFile)
{
    COutputFile file("too-large.3gp");
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*signalBefore)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    CTestVideoSource video(64, 48, 90000, CTestVideoSource::Regular(60, 90000, 30), 2);
    ASSERT_EQ(session.Add(video), noErr);
    const OSErr exported = session.ExportTo(file.path);
    const uint32_t error = session.exportError;
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signalBefore);
    EXPECT_EQ(exported, ioErr);
    EXPECT_EQ(error, static_cast<uint32_t>(EFBIG));
    EXPECT_FALSE(FileExists(file.path));
}
#endif

// The settings' size limit: a file that comes out larger is not kept, an existing file
// of that name neither (the run owns its path), and the run says why; one within the
// limit, fast start or not, is kept whole.
TEST(ExportError, AFileOverTheSizeLimitIsNotKept)
{
    CClientExportSession measured;
    COutputFile file("size-limit.3gp");
    CTestVideoSource first(64, 48, 600, CTestVideoSource::Regular(30, 600, 15), 3);
    ASSERT_EQ(measured.Add(first), noErr);
    ASSERT_EQ(measured.ExportTo(file.path), noErr);
    const uint64_t size = ReadWholeFile(file.path).size();
    ASSERT_GT(size, 0u);
    const struct {
        uint32_t limit;
        bool fastStart;
        OSErr expected;
    } cases[] = {{static_cast<uint32_t>(size - 1), false, fsDataTooBigErr},
                 {static_cast<uint32_t>(size), false, noErr},
                 {static_cast<uint32_t>(size / 2), true, fsDataTooBigErr},
                 {static_cast<uint32_t>(size + 8192), true, noErr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + (c.fastStart ? " fast start" : ""));
        ASSERT_TRUE(WriteWholeFile(file.path, {1, 2, 3}));
        CClientExportSession session;
        CTestSettings settings = ExporterDefaults();
        settings.maxSize = c.limit;
        settings.fastStart = c.fastStart;
        ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
        CTestVideoSource video(64, 48, 600, CTestVideoSource::Regular(30, 600, 15), 3);
        ASSERT_EQ(session.Add(video), noErr);
        EXPECT_EQ(session.ExportTo(file.path), c.expected);
        if (c.expected == noErr) {
            EXPECT_LE(ReadWholeFile(file.path).size(), c.limit);
            EXPECT_GE(ReadWholeFile(file.path).size(), size);
        } else {
            EXPECT_FALSE(FileExists(file.path));
        }
    }
}
