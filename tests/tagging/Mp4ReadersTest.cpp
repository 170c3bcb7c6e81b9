// Files tagged by the writer, read back by readers we did not write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tagging/Mp4TagWriter.h"
#include "tests/support/AtomTestFiles.h"
#include "tests/support/FfmpegMovie.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

using Layout = MovieLayout;

namespace {

const bool kTools = CRequiredTools::Add({ETool::kMutagen, ETool::kExiftool, ETool::kAtomicParsley});

struct Tag {
    const char* tagId;
    const char* text;
    const char* ffprobe;
    const char* mutagen;
    const char* exiftool;  // null where exiftool shows the item as binary data
    const char* easyMp4;   // mutagen's EasyMP4 key, or null where it has none
    const char* gstreamer;  // or null where it has none
};

// One tag per item type ffprobe names; the text of each reader's line for it. Every
// reader shows each tag under its own name: the artist is no album artist or author.
const Tag kTags[] = {
    {"TT2", "Hello world", "TAG:title=Hello world", "\xC2\xA9nam=Hello world", "Title", "title", "title"},
    {"TP1", "The Artist", "TAG:artist=The Artist", "\xC2\xA9" "ART=The Artist", "Artist", "artist", "artist"},
    {"TP2", "All of Us", "TAG:album_artist=All of Us", "aART=All of Us", "AlbumArtist", "albumartist",
     "album artist"},
    {"TAL", "The Album", "TAG:album=The Album", "\xC2\xA9" "alb=The Album", "Album", "album", "album"},
    {"COM", "A comment", "TAG:comment=A comment", "\xC2\xA9" "cmt=A comment", "Comment", "comment", "comment"},
    {"TCO", "Rock", "TAG:genre=Rock", "\xC2\xA9gen=Rock", "Genre", "genre", "genre"},
    {"TYE", "2024", "TAG:date=2024", "\xC2\xA9" "day=2024", "ContentCreateDate", "date", "datetime"},
    {"TCM", "Gr\xC3\xBC\xC3\x9F" "e", "TAG:composer=Gr\xC3\xBC\xC3\x9F" "e", "\xC2\xA9" "wrt=Gr\xC3\xBC\xC3\x9F" "e",
     "Composer", nullptr, "composer"},
    {"TCR", "\xC2\xA9 2024 Someone", "TAG:copyright=\xC2\xA9 2024 Someone", "cprt=\xC2\xA9 2024 Someone", "Copyright",
     "copyright", "copyright"},
    {"TRK", "7/12", "TAG:track=7/12", "trkn=(7, 12)", "TrackNumber", "tracknumber", "track number"},
    // The lyricist's freeform item, which exiftool shows by its name as binary data and
    // GStreamer and EasyMP4 leave out.
    {"TXT", "The Writer", "TAG:LYRICIST=The Writer",
     "----:com.apple.iTunes:LYRICIST=MP4FreeForm(b'The Writer', <AtomDataType.UTF8: 1>)", nullptr, nullptr, nullptr},
};

// Matches a complete line, so "TAG:title=Hello" is not found in "TAG:title=Hello world". The
// newline put in front lets the first line match; a last line without its newline does not count.
bool HasLine(const std::string& output, const std::string& line)
{
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// exiftool -s lines: the tag name padded with blanks, then ": value".
bool HasExifLine(const std::string& output, const std::string& name, const std::string& value)
{
    // The search runs on a copy with one extra newline in front. The hit is that newline, so the
    // name itself starts at the same index in the unprefixed output, and 'at' can be used there
    // directly. The blank after the name stops "Title" from matching a longer name.
    size_t at = ("\n" + output).find("\n" + name + " ");
    if (at == std::string::npos)
        return false;
    // If the line is the last one and has no newline, 'end' is npos and substr simply takes the
    // rest.
    size_t end = output.find('\n', at);
    std::string line = output.substr(at, end - at);
    // The value is compared with the end of the line, so the width of the padding does not matter.
    // The length check comes first because the subtraction would wrap around for a line shorter
    // than the value.
    return line.size() >= value.size() && line.compare(line.size() - value.size(), value.size(), value) == 0 &&
           line.find(": ") != std::string::npos;
}

// Runs each test once per movie layout. The catalogue is not passed to WriteTags, yet it has to
// exist while the writer works: without one no tag is mapped to an item. That is why it spans the
// whole test, from SetUp to TearDown.
class Mp4Readers : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override { catalogue = CTagCatalogue::Create(); }
    void TearDown() override { catalogue->ReleaseOwner(); }

    CTagCatalogue* catalogue = nullptr;
    CMp4TagWriter writer;
};

}  // namespace

