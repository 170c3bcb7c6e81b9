// Every file operation of a tag write made to fail in turn: once (the writer puts the
// file back), and from there on (as if the process died, so nothing can be put back).
// Either way ffprobe must still find a complete 'moov' with the old or the new title.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/FileFaults.h"
#include "tagging/Mp4TagWriter.h"
#include "tests/support/AtomTestFiles.h"
#include "tests/support/FfmpegMovie.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

using Layout = MovieLayout;

namespace {

struct FaultCase {
    const char* name;
    Layout layout;
    bool mediaSizedToTheEnd;  // the last atom's size field 0
    // Tagged once before: with the title alone (the write then needs more room than the
    // old tags had), or with the title and the track (it fits where they were).
    int pretagged;
};

void PrintTo(const FaultCase& fault, std::ostream* out)
{
    *out << fault.name;
}

class Mp4Faults : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override { catalogue = CTagCatalogue::Create(); }
    void TearDown() override
    {
        win32::ArmFileFault(0);
        catalogue->ReleaseOwner();
    }

    CTagCatalogue* catalogue = nullptr;
    CMp4TagWriter writer;
};

std::string ProbeTitleAndStreams(const std::string& path)
{
    return RunCommand("ffprobe -v error -show_entries format=nb_streams:format_tags=title -of default=nw=1 " +
                      ShellQuoted(path), true)
        .output;
}

}  // namespace

TEST_P(Mp4Faults, AFailureAnywhereLeavesACompleteMoov)
{
    CScratchFolder dir;
    const std::string path = MakeFfmpegMovie(dir, GetParam().layout);
    atomtest::Bytes original = ReadWholeFile(path);
    if (GetParam().mediaSizedToTheEnd) {
        std::vector<atomtest::AtomInfo> top;
        ASSERT_TRUE(atomtest::Walk(original, 0, original.size(), top));
        ASSERT_EQ(top.back().type, "mdat");
        atomtest::SetBig32(original, top.back().offset, 0);
        ASSERT_TRUE(WriteWholeFile(path, original));
    }
    if (GetParam().pretagged > 0) {
        CNameValueList old;
        old.Set("TT2", "Old title");
        if (GetParam().pretagged == 2)
            old.Set("TRK", "9");
        ASSERT_EQ(writer.WriteTags(old, path.c_str()), Mp4TagResult::kWritten);
        original = ReadWholeFile(path);
    }
    const std::string oldProbe = ProbeTitleAndStreams(path);
    ASSERT_EQ(oldProbe, "nb_streams=2\nTAG:title=Old title\n");
    CNameValueList tags;
    tags.Set("TT2", "New title");
    tags.Set("TRK", "3");

    win32::ArmFileFault(0);
    ASSERT_EQ(writer.WriteTags(tags, path.c_str()), Mp4TagResult::kWritten);
    const int operations = win32::FileOperationCount();
    ASSERT_EQ(ProbeTitleAndStreams(path), "nb_streams=2\nTAG:title=New title\n");

    for (bool andAfter : {false, true}) {
        for (int failing = 1; failing <= operations; ++failing) {
            SCOPED_TRACE((andAfter ? "every operation from " : "operation ") + std::to_string(failing) + " of " +
                         std::to_string(operations) + " failing");
            ASSERT_TRUE(WriteWholeFile(path, original));
            win32::ArmFileFault(failing, andAfter);
            Mp4TagResult result = writer.WriteTags(tags, path.c_str());
            win32::ArmFileFault(0);
            atomtest::Bytes after = ReadWholeFile(path);
            if (result == Mp4TagResult::kFileNotRestored) {
                EXPECT_TRUE(andAfter) << "a single failure can always be put back";
            } else {
                EXPECT_TRUE(result == Mp4TagResult::kFileError || result == Mp4TagResult::kCannotOpen)
                    << static_cast<int>(result);
                EXPECT_TRUE(after == original) << "reported as put back, but changed";
                continue;
            }
            std::string probe = ProbeTitleAndStreams(path);
            EXPECT_TRUE(probe == oldProbe || probe == "nb_streams=2\nTAG:title=New title\n") << probe;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Mp4Faults,
                         ::testing::Values(FaultCase{"MoovLast", Layout::kMoovLast, false, 0},
                                           FaultCase{"MoovFirstRewritten", Layout::kMoovFirst, false, 0},
                                           FaultCase{"MoovFirstMediaToTheEnd", Layout::kMoovFirst, true, 0},
                                           FaultCase{"MoovLastRetiredSpaceReused", Layout::kMoovLast, false, 2},
                                           FaultCase{"MoovFirstIntoTheRoomAfter", Layout::kMoovFirst, false, 1}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });
