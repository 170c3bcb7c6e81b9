// The qt3gp-tag program as a user runs it: usage, exit codes, warnings and the listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/AtomTestFiles.h"
#include "tests/support/FfmpegMovie.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

// The exit code and the two output streams of one run, kept apart because the tests check which of
// them a message went to.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// The command goes through a shell, so the caller has to quote the paths in the arguments.
// Standard error goes to a file in the scratch folder and is read back once the command is done;
// each run overwrites the file of the one before.
ToolRun RunTool(const CScratchFolder& dir, const std::string& arguments)
{
    std::string errors = dir.File("stderr");
    CCommandResult outcome = RunCommand(std::string(QT3GP_TAG_TOOL) + " " + arguments + " 2>" + ShellQuoted(errors));
    return {outcome.exitCode, outcome.output, ReadWholeText(errors)};
}

// Counts newlines, so a last line without one is not counted: "a\nb" gives 1.
int LineCount(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

}  // namespace

TEST(TagTool, UsageErrorsExitWithTwo)
{
    CScratchFolder dir;
    // The file is never created. A run that got as far as opening it would exit with 1, as the
    // last test shows, so the 2 expected here must come from the arguments alone.
    const std::string file = ShellQuoted(dir.File("any.mp4"));
    // In turn: no arguments, a tag without '=', an empty id, a bad tag after a good one, --list
    // with something after it, an unknown long option, an option without its text, and an unknown
    // short option.
    const std::vector<std::string> cases = {
        "", file + " TT2", file + " =Hello", file + " TT2=Hello NoEquals", "--list extra", "--bogus TT2=x",
        file + " --title", "-x " + file,
    };
    for (const std::string& arguments : cases) {
        ToolRun run = RunTool(dir, arguments);
        EXPECT_EQ(run.status, 2) << "qt3gp-tag " << arguments;
        EXPECT_NE(run.err.find("usage: qt3gp-tag [options] FILE [ID=TEXT ...]"), std::string::npos) << run.err;
    }
    // Help that was asked for is a success and opens standard output, whereas the same text after
    // an error goes to standard error.
    for (const char* help : {"-h", "--help"}) {
        ToolRun run = RunTool(dir, help);
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.out.find("usage: qt3gp-tag"), 0u) << run.out;
    }
}

TEST(TagTool, ListsTagIdDisplayNameAndItemType)
{
    CScratchFolder dir;
    ToolRun run = RunTool(dir, "--list");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // One line for each catalogue row that has a display name; the second COM and TCO rows have
    // none, so 30 rows give 28 lines.
    EXPECT_EQ(LineCount(run.out), 28);
    for (const char* line : {"TT2\tTitle\t\xC2\xA9nam\n", "TRK\tTrack Number\ttrkn\n", "WAR\tArist URL\t-\n",
                             "COM\tComments\t\xC2\xA9" "cmt\n", "TCO\tGenre\t\xC2\xA9gen\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " not in\n" << run.out;
}

TEST(TagTool, WritesTagsInOrderAndWarnsAboutUnmappedIds)
{
    CScratchFolder dir;
    std::string movie = MakeFfmpegMovie(dir, MovieLayout::kMoovFirst);
    // Only the first '=' divides an argument, so TAL gets the text "A=B". Items new to the file
    // follow those it already has, in argument order: album, track and date come after the
    // encoder.
    ToolRun run = RunTool(dir, ShellQuoted(movie) + " TT2=Hello WCP=http://example.org 'TAL=A=B' TRK=3 TP3=Someone TYE=x");
    // Ids without an item type only cause warnings as long as something else can be written.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    // One line about the rewrite and one warning each for WCP and TP3.
    EXPECT_EQ(LineCount(run.err), 3) << run.err;
    EXPECT_NE(run.err.find("the file was rewritten, 'moov' still first"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("warning: tag id WCP"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("warning: tag id TP3"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("TYE"), std::string::npos) << "a year is text: " << run.err;
    // ffmpeg's own artist and encoder items stay; the title is replaced in its place.
    EXPECT_EQ(ProbeTags(movie), "TAG:major_brand=isom\nTAG:minor_version=512\nTAG:compatible_brands=isomiso2mp41\n"
                                   "TAG:title=Hello\nTAG:artist=Old artist\nTAG:encoder=Lavf59.27.100\n"
                                   "TAG:album=A=B\nTAG:track=3\nTAG:date=x\n");
}

TEST(TagTool, KeepsWhatARunDoesNotNameRemovesClearsAndShows)
{
    CScratchFolder dir;
    std::string movie = MakeFfmpegMovie(dir, MovieLayout::kMoovLast);
    const std::string file = ShellQuoted(movie);
    struct {
        const char* arguments;
        const char* shown;  // what qt3gp-tag FILE prints afterwards, less ffmpeg's items
    } const steps[] = {
        {"TT2=A TP1=B", "TT2\t\xC2\xA9nam\tA\nTP1\t\xC2\xA9" "ART\tB\n"},
        {"TYE=2024", "TT2\t\xC2\xA9nam\tA\nTP1\t\xC2\xA9" "ART\tB\nTYE\t\xC2\xA9" "day\t2024\n"},
        {"--track 3/12 --title Named", "TT2\t\xC2\xA9nam\tNamed\nTP1\t\xC2\xA9" "ART\tB\nTYE\t\xC2\xA9" "day\t2024\n"
                                        "TRK\ttrkn\t3/12\n"},
        {"TP1=", "TT2\t\xC2\xA9nam\tNamed\nTYE\t\xC2\xA9" "day\t2024\nTRK\ttrkn\t3/12\n"},
        {"WCP=unmapped", "TT2\t\xC2\xA9nam\tNamed\nTYE\t\xC2\xA9" "day\t2024\nTRK\ttrkn\t3/12\n"},
        {"TRK=x7", "TT2\t\xC2\xA9nam\tNamed\nTYE\t\xC2\xA9" "day\t2024\nTRK\ttrkn\t3/12\n"},
        {"--clear", ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.arguments);
        ToolRun run = RunTool(dir, std::string(step.arguments).find("--") == 0 ? std::string(step.arguments) + " " + file
                                                                                 : file + " " + step.arguments);
        const bool nothing = std::string(step.arguments) == "WCP=unmapped" || std::string(step.arguments) == "TRK=x7";
        EXPECT_EQ(run.status, nothing ? 1 : 0) << run.err;
        ToolRun shown = RunTool(dir, file);
        EXPECT_EQ(shown.status, 0) << shown.err;
        std::string ours;
        for (size_t at = 0; at < shown.out.size();) {
            size_t end = shown.out.find('\n', at) + 1;
            std::string line = shown.out.substr(at, end - at);
            if (line.find("Old ") == std::string::npos && line.find("Lavf") == std::string::npos)
                ours += line;
            at = end;
        }
        EXPECT_EQ(ours, step.shown);
        if (std::string(step.arguments) == "--clear") {
            EXPECT_EQ(shown.out, "") << "--clear removes every item";
        }
    }
    EXPECT_NE(ProbeTags(movie).find("TAG:major_brand"), std::string::npos);
    EXPECT_EQ(ProbeTags(movie).find("title"), std::string::npos) << ProbeTags(movie);
}

TEST(TagTool, FailuresExitWithOneAndLeaveTheFileAsItWas)
{
    CScratchFolder dir;
    const atomtest::Bytes ftyp = atomtest::Atom("ftyp", atomtest::Text("isom\0\0\0\0isom"));
    const atomtest::Bytes moof = atomtest::Atom("moof", atomtest::Atom("mfhd", atomtest::Bytes(8, 0)));
    const uint32_t media = static_cast<uint32_t>(ftyp.size() + atomtest::MoovWith({}, 0).size() + moof.size()) + 8;
    const atomtest::Bytes moov = atomtest::MoovWith({}, media);
    struct {
        const char* name;
        atomtest::Bytes file;
        const char* reason;
    } const cases[] = {
        {"no-moov.mp4", atomtest::Cat({ftyp, atomtest::Atom("mdat", atomtest::Pattern(32, 3))}), "no top-level 'moov'"},
        {"movie.avi", atomtest::Cat({atomtest::Text("RIFF"), atomtest::Bytes{0x10, 0, 0, 0}, atomtest::Text("AVI LIST")}),
         "not an MP4 or 3GP file"},
        {"fragmented.mp4", atomtest::Cat({ftyp, moov, moof, atomtest::Atom("mdat", atomtest::Pattern(64, 3))}),
         "no room after it"},
        // Four bytes of a chunk offset flipped: ffprobe still reads such a file.
        {"damaged.mp4",
         atomtest::Cat({ftyp, atomtest::Atom("mdat", atomtest::Pattern(64, 3)), atomtest::MoovWith({}, 0xA5A5A5A5u)}),
         "damaged: a chunk offset"},
        {"malformed.mp4", atomtest::Cat({ftyp, moov, atomtest::RawAtom(4, "mdat", {})}), "malformed atoms"},
        {"locked.mp4", atomtest::Cat({ftyp, moov}), "cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File(c.name);
        ASSERT_TRUE(WriteWholeFile(path, c.file));
        bool lock = std::string(c.name) == "locked.mp4";
        HANDLE holder = lock ? CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr)
                             : INVALID_HANDLE_VALUE;
        ToolRun run = RunTool(dir, ShellQuoted(path) + " TT2=Hello");
        if (lock)
            CloseHandle(holder);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(LineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_TRUE(ReadWholeFile(path) == c.file);
    }
    ToolRun missing = RunTool(dir, ShellQuoted(dir.File("missing.mp4")) + " TT2=Hello");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

// A file an earlier version tagged: its items are listed as the tags they hold, and
// the next write moves them where players look.
TEST(TagTool, ListsAnEarlierVersionsItemsAsTheirTags)
{
    CScratchFolder dir;
    auto text = [](const char* type, const char* value) {
        return atomtest::Atom(type, atomtest::Atom("data", atomtest::Cat({atomtest::Bytes{0, 0, 0, 1},
                                                                         atomtest::Bytes(4, 0), atomtest::Text(value)})));
    };
    const atomtest::Bytes ftyp = atomtest::Atom("ftyp", atomtest::Text("isom\0\0\0\0isom"));
    const atomtest::Bytes items = atomtest::Cat({text("\xA9" "aut", "Artist"), text("\xA9" "ART", "Album artist"),
                                                 text("\xA9" "com", "Composer"), text("\xA9" "cpy", "(c)")});
    const atomtest::Bytes udta =
        atomtest::Atom("udta", atomtest::Atom("meta", atomtest::Cat({atomtest::Bytes(4, 0), atomtest::Atom("ilst", items)})));
    const std::string path = dir.File("earlier.mp4");
    ASSERT_TRUE(WriteWholeFile(path, atomtest::Cat({ftyp, atomtest::Atom("mdat", atomtest::Pattern(64, 3)),
                                                    atomtest::MoovWith(udta, static_cast<uint32_t>(ftyp.size()) + 8)})));
    ToolRun shown = RunTool(dir, ShellQuoted(path));
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "TP1\t\xC2\xA9" "aut\tArtist\nTP2\t\xC2\xA9" "ART\tAlbum artist\nTCM\t\xC2\xA9" "com\tComposer\n"
                         "TCR\t\xC2\xA9" "cpy\t(c)\n");
    ToolRun written = RunTool(dir, ShellQuoted(path) + " TT2=Title");
    EXPECT_EQ(written.status, 0) << written.err;
    shown = RunTool(dir, ShellQuoted(path));
    EXPECT_EQ(shown.out, "TP1\t\xC2\xA9" "ART\tArtist\nTP2\taART\tAlbum artist\nTCM\t\xC2\xA9wrt\tComposer\n"
                         "TCR\tcprt\t(c)\nTT2\t\xC2\xA9nam\tTitle\n");
}