TEST_P(Mp4Readers, EveryReaderSeesTheTagsAndTheMediaIsUntouched)
{
    CScratchFolder dir;
    std::string path = MakeFfmpegMovie(dir, GetParam());
    const atomtest::Bytes before = ReadWholeFile(path);
    const std::string checksums = PacketChecksums(path);
    CNameValueList tags;
    for (const Tag& tag : kTags)
        tags.Set(tag.tagId, tag.text);
    ASSERT_EQ(writer.WriteTags(tags, path.c_str()), Mp4TagResult::kWritten);

    std::string probe = ProbeTags(path);
    std::string mutagen = RunCommand("mutagen-inspect " + ShellQuoted(path), true).output;
    std::string exif = RunCommand("exiftool -s " + ShellQuoted(path), true).output;
    std::string parsley = RunCommand("AtomicParsley " + ShellQuoted(path) + " -t", true).output;
    // EasyMP4 as a player's library uses it: its keys, one "key=value" a line.
    std::string easy = RunCommand("/usr/bin/python3 -c 'import sys, mutagen.easymp4 as e\n"
                                  "for k, v in e.EasyMP4(sys.argv[1]).items(): print(k + \"=\" + v[0])' " +
                                  ShellQuoted(path), true).output;
    std::string gst = RunCommand("gst-discoverer-1.0 -v " + ShellQuoted(path), true).output;
    std::string tree = RunCommand("AtomicParsley " + ShellQuoted(path) + " -T", true).output;
    for (const Tag& tag : kTags) {
        EXPECT_TRUE(HasLine(probe, tag.ffprobe)) << tag.ffprobe << " not in\n" << probe;
        EXPECT_TRUE(HasLine(mutagen, tag.mutagen)) << tag.mutagen << " not in\n" << mutagen;
        std::string exifValue = tag.tagId == std::string("TRK") ? "7 of 12" : tag.text;
        if (tag.exiftool != nullptr) {
            EXPECT_TRUE(HasExifLine(exif, tag.exiftool, exifValue)) << tag.exiftool << " not in\n" << exif;
        }
        if (tag.easyMp4 != nullptr) {
            std::string value = tag.tagId == std::string("TRK") ? "7/12" : tag.text;
            EXPECT_TRUE(HasLine(easy, std::string(tag.easyMp4) + "=" + value)) << tag.easyMp4 << " not in\n" << easy;
        }
        std::string gstValue = tag.tagId == std::string("TRK") ? "7" : tag.text;
        if (tag.gstreamer != nullptr) {
            EXPECT_NE(gst.find("\n      " + std::string(tag.gstreamer) + ": " + gstValue + "\n"), std::string::npos)
                << tag.gstreamer << " not in\n" << gst;
        }
    }
    EXPECT_EQ(RunCommand("exiftool -b -QuickTime:LYRICIST " + ShellQuoted(path), true).output, "The Writer");
    EXPECT_NE(tree.find("Atom \xC2\xA9nam @ "), std::string::npos) << tree;
    // For the 3GP brand AtomicParsley lists only 3GPP asset atoms as tags.
    if (GetParam() != Layout::kThirdGeneration) {
        EXPECT_NE(parsley.find("Atom \"\xC2\xA9nam\" contains: Hello world"), std::string::npos) << parsley;
    }
    // What the tags name is replaced; what they do not name (ffmpeg's artist and encoder
    // items) is kept.
    EXPECT_EQ(probe.find("Old title"), std::string::npos) << "the old title still counts:\n" << probe;
    // ffmpeg's 3GP keeps its tags as 3GPP assets beside 'meta', not as items.
    if (GetParam() != Layout::kThirdGeneration) {
        EXPECT_NE(probe.find("TAG:encoder=Lavf"), std::string::npos) << probe;
        EXPECT_EQ(mutagen.find("Old artist"), std::string::npos) << "the artist replaces ffmpeg's:\n" << mutagen;
    }

    EXPECT_EQ(DecodeComplaints(path), "");
    EXPECT_EQ(PacketChecksums(path), checksums);

    const atomtest::Bytes after = ReadWholeFile(path);
    std::vector<atomtest::AtomInfo> oldTop, newTop;
    ASSERT_TRUE(atomtest::Walk(before, 0, before.size(), oldTop));
    ASSERT_TRUE(atomtest::Walk(after, 0, after.size(), newTop));
    const atomtest::AtomInfo* oldMoov = atomtest::Find(oldTop, "moov");
    const atomtest::AtomInfo* newMoov = atomtest::Find(newTop, "moov");
    ASSERT_NE(newMoov, nullptr);
    if (GetParam() == Layout::kMoovFirst) {
        // No room beside it: rewritten with the media behind it, still first.
        EXPECT_EQ(newMoov->offset, oldMoov->offset);
        EXPECT_EQ(newTop[newMoov - newTop.data() + 1].type, "free") << "room for the next tags";
        EXPECT_EQ(newTop.back().type, "mdat");
    } else {
        EXPECT_EQ(newTop.back().type, "moov");
        EXPECT_EQ(newTop.back().offset, oldMoov->offset) << "'moov' stays where it was";
        EXPECT_EQ(after.size() - before.size(), newTop.back().size - oldMoov->size) << "grows by the 'udta' only";
    }
}

// The two lists overlap in one tag only. The title is in both and must be replaced, the album is
// only in the first and must be kept, and the year is only in the second and must be added.
TEST_P(Mp4Readers, TheSecondWriteReplacesWhatItNamesAndKeepsTheRest)
{
    CScratchFolder dir;
    std::string path = MakeFfmpegMovie(dir, GetParam());
    CNameValueList first;
    first.Set("TT2", "First title");
    first.Set("TAL", "First album");
    ASSERT_EQ(writer.WriteTags(first, path.c_str()), Mp4TagResult::kWritten);
    const size_t onceSize = ReadWholeFile(path).size();
    CNameValueList second;
    second.Set("TT2", "Second title");
    second.Set("TYE", "2024");
    ASSERT_EQ(writer.WriteTags(second, path.c_str()), Mp4TagResult::kWritten);

    std::string probe = ProbeTags(path);
    for (const char* line : {"TAG:title=Second title", "TAG:album=First album", "TAG:date=2024"})
        EXPECT_TRUE(HasLine(probe, line)) << line << " not in\n" << probe;
    EXPECT_EQ(probe.find("First title"), std::string::npos) << probe;
    // Only an upper bound is checked, because the layouts differ: room left by the first write can
    // take the second tags without any growth, while a 'moov' at the end may grow again.
    EXPECT_LE(ReadWholeFile(path).size(), onceSize + 512) << "grows by one 'udta' at most";
    EXPECT_EQ(DecodeComplaints(path), "");
}

