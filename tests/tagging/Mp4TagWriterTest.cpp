// The tag writer on small hand-made files: where 'moov' ends up, what becomes 'free',
// what must stay untouched, and the malformed structures that must leave a file as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/win32.h"
#include "tagging/Mp4TagWriter.h"
#include "tagging/ThreeGppAssets.h"
#include "tests/support/AtomTestFiles.h"
#include "tests/support/FileContents.h"

using atomtest::AtomInfo;
using atomtest::Atom;
using atomtest::Bytes;
using atomtest::Cat;
using atomtest::RawAtom;

namespace {

// The payload is the major brand, four zero bytes of minor version and two compatible brands. The
// zeros lie inside the literal, so code that read it as a C string would stop after the first
// brand.
const Bytes kFtyp = Atom("ftyp", atomtest::Text("isom\0\0\0\0isom3gp6"));
const Bytes kMedia = atomtest::Pattern(64, 1);

// The chunk offsets of a 'moov' placed before the media need the 'moov' size first.
Bytes MoovFirst(const Bytes& extraChildren)
{
    // The first build uses offset 0 only to learn the size. This works because chunk offsets have
    // a fixed width, so their values do not change the length of 'moov'.
    uint32_t moovSize = static_cast<uint32_t>(atomtest::MoovWith(extraChildren, 0).size());
    // The media bytes start after 'ftyp', 'moov' and the 8-byte 'mdat' header, and that sum is the
    // base for the chunk offsets.
    Bytes moov = atomtest::MoovWith(extraChildren, static_cast<uint32_t>(kFtyp.size()) + moovSize + 8);
    return Cat({kFtyp, moov, Atom("mdat", kMedia)});
}

Bytes MoovLast(const Bytes& extraChildren)
{
    // Nothing has to be measured here: the media comes before 'moov', so its position depends only
    // on 'ftyp' and the 'mdat' header.
    uint32_t media = static_cast<uint32_t>(kFtyp.size()) + 8;
    return Cat({kFtyp, Atom("mdat", kMedia), atomtest::MoovWith(extraChildren, media)});
}

// Another tool's item, which a write that does not name it keeps.
const Bytes kOtherItem = Atom("\xA9too", Atom("data", Cat({Bytes{0, 0, 0, 1}, Bytes(4, 0), atomtest::Text("old tool")})));
// The four zero bytes in front of the list are the version and flags of 'meta', which come before
// its children.
const Bytes kOldUdta = Atom("udta", Atom("meta", Cat({Bytes(4, 0), Atom("ilst", kOtherItem)})));

// A failed walk is recorded as a test failure, but the atoms found up to then are still returned,
// since ASSERT cannot be used in a function that returns a value.
std::vector<AtomInfo> TopLevel(const Bytes& data)
{
    std::vector<AtomInfo> atoms;
    EXPECT_TRUE(atomtest::Walk(data, 0, data.size(), atoms));
    return atoms;
}

// Follows trak, mdia, minf, stbl and stco by taking the first child at each level below the track.
// This fits the tables these tests build, not any 'moov'; only the first track is read, and a
// level without children makes at(0) throw.
std::vector<uint32_t> ChunkOffsets(const Bytes& data, const AtomInfo& moov)
{
    std::vector<uint32_t> offsets;
    std::vector<AtomInfo> children = atomtest::Children(data, moov);
    const AtomInfo* trak = atomtest::Find(children, "trak");
    if (trak == nullptr)
        return offsets;
    AtomInfo mdia = atomtest::Children(data, *trak).at(0);
    AtomInfo minf = atomtest::Children(data, mdia).at(0);
    AtomInfo stbl = atomtest::Children(data, minf).at(0);
    AtomInfo stco = atomtest::Children(data, stbl).at(0);
    // In 'stco' the count follows the 8-byte header and 4 bytes of version and flags, hence 12.
    // The 4-byte entries start at 16, so entry 2 is at 24.
    uint32_t count = atomtest::Big32(data, stco.offset + 12);
    for (uint32_t i = 0; i < count; ++i)
        offsets.push_back(atomtest::Big32(data, stco.offset + 16 + 4 * i));
    return offsets;
}

// Gives each test its own file name, a catalogue and a default list of two tags. The helpers build
// the expected user data with the tagging code's own classes, so these tests check where bytes
// land and what is kept, while the tests with outside readers check that the encoding is
// understood.
class Mp4Writer : public ::testing::Test {
protected:
    void SetUp() override
    {
        catalogue = CTagCatalogue::Create();
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps runs of other builds on the same machine off this file.
        path = ::testing::TempDir() + "tagging-" + test->test_suite_name() + "-" + test->name() + "-" +
               std::to_string(getpid());
        // Write uses this list; a test that needs other tags calls the writer directly.
        tags.Set("TT2", "Hello");
        tags.Set("TRK", "7/12");
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        // One test releases the catalogue itself and sets the pointer to null, so it must not be
        // released a second time here.
        if (catalogue != nullptr)
            catalogue->ReleaseOwner();
    }

    // The 3GPP assets of the list, which a write puts in front of 'meta'.
    Bytes Assets(const CNameValueList& list)
    {
        CByteBuffer assets;
        EXPECT_TRUE(CThreeGppAssets::Edit(catalogue, list, false, assets));
        return Bytes(assets.Data(), assets.Data() + assets.Size());
    }

    // The 'udta' a write of the list makes in a file without user data: the assets,
    // then the 'meta' with its items.
    Bytes Udta(const CNameValueList& list)
    {
        CByteBuffer out;
        EXPECT_TRUE(writer.BuildUdta(catalogue, list, out));
        Bytes udta(out.Data(), out.Data() + out.Size());
        const Bytes assets = Assets(list);
        // Without assets the builder's result is already what a write makes, and its size field
        // needs no change.
        if (udta.empty() || assets.empty())
            return udta;
        // The assets go right behind the 8-byte 'udta' header, in front of 'meta'. Only the size
        // of 'udta' has to be corrected, because 'meta' and what it holds are moved but not
        // enlarged.
        udta.insert(udta.begin() + 8, assets.begin(), assets.end());
        atomtest::SetBig32(udta, 0, static_cast<uint32_t>(udta.size()));
        return udta;
    }

    // The 'udta' of the list with items the file had kept in front of the new ones.
    Bytes UdtaKeeping(const Bytes& kept, const CNameValueList& list)
    {
        Bytes udta = Udta(list);
        const uint32_t assets = static_cast<uint32_t>(Assets(list).size());
        // Without assets, 'meta' starts at 8, 'ilst' at 54 and its first item at 62. With 100
        // bytes of assets the kept items go in at 162, and the sizes at 0, 108 and 154 each grow
        // by the length of the kept items.
        udta.insert(udta.begin() + 62 + assets, kept.begin(), kept.end());
        atomtest::SetBig32(udta, 0, atomtest::Big32(udta, 0) + static_cast<uint32_t>(kept.size()));
        // The insertion lies behind these headers, so their positions are still valid after it.
        // 'udta' is handled separately because the assets do not move it.
        for (uint32_t at : {8u, 54u})
            atomtest::SetBig32(udta, at + assets, atomtest::Big32(udta, at + assets) + static_cast<uint32_t>(kept.size()));
        return udta;
    }

    // Starts from a fresh copy of the file each time, so cases in a loop do not affect each other.
    // The result file is read back even when the write is refused, which lets a test compare it
    // with the input.
    Mp4TagResult Write(const Bytes& before, Bytes& after)
    {
        EXPECT_TRUE(WriteWholeFile(path, before));
        Mp4TagResult result = writer.WriteTags(tags, path.c_str());
        after = ReadWholeFile(path);
        return result;
    }

    CTagCatalogue* catalogue = nullptr;
    CMp4TagWriter writer;
    CNameValueList tags;
    std::string path;
};

}  // namespace

TEST_F(Mp4Writer, MoovAlreadyLastGrowsInPlaceByTheUdta)
{
    struct {
        const char* name;
        Bytes file;
        Bytes kept;
    } const cases[] = {
        {"plain", MoovLast({}), {}},
        {"with user data", MoovLast(kOldUdta), kOtherItem},
        {"'moov' sized to the end", [] {
             Bytes file = MoovLast({});
             std::vector<AtomInfo> top;
             atomtest::Walk(file, 0, file.size(), top);
             // A size of 0 means that the box reaches to the end of the file. Only the four size
             // bytes are cleared; the type and the content stay.
             std::fill(file.begin() + top.back().offset, file.begin() + top.back().offset + 4, 0);
             return file;
         }(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes udta = UdtaKeeping(c.kept, tags);
        Bytes after;
        ASSERT_EQ(Write(c.file, after), Mp4TagResult::kWritten);
        // The growth is the whole new 'udta' even where an old one existed, because the old one
        // stays in the file as unused space.
        ASSERT_EQ(after.size(), c.file.size() + udta.size());
        EXPECT_EQ(atomtest::CheckTagged(after, udta), "");
        AtomInfo oldMoov = TopLevel(c.file).back();
        AtomInfo newMoov = TopLevel(after).back();
        EXPECT_EQ(newMoov.offset, oldMoov.offset);
        // This also covers the case with a stored size of 0: the walk reports the real length of
        // the old 'moov', and the new one has to be longer by the 'udta'.
        EXPECT_EQ(newMoov.size, oldMoov.size + udta.size());
        EXPECT_TRUE(std::equal(c.file.begin(), c.file.begin() + oldMoov.offset, after.begin())) << "media touched";
    }
}

TEST_F(Mp4Writer, MoovBeforeTheMediaWithoutRoomIsRewrittenWithItsChunksMoved)
{
    const Bytes before = MoovFirst({});
    const Bytes udta = Udta(tags);
    Bytes after;
    ASSERT_EQ(Write(before, after), Mp4TagResult::kWritten);
    EXPECT_EQ(atomtest::CheckTagged(after, udta), "");

    AtomInfo oldMoov = TopLevel(before)[1];
    std::vector<AtomInfo> top = TopLevel(after);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[1].type, "moov");
    EXPECT_EQ(top[1].offset, oldMoov.offset) << "'moov' stays first";
    EXPECT_EQ(top[1].size, oldMoov.size + udta.size());
    EXPECT_EQ(top[2].type, "free") << "room for the next tags";
    // The padding constant is the size of the whole box, its header included.
    EXPECT_EQ(top[2].size, CMp4TagWriter::kRewritePadding);
    EXPECT_EQ(top[3].type, "mdat");
    // In the original file the media box began right where 'moov' ended, so the distance from
    // there to its new start is how far it was moved.
    const uint32_t moved = static_cast<uint32_t>(top[3].offset - (oldMoov.offset + oldMoov.size));
    EXPECT_EQ(moved, udta.size() + CMp4TagWriter::kRewritePadding);
    EXPECT_EQ(after.size(), before.size() + moved);

    std::vector<uint32_t> oldOffsets = ChunkOffsets(before, oldMoov);
    std::vector<uint32_t> offsets = ChunkOffsets(after, top[1]);
    ASSERT_EQ(offsets.size(), oldOffsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        // One shift applies to each chunk, since the media moved as one block. Comparing 16 bytes
        // at the old and the new offset shows that an entry still points at the same media, not
        // merely at a number that looks right.
        EXPECT_EQ(offsets[i], oldOffsets[i] + moved);
        EXPECT_TRUE(std::equal(before.begin() + oldOffsets[i], before.begin() + oldOffsets[i] + 16,
                               after.begin() + offsets[i]))
            << "chunk " << i;
    }
}

TEST_F(Mp4Writer, RetiredUserDataAndFreeRoomTakeTheTagsInPlace)
{
    // Room inside 'moov' (the old 'udta' and a 'free' after it), or a 'free' box right
    // after 'moov': the file keeps its size and the media its place.
    const Bytes media = Atom("mdat", kMedia);
    const Bytes kept = UdtaKeeping(kOtherItem, tags);
    struct {
        const char* name;
        Bytes file;
        Bytes udta;
    } const cases[] = {
        {"inside 'moov'", MoovFirst(Cat({kOldUdta, Atom("free", Bytes(200, 0))})), kept},
        {"'free' after 'moov'", [&] {
             Bytes moov = atomtest::MoovWith({}, 0);
             // The 'free' box takes 392 bytes of content and 8 of header, 400 in all, and the last
             // 8 are the 'mdat' header in front of the media.
             uint32_t first = static_cast<uint32_t>(kFtyp.size() + moov.size() + 400 + 8);
             return Cat({kFtyp, atomtest::MoovWith({}, first), Atom("free", Bytes(392, 0)), media});
         }(), Udta(tags)},
        {"'free' after 'moov' filled exactly", [&] {
             Bytes moov = atomtest::MoovWith({}, 0);
             // The spare box is exactly as large as the new user data, so it is used up completely
             // and no 'free' header is left behind.
             uint32_t room = static_cast<uint32_t>(Udta(tags).size());
             uint32_t first = static_cast<uint32_t>(kFtyp.size() + moov.size() + room + 8);
             return Cat({kFtyp, atomtest::MoovWith({}, first), Atom("free", Bytes(room - 8, 0)), media});
         }(), Udta(tags)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes after;
        ASSERT_EQ(Write(c.file, after), Mp4TagResult::kWritten);
        EXPECT_EQ(atomtest::CheckTagged(after, c.udta), "");
        // Equal length, together with an unmoved media box, shows that the tags only used space
        // the file already had. The chunk offsets therefore have to stay as they were.
        EXPECT_EQ(after.size(), c.file.size());
        std::vector<AtomInfo> oldTop = TopLevel(c.file), top = TopLevel(after);
        EXPECT_EQ(top[1].type, "moov");
        EXPECT_EQ(top.back().type, "mdat");
        EXPECT_EQ(top.back().offset, oldTop.back().offset);
        EXPECT_TRUE(std::equal(c.file.begin() + oldTop.back().offset, c.file.end(), after.begin() + top.back().offset));
        EXPECT_EQ(ChunkOffsets(after, top[1]), ChunkOffsets(c.file, oldTop[1]));
    }
}

TEST_F(Mp4Writer, ExistingUserDataIsRetiredWithItsContent)
{
    // The retired 'udta' (60 bytes) and the 'free' behind it (16 bytes) give 76 bytes. The new one
    // needs at least 62 and 32 more for the kept item, so it cannot go there and is added at the
    // end.
    const Bytes extra = Cat({kOldUdta, Atom("free", Bytes(8, 0))});
    for (const Bytes& before : {MoovLast(extra)}) {
        Bytes after;
        ASSERT_EQ(Write(before, after), Mp4TagResult::kWritten);
        EXPECT_EQ(atomtest::CheckTagged(after, UdtaKeeping(kOtherItem, tags)), "");
        std::vector<AtomInfo> top = TopLevel(after);
        std::vector<AtomInfo> children = atomtest::Children(after, *atomtest::Find(top, "moov"));
        // The two children that MoovWith makes, the retired 'udta', the small 'free' and the new
        // 'udta' make five.
        ASSERT_EQ(children.size(), 5u);
        EXPECT_EQ(children[2].type, "free");
        EXPECT_EQ(children[2].size, kOldUdta.size());
        // Retiring changes the type and nothing else: the size is the same, and the content behind
        // the 8-byte header is still there.
        EXPECT_TRUE(std::equal(kOldUdta.begin() + 8, kOldUdta.end(), after.begin() + children[2].offset + 8));
    }
}

TEST_F(Mp4Writer, UserDataInsideATrackIsLeftAlone)
{
    // The track's 'udta' has the same type as the one the writer replaces, and only its place in
    // the tree tells them apart. It must be neither retired nor filled with tags.
    Bytes trak = Atom("trak", Atom("udta", Atom("name", atomtest::Text("track user data"))));
    Bytes before = Cat({kFtyp, Atom("mdat", kMedia), Atom("moov", Cat({Atom("mvhd", Bytes(100, 0)), trak}))});
    Bytes after;
    ASSERT_EQ(Write(before, after), Mp4TagResult::kWritten);
    EXPECT_EQ(atomtest::CheckTagged(after, Udta(tags)), "");
    std::vector<AtomInfo> children = atomtest::Children(after, *atomtest::Find(TopLevel(after), "moov"));
    const AtomInfo* track = atomtest::Find(children, "trak");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(atomtest::Children(after, *track).at(0).type, "udta");
}

TEST_F(Mp4Writer, WritingTwiceKeepsMoovWhereItIsAndTheFirstTags)
{
    for (const Bytes& original : {MoovFirst(kOldUdta), MoovLast({})}) {
        Bytes once;
        ASSERT_EQ(Write(original, once), Mp4TagResult::kWritten);
        CNameValueList second;
        second.Set("TAL", "Second album");
        ASSERT_EQ(writer.WriteTags(second, path.c_str()), Mp4TagResult::kWritten);
        Bytes twice = ReadWholeFile(path);

        CNameValueList both;
        both.Set("TT2", "Hello");
        both.Set("TRK", "7/12");
        both.Set("TAL", "Second album");
        // The loop carries only the bytes, so the layout is recognised by building it again. It
        // decides both which item was kept and how the file may grow.
        const bool first = original == MoovFirst(kOldUdta);
        const Bytes udta = UdtaKeeping(first ? kOtherItem : Bytes{}, both);
        EXPECT_EQ(atomtest::CheckTagged(twice, udta), "");
        // Find points into a list that lives only until the end of this statement, so the entry is
        // copied out at once.
        AtomInfo moovOnce = *atomtest::Find(TopLevel(once), "moov");
        AtomInfo moovTwice = *atomtest::Find(TopLevel(twice), "moov");
        EXPECT_EQ(moovTwice.offset, moovOnce.offset);
        if (first)
            EXPECT_EQ(twice.size(), once.size()) << "the room left by the rewrite takes the second tags";
        else
            EXPECT_EQ(twice.size(), once.size() + udta.size());
    }
}

TEST_F(Mp4Writer, EmptyTextRemovesAnItemAndClearRemovesAll)
{
    Bytes after;
    ASSERT_EQ(Write(MoovLast(kOldUdta), after), Mp4TagResult::kWritten);
    CNameValueList removal;
    // The track number and the other tool's item are not named in this list, so both have to be
    // there afterwards.
    removal.Set("TT2", "");
    ASSERT_EQ(writer.WriteTags(removal, path.c_str()), Mp4TagResult::kWritten);
    CNameValueList track;
    track.Set("TRK", "7/12");
    EXPECT_EQ(atomtest::CheckTagged(ReadWholeFile(path), UdtaKeeping(kOtherItem, track)), "");

    // Clearing also removes the other tool's item, which a normal write would keep. The 'udta'
    // then disappears completely instead of staying as an empty shell.
    CNameValueList nothing;
    ASSERT_EQ(writer.WriteTags(nothing, path.c_str(), nullptr, true), Mp4TagResult::kWritten);
    Bytes cleared = ReadWholeFile(path);
    std::vector<AtomInfo> children = atomtest::Children(cleared, *atomtest::Find(TopLevel(cleared), "moov"));
    EXPECT_EQ(atomtest::CountOf(children, "udta"), 0) << "no tags left, so no user data";
}

// An earlier catalogue wrote the artist as '©aut', the album artist as '©ART', the
// composer and copyright as '©com' and '©cpy'. A write that names none of them stores
// them where players look; a tag it names replaces the retyped item.
TEST_F(Mp4Writer, ItemsOfAnEarlierCatalogueMoveToTodaysTypes)
{
    auto text = [](const char* type, const char* value) {
        return Atom(type, Atom("data", Cat({Bytes{0, 0, 0, 1}, Bytes(4, 0), atomtest::Text(value)})));
    };
    struct {
        const char* name;
        Bytes items;
        const char* tagId;  // written beside the title, or null
        std::vector<std::pair<std::string, std::string>> expected;
    } const cases[] = {
        {"earlier", Cat({text("\xA9" "aut", "Artist"), text("\xA9" "ART", "Album artist"), text("\xA9" "com", "Composer"),
                         text("\xA9" "cpy", "(c)"), kOtherItem}),
         nullptr,
         {{"\xA9too", "old tool"}, {"\xA9" "ART", "Artist"}, {"aART", "Album artist"}, {"\xA9wrt", "Composer"},
          {"cprt", "(c)"}, {"\xA9nam", "Hello"}}},
        // The earlier list's writer makes room for its composer and becomes the lyricist.
        {"composer and writer", Cat({text("\xA9" "com", "Composer"), text("\xA9wrt", "Writer")}), nullptr,
         {{"\xA9wrt", "Composer"}, {"----", "Writer"}, {"\xA9nam", "Hello"}}},
        {"writer named", Cat({text("\xA9" "cpy", "(c)"), text("\xA9wrt", "Old")}), "TXT",
         {{"cprt", "(c)"}, {"----", "New"}, {"\xA9nam", "Hello"}}},
        {"artist named", Cat({text("\xA9" "aut", "Old"), text("\xA9" "ART", "Album artist")}), "TP1",
         {{"\xA9" "ART", "New"}, {"aART", "Album artist"}, {"\xA9nam", "Hello"}}},
        // Without an item only the earlier catalogue wrote, '©ART' is the artist, as
        // another tool writes it.
        {"another tool", Cat({text("\xA9" "ART", "Artist"), text("\xA9wrt", "Composer")}), nullptr,
         {{"\xA9" "ART", "Artist"}, {"\xA9wrt", "Composer"}, {"\xA9nam", "Hello"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes udta = Atom("udta", Atom("meta", Cat({Bytes(4, 0), Atom("ilst", c.items)})));
        ASSERT_TRUE(WriteWholeFile(path, MoovLast(udta)));
        CNameValueList list;
        list.Set("TT2", "Hello");
        if (c.tagId != nullptr)
            list.Set(c.tagId, "New");
        ASSERT_EQ(writer.WriteTags(list, path.c_str()), Mp4TagResult::kWritten);
        CMp4ItemList items;
        ASSERT_EQ(writer.ReadTags(path.c_str(), items), Mp4TagResult::kWritten);
        std::vector<std::pair<std::string, std::string>> found;
        for (int i = 0; i < items.Count(); ++i) {
            uint32_t flags = 0, size = 0;
            const uint8_t* value = nullptr;
            ASSERT_TRUE(items.ValueAt(i, flags, value, size));
            const uint32_t type = items.TypeAt(i);
            const char code[4] = {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                                  static_cast<char>(type >> 8), static_cast<char>(type)};
            found.emplace_back(std::string(code, 4), std::string(value, value + size));
        }
        EXPECT_EQ(found, c.expected);
    }
}

// Freeform items are tags by family and name: the writer replaces and removes its own
// lyricist only, and another tool's freeform items stay as they were.
TEST_F(Mp4Writer, TheWritersFreeformItemIsOneTagByItsName)
{
    auto freeform = [](const char* family, const char* name, const char* value) {
        return Atom("----", Cat({Atom("mean", Cat({Bytes(4, 0), atomtest::Text(family)})),
                                 Atom("name", Cat({Bytes(4, 0), atomtest::Text(name)})),
                                 Atom("data", Cat({Bytes{0, 0, 0, 1}, Bytes(4, 0), atomtest::Text(value)}))}));
    };
    const Bytes others = Cat({freeform("com.apple.iTunes", "iTunNORM", "norm"),
                              freeform("org.example", "LYRICIST", "elsewhere")});
    auto values = [&]() {
        CMp4ItemList items;
        std::vector<std::string> found;
        if (writer.ReadTags(path.c_str(), items) != Mp4TagResult::kWritten)
            return found;
        for (int i = 0; i < items.Count(); ++i) {
            uint32_t flags = 0, size = 0;
            const uint8_t* value = nullptr;
            found.push_back(items.ValueAt(i, flags, value, size) ? std::string(value, value + size) : "?");
        }
        return found;
    };
    const Bytes udta = Atom("udta", Atom("meta", Cat({Bytes(4, 0), Atom("ilst", others)})));
    ASSERT_TRUE(WriteWholeFile(path, MoovLast(udta)));
    for (const char* text : {"First", "Second"}) {
        CNameValueList list;
        list.Set("TXT", text);
        ASSERT_EQ(writer.WriteTags(list, path.c_str()), Mp4TagResult::kWritten);
    }
    EXPECT_EQ(values(), (std::vector<std::string>{"norm", "elsewhere", "Second"}));
    CNameValueList removal;
    removal.Set("TXT", "");
    ASSERT_EQ(writer.WriteTags(removal, path.c_str()), Mp4TagResult::kWritten);
    EXPECT_EQ(values(), (std::vector<std::string>{"norm", "elsewhere"}));
}

TEST_F(Mp4Writer, AnInterruptedEarlierWriteIsCutOffAndTheTagsWritten)
{
    // What a write cut short leaves at the end: part of a copy of 'moov', or part of a
    // 'udta' meant to join a 'moov' that ends the file.
    const Bytes moovFirst = MoovFirst({});
    const Bytes moovLast = MoovLast({});
    // The size in this copy's header is that of a complete 'moov'. Cut to half or to 8 bytes, it
    // claims more than the file has left, which is what marks it as unfinished.
    const Bytes copy = atomtest::MoovWith({}, 0);
    const Bytes udta = Udta(tags);
    struct {
        const char* name;
        Bytes complete;
        Bytes tail;
    } const cases[] = {
        {"part of a 'moov' copy", moovFirst, Bytes(copy.begin(), copy.begin() + copy.size() / 2)},
        {"a 'moov' copy's header only", moovFirst, Bytes(copy.begin(), copy.begin() + 8)},
        {"part of a 'udta'", moovLast, Bytes(udta.begin(), udta.begin() + 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes after;
        ASSERT_EQ(Write(Cat({c.complete, c.tail}), after), Mp4TagResult::kWritten);
        EXPECT_EQ(atomtest::CheckTagged(after, udta), "");
        Bytes clean;
        // The same file without the tail is tagged as well, and both results have to be identical,
        // so no trace of the cut part may remain.
        ASSERT_EQ(Write(c.complete, clean), Mp4TagResult::kWritten);
        EXPECT_TRUE(after == clean) << "as if the earlier write had never begun";
    }
    // Anything else running past the end is not ours to cut.
    Bytes after;
    const Bytes foreign = Cat({moovFirst, Bytes(copy.begin(), copy.begin() + 8)});
    Bytes notOurs = foreign;
    // Skips the size field and replaces only the type. The tail still runs past the end just as
    // before, but now it could be someone's media, so the write has to refuse it.
    std::copy_n("mdat", 4, notOurs.begin() + moovFirst.size() + 4);
    EXPECT_EQ(Write(notOurs, after), Mp4TagResult::kMalformed);
    EXPECT_TRUE(after == notOurs);
}

TEST_F(Mp4Writer, RetaggingAHundredTimesReusesTheRetiredSpace)
{
    for (const Bytes& original : {MoovLast({}), MoovFirst({})}) {
        ASSERT_TRUE(WriteWholeFile(path, original));
        size_t afterTwo = 0;
        for (int round = 0; round < 100; ++round) {
            CNameValueList list;
            // The titles alternate between a short and a longer one, so the space left by one
            // round is not simply the size the next one needs.
            list.Set("TT2", round % 2 == 0 ? "An even title" : "An odd title that is longer");
            list.Set("TYE", std::to_string(1900 + round).c_str());
            ASSERT_EQ(writer.WriteTags(list, path.c_str()), Mp4TagResult::kWritten) << "round " << round;
            // The second write is the baseline, because by then both lengths of title have been
            // written once.
            if (round == 1)
                afterTwo = ReadWholeFile(path).size();
        }
        Bytes last = ReadWholeFile(path);
        // Round 99 is odd and its year is 1900 + 99, so these are the last values written.
        CNameValueList final;
        final.Set("TT2", "An odd title that is longer");
        final.Set("TYE", "1999");
        EXPECT_EQ(atomtest::CheckTagged(last, Udta(final)), "");
        // If old space were never used again, the 98 further rounds would each add a 'udta'. The
        // limit allows two.
        EXPECT_LE(last.size(), afterTwo + 2 * Udta(final).size()) << "grows without bound";
    }
}

TEST_F(Mp4Writer, StructuresItCannotTrustStayByteForByte)
{
    // Chunk offsets into media data after 'ftyp' and 'moov', or after 'ftyp' alone; the
    // size of 'moov' does not depend on them.
    const uint32_t ftypEnd = static_cast<uint32_t>(kFtyp.size());
    const uint32_t moovEnd = ftypEnd + static_cast<uint32_t>(atomtest::MoovWith({}, 0).size());
    const Bytes moov = atomtest::MoovWith({}, moovEnd + 8);
    const Bytes moovAfterMedia = atomtest::MoovWith({}, ftypEnd + 8);
    const Bytes mdat = Atom("mdat", kMedia);
    auto moovWithChild = [](const Bytes& child) { return Atom("moov", Cat({Atom("mvhd", Bytes(100, 0)), child})); };
    auto bigSize = [](uint64_t size) {
        Bytes header = RawAtom(1, "mdat", {});
        atomtest::PutBig32(header, static_cast<uint32_t>(size >> 32));
        atomtest::PutBig32(header, static_cast<uint32_t>(size));
        return header;
    };
    struct {
        const char* name;
        Bytes file;
        Mp4TagResult expected;
    } const cases[] = {
        {"size below 8", Cat({kFtyp, RawAtom(4, "free", Bytes(4, 0)), moov}), Mp4TagResult::kMalformed},
        {"size past the end", Cat({kFtyp, moov, RawAtom(1000, "mdat", kMedia)}), Mp4TagResult::kMalformed},
        {"truncated 'moov'", Cat({kFtyp, mdat, Bytes(moov.begin(), moov.end() - 10)}), Mp4TagResult::kMalformed},
        {"size 0 not last, over the 'moov'", Cat({kFtyp, RawAtom(0, "free", kMedia), moov}), Mp4TagResult::kNoMoov},
        {"size 0 not last, after the 'moov'", Cat({kFtyp, moov, RawAtom(0, "mdat", kMedia), Atom("free", {})}),
         Mp4TagResult::kWritten},
        {"size 0 last", Cat({kFtyp, moov, RawAtom(0, "mdat", kMedia)}), Mp4TagResult::kWritten},
        {"size 0 'moov' last",
         Cat({kFtyp, mdat, RawAtom(0, "moov", Bytes(moovAfterMedia.begin() + 8, moovAfterMedia.end()))}),
         Mp4TagResult::kWritten},
        {"64-bit size before 'moov'", Cat({kFtyp, atomtest::Atom64("mdat", kMedia), atomtest::MoovWith({}, ftypEnd + 16)}),
         Mp4TagResult::kWritten},
        {"64-bit size after 'moov'", Cat({kFtyp, atomtest::MoovWith({}, moovEnd + 16), atomtest::Atom64("mdat", kMedia)}),
         Mp4TagResult::kWritten},
        // A damaged 'moov': its chunks must lie in the media data before anything moves.
        {"a chunk before the media", Cat({kFtyp, atomtest::MoovWith({}, 0), mdat}),
         Mp4TagResult::kChunksOutsideMedia},
        {"a chunk past the media", Cat({kFtyp, mdat, atomtest::MoovWith({}, ftypEnd + 8 + 40)}),
         Mp4TagResult::kChunksOutsideMedia},
        {"a chunk in the 'mdat' header", Cat({kFtyp, mdat, atomtest::MoovWith({}, ftypEnd + 4)}),
         Mp4TagResult::kChunksOutsideMedia},
        {"chunks and no media", Cat({kFtyp, atomtest::MoovWith({}, moovEnd), Atom("free", kMedia)}),
         Mp4TagResult::kChunksOutsideMedia},
        {"64-bit size below 16", Cat({kFtyp, moov, bigSize(12), Bytes(8, 0)}), Mp4TagResult::kMalformed},
        {"64-bit size past the end", Cat({kFtyp, moov, bigSize(1u << 20), kMedia}), Mp4TagResult::kMalformed},
        {"64-bit size cut short", Cat({kFtyp, moov, RawAtom(1, "mdat", {0, 0, 0})}), Mp4TagResult::kMalformed},
        {"64-bit 'moov'", Cat({kFtyp, mdat, atomtest::Atom64("moov", Atom("mvhd", Bytes(100, 0)))}),
         Mp4TagResult::kUnsupported},
        {"child of size 0", Cat({kFtyp, mdat, moovWithChild(RawAtom(0, "free", Bytes(8, 0)))}),
         Mp4TagResult::kMalformed},
        {"child past the end of 'moov'", Cat({kFtyp, mdat, moovWithChild(RawAtom(40, "udta", Bytes(8, 0)))}),
         Mp4TagResult::kMalformed},
        {"child below 8", Cat({kFtyp, mdat, moovWithChild(RawAtom(7, "udta", Bytes(8, 0)))}),
         Mp4TagResult::kMalformed},
        {"child header cut short", Cat({kFtyp, mdat, moovWithChild(Bytes{0, 0, 0, 8})}), Mp4TagResult::kMalformed},
        {"grandchild past its track", Cat({kFtyp, mdat, moovWithChild(Atom("trak", RawAtom(40, "mdia", Bytes(8, 0))))}),
         Mp4TagResult::kMalformed},
        {"sample table box past its table",
         Cat({kFtyp, moovWithChild(Atom("trak", Atom("mdia", Atom("minf", Atom("stbl", RawAtom(64, "stco", Bytes(8, 0))))))),
              mdat}),
         Mp4TagResult::kMalformed},
        {"item past its list",
         Cat({kFtyp, mdat, moovWithChild(Atom("udta", Atom("meta", Cat({Bytes(4, 0), Atom("ilst", RawAtom(90, "\xA9nam", Bytes(8, 0)))}))))}),
         Mp4TagResult::kMalformed},
        {"'moov' after a fragment", Cat({kFtyp, Atom("moof", Bytes(8, 0)), mdat, moov}), Mp4TagResult::kUnsupported},
        {"trailing zeros", Cat({kFtyp, mdat, moov, Bytes(16, 0)}), Mp4TagResult::kMalformed},
        {"trailing bytes shorter than a header", Cat({kFtyp, mdat, moov, Bytes{'a', 'b', 'c'}}),
         Mp4TagResult::kMalformed},
        {"no 'moov'", Cat({kFtyp, mdat}), Mp4TagResult::kNoMoov},
        {"empty file", {}, Mp4TagResult::kNoMoov},
        {"two 'moov's", Cat({kFtyp, moov, mdat, moov}), Mp4TagResult::kUnsupported},
    };
    const Bytes udta = Udta(tags);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes after;
        EXPECT_EQ(Write(c.file, after), c.expected);
        if (c.expected == Mp4TagResult::kWritten)
            EXPECT_EQ(atomtest::CheckTagged(after, udta), "");
        else
            EXPECT_TRUE(after == c.file) << "file changed";
    }
}

TEST_F(Mp4Writer, FilesItCannotOpenAndEmptyTagListsAreLeftAlone)
{
    CNameValueList empty;
    // No file exists under this name yet. The answer is kNoTags and not kCannotOpen, so the list
    // is checked before the file is opened.
    EXPECT_EQ(writer.WriteTags(empty, path.c_str()), Mp4TagResult::kNoTags) << "not even opened";
    EXPECT_EQ(writer.WriteTags(tags, path.c_str()), Mp4TagResult::kCannotOpen);

    const Bytes before = MoovLast({});
    ASSERT_TRUE(WriteWholeFile(path, before));
    // A share mode of 0 keeps others from opening the file while this handle is open, which makes
    // the writer's own open fail.
    HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(writer.WriteTags(tags, path.c_str()), Mp4TagResult::kCannotOpen);
    // The handle has to be closed before the file is read back, or it would shut that reader out
    // as well.
    CloseHandle(holder);
    EXPECT_TRUE(ReadWholeFile(path) == before);
}

TEST_F(Mp4Writer, WithoutACatalogueTheItemListIsEmpty)
{
    catalogue->ReleaseOwner();
    // Tells TearDown that there is nothing left to release.
    catalogue = nullptr;
    Bytes after;
    ASSERT_EQ(Write(MoovLast({}), after), Mp4TagResult::kWritten);
    EXPECT_TRUE(after == MoovLast({})) << "nothing mapped and nothing to keep: no user data";
    // The builder still returns the bare frame: 62 bytes up to the end of the 'ilst' header, with
    // no item behind it. The write above leaves this frame out of the file.
    EXPECT_EQ(Udta(tags).size(), 62u);
}

namespace {

// Files past 4 GiB are made sparse with the Win32 calls themselves, so both builds can
// afford them; only their first and last bytes are ever written.
bool MakeSparse(const std::string& path, const Bytes& head, int64_t length)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file, head.data(), static_cast<DWORD>(head.size()), &written, nullptr) &&
              written == head.size();
    // The position is passed in two halves: 4 GiB + 4096 becomes 1 and 4096. With the high half
    // given, the low one counts as plain bits, so a value that turns negative as a LONG still
    // means the right position.
    LONG high = static_cast<LONG>(length >> 32);
    SetFilePointer(file, static_cast<LONG>(length & 0xFFFFFFFF), &high, FILE_BEGIN);
    // Sets the length at the current position, so the file gets its size without the bytes in
    // between being written.
    ok = ok && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

Bytes ReadRegion(const std::string& path, int64_t offset, uint32_t length)
{
    Bytes out(length);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    LONG high = static_cast<LONG>(offset >> 32);
    SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN);
    DWORD read = 0;
    ReadFile(file, out.data(), length, &read, nullptr);
    CloseHandle(file);
    // Cuts the result to what was read. A region past the end comes back shorter or empty and then
    // fails the comparison.
    out.resize(read);
    return out;
}

int64_t FileLength(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    CloseHandle(file);
    // The low half is unsigned, so it fills the lower 32 bits without disturbing the high half. A
    // file that cannot be opened gives -1, which no real length can equal.
    return (static_cast<int64_t>(high) << 32) | low;
}

}  // namespace

TEST_F(Mp4Writer, MediaBeyondFourGiBIsWalkedWithItsFullSize)
{
    // 'moov' first with room after it: the tags go in place, whatever the media's size form.
    const Bytes room = Atom("free", Bytes(248, 0));
    const uint32_t media = static_cast<uint32_t>(kFtyp.size() + atomtest::MoovWith({}, 0).size() + room.size()) + 16;
    const Bytes moov = atomtest::MoovWith({}, media);
    const Bytes udta = Udta(tags);
    const int64_t beyond = (int64_t{1} << 32) + 4096;
    struct {
        const char* name;
        Bytes mdatHeader;
        int64_t length;
    } const cases[] = {
        {"64-bit size", atomtest::Atom64("mdat", {}), beyond},
        {"32-bit size past 2 GiB", RawAtom(0xF0000000u, "mdat", {}), 0},
        {"size 0 past 4 GiB", RawAtom(0, "mdat", {}), beyond},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        Bytes head = Cat({kFtyp, moov, room, c.mdatHeader});
        int64_t mdatOffset = static_cast<int64_t>(kFtyp.size() + moov.size() + room.size());
        int64_t length = c.length != 0 ? c.length : mdatOffset + 0xF0000000u;
        if (c.mdatHeader.size() == 16) {
            uint64_t size = static_cast<uint64_t>(length - mdatOffset);
            for (int i = 0; i < 8; ++i)
                head[mdatOffset + 8 + i] = static_cast<uint8_t>(size >> (56 - 8 * i));
        }
        ASSERT_TRUE(MakeSparse(path, head, length));
        EXPECT_EQ(writer.WriteTags(tags, path.c_str()), Mp4TagResult::kWritten);
        EXPECT_EQ(FileLength(path), length);
        Bytes grown = ReadRegion(path, static_cast<int64_t>(kFtyp.size()),
                                 static_cast<uint32_t>(moov.size() + udta.size() + 8));
        Bytes expected = Cat({moov, udta, RawAtom(static_cast<uint32_t>(room.size() - udta.size()), "free", {})});
        atomtest::SetBig32(expected, 0, static_cast<uint32_t>(moov.size() + udta.size()));
        EXPECT_TRUE(grown == expected);
        EXPECT_TRUE(ReadRegion(path, mdatOffset, static_cast<uint32_t>(c.mdatHeader.size())) ==
                    Bytes(head.begin() + mdatOffset, head.end()));
    }
}