// The 3GPP assets beside 'meta', which 3GP readers show: one for each tag that has one
// (the artist as author and performer), with the undetermined language and UTF-8 text;
// an empty text removes the asset with the item, clearing removes them all, and ffmpeg's
// own assets go with the tags that replace them.
TEST(Mp4Assets, ThreeGppReadersSeeTheAssetsAndLoseThemWithTheItems)
{
    CTagCatalogue* catalogue = CTagCatalogue::Create();
    CMp4TagWriter writer;
    CScratchFolder dir;
    std::string path = MakeFfmpegMovie(dir, Layout::kThirdGeneration);
    CNameValueList tags;
    for (const Tag& tag : kTags)
        tags.Set(tag.tagId, tag.text);
    ASSERT_EQ(writer.WriteTags(tags, path.c_str()), Mp4TagResult::kWritten);
    const std::string parsley = RunCommand("AtomicParsley " + ShellQuoted(path) + " -t", true).output;
    for (const char* line : {"User data \"titl\" [lang=und (utf8)] : Hello world",
                             "User data \"auth\" [lang=und (utf8)] : The Artist",
                             "User data \"perf\" [lang=und (utf8)] : The Artist",
                             "User data \"albm\" [lang=und (utf8)] : The Album",
                             "User data \"dscp\" [lang=und (utf8)] : A comment",
                             "User data \"gnre\" [lang=und (utf8)] : Rock", "User data \"yrrc\" : 2024",
                             "User data \"cprt\" [lang=und (utf8)] : \xC2\xA9 2024 Someone"})
        EXPECT_NE(parsley.find(line), std::string::npos) << line << " not in\n" << parsley;
    EXPECT_EQ(parsley.find("Old title"), std::string::npos) << parsley;
    const std::string exif = RunCommand("exiftool -s " + ShellQuoted(path), true).output;
    EXPECT_TRUE(HasExifLine(exif, "Performer", "The Artist")) << exif;
    EXPECT_TRUE(HasExifLine(exif, "Year", "2024")) << exif;
    // ffprobe takes a 3GPP 'cprt' for a QuickTime text and shows an empty copyright-eng
    // for it, as for ffmpeg's own 3GP; the copyright it shows is the item's.
    EXPECT_TRUE(HasLine(ProbeTags(path), "TAG:copyright=\xC2\xA9 2024 Someone")) << ProbeTags(path);

    CNameValueList removal;
    removal.Set("TT2", "");
    removal.Set("TCR", "");
    ASSERT_EQ(writer.WriteTags(removal, path.c_str()), Mp4TagResult::kWritten);
    std::string after = RunCommand("AtomicParsley " + ShellQuoted(path) + " -t", true).output;
    EXPECT_EQ(after.find("\"titl\""), std::string::npos) << after;
    EXPECT_EQ(after.find("\"cprt\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"albm\""), std::string::npos) << after;
    EXPECT_EQ(ProbeTags(path).find("TAG:title="), std::string::npos);
    // No copyright set, no 'cprt' of either kind: nothing ffprobe could show empty.
    EXPECT_EQ(ProbeTags(path).find("TAG:copyright"), std::string::npos) << ProbeTags(path);

    CNameValueList none;
    ASSERT_EQ(writer.WriteTags(none, path.c_str(), nullptr, true), Mp4TagResult::kWritten);
    after = RunCommand("AtomicParsley " + ShellQuoted(path) + " -t", true).output;
    EXPECT_EQ(after.find("User data"), std::string::npos) << after;
    EXPECT_EQ(DecodeComplaints(path), "");
    catalogue->ReleaseOwner();
}

// Edit after edit with ever longer tags, on a 'moov' before the media: the room left
// after 'moov' takes them, and when it runs out the rewrite leaves more, so rewrites get
// rarer and the free boxes after 'moov' never pile up.
TEST(Mp4Retagging, GrowingTagsOnAMoovFirstFileRewriteItRarely)
{
    CTagCatalogue* catalogue = CTagCatalogue::Create();
    CMp4TagWriter writer;
    CScratchFolder dir;
    std::string path = MakeFfmpegMovie(dir, Layout::kMoovFirst);
    const std::string checksums = PacketChecksums(path);
    int rewrites = 0;
    for (int edit = 1; edit <= 12; ++edit) {
        CNameValueList tags;
        tags.Set("COM", std::string(edit * 500, 'c').c_str());
        ASSERT_EQ(writer.WriteTags(tags, path.c_str()), Mp4TagResult::kWritten) << "edit " << edit;
        rewrites += writer.Rewrote();
        const atomtest::Bytes file = ReadWholeFile(path);
        std::vector<atomtest::AtomInfo> top;
        ASSERT_TRUE(atomtest::Walk(file, 0, file.size(), top));
        EXPECT_LE(atomtest::CountOf(top, "free"), 1) << "edit " << edit;
    }
    EXPECT_LE(rewrites, 3) << "each rewrite leaves room for more than the last";
    EXPECT_TRUE(HasLine(ProbeTags(path), "TAG:comment=" + std::string(6000, 'c')));
    EXPECT_EQ(PacketChecksums(path), checksums);
    EXPECT_EQ(DecodeComplaints(path), "");
    catalogue->ReleaseOwner();
}

TEST(Mp4Fragmented, AFragmentedFileWithoutRoomIsRefusedUnchanged)
{
    CScratchFolder dir;
    CTagCatalogue* catalogue = CTagCatalogue::Create();
    std::string path = dir.File("fragmented.mp4");
    // Two seconds at 10 frames a second give 20 frames, with a keyframe at least every 5. A
    // fragment starts at a keyframe, so several 'moof' boxes follow a 'moov' that holds no
    // samples.
    CCommandResult made = RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 2 "
                                     "-c:v mpeg4 -g 5 -movflags frag_keyframe+empty_moov " +
                                     ShellQuoted(path), true);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const atomtest::Bytes before = ReadWholeFile(path);
    CNameValueList tags;
    tags.Set("TT2", "A fragmented title");
    CMp4TagWriter writer;
    // Growing 'moov' here would push the fragments back, so the write has to refuse, and the
    // comparison below shows that it did so before changing a byte.
    EXPECT_EQ(writer.WriteTags(tags, path.c_str()), Mp4TagResult::kNoRoom);
    EXPECT_TRUE(ReadWholeFile(path) == before);

    // With room after 'moov', the tags go in place and 'moov' stays before the fragments.
    // The room moves the fragments, so their data offsets must count from each 'moof'.
    made = RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 2 -c:v mpeg4 -g 5 "
                      "-movflags frag_keyframe+empty_moov+default_base_moof " +
                      ShellQuoted(path), true);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const atomtest::Bytes relative = ReadWholeFile(path);
    std::vector<atomtest::AtomInfo> top;
    ASSERT_TRUE(atomtest::Walk(relative, 0, relative.size(), top));
    const atomtest::AtomInfo* moov = atomtest::Find(top, "moov");
    ASSERT_NE(moov, nullptr);
    const uint64_t moovEnd = moov->offset + moov->size;
    // The padded file is the old start up to the end of 'moov', then a 'free' box of 1024 bytes (8
    // of header and 1016 of zeros), then the fragments as they were.
    atomtest::Bytes padded(relative.begin(), relative.begin() + moovEnd);
    atomtest::Bytes room = atomtest::Atom("free", atomtest::Bytes(1016, 0));
    padded.insert(padded.end(), room.begin(), room.end());
    padded.insert(padded.end(), relative.begin() + moovEnd, relative.end());
    ASSERT_TRUE(WriteWholeFile(path, padded));
    // Taken from the padded file, not the one ffmpeg made, so the later comparison measures the
    // tag write alone.
    const std::string checksums = PacketChecksums(path);
    EXPECT_EQ(writer.WriteTags(tags, path.c_str()), Mp4TagResult::kWritten);
    // The new user data is taken out of the 1024 spare bytes: 'moov' grows, 'free' shrinks by the
    // same amount, and the first 'moof' stays where it was.
    EXPECT_EQ(ReadWholeFile(path).size(), padded.size());
    EXPECT_TRUE(HasLine(ProbeTags(path), "TAG:title=A fragmented title")) << ProbeTags(path);
    EXPECT_EQ(PacketChecksums(path), checksums);
    std::vector<atomtest::AtomInfo> after;
    const atomtest::Bytes tagged = ReadWholeFile(path);
    ASSERT_TRUE(atomtest::Walk(tagged, 0, tagged.size(), after));
    EXPECT_EQ(after[1].type, "moov");
    EXPECT_EQ(after[2].type, "free");
    EXPECT_EQ(after[3].type, "moof");
    catalogue->ReleaseOwner();
}

// The generator's names become part of the test names and have to be unique. A further layout
// needs its own case, since it would otherwise share "ThirdGeneration" with the default.
INSTANTIATE_TEST_SUITE_P(Layouts, Mp4Readers,
                         ::testing::Values(Layout::kMoovLast, Layout::kMoovFirst, Layout::kThirdGeneration),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             switch (info.param) {
                             case Layout::kMoovLast:
                                 return "MoovLast";
                             case Layout::kMoovFirst:
                                 return "MoovFirst";
                             default:
                                 return "ThirdGeneration";
                             }
                         });
