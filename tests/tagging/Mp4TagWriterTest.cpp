// The tag writer on small hand-made files: where 'moov' ends up, what becomes 'free',
// what must stay untouched, and the malformed structures that must leave a file as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tagging/Mp4TagWriter.h"
#include "tests/tagging/AtomTestFiles.h"

using atomtest::AtomInfo;
using atomtest::Atom;
using atomtest::Bytes;
using atomtest::Cat;
using atomtest::RawAtom;

namespace {

const Bytes kFtyp = Atom("ftyp", atomtest::Text("isom\0\0\0\0isom3gp6"));
const Bytes kMedia = atomtest::Pattern(64, 1);

// The chunk offsets of a 'moov' placed before the media need the 'moov' size first.
Bytes MoovFirst(const Bytes& extraChildren)
{
    uint32_t moovSize = static_cast<uint32_t>(atomtest::MoovWith(extraChildren, 0).size());
    Bytes moov = atomtest::MoovWith(extraChildren, static_cast<uint32_t>(kFtyp.size()) + moovSize + 8);
    return Cat({kFtyp, moov, Atom("mdat", kMedia)});
}

Bytes MoovLast(const Bytes& extraChildren)
{
    uint32_t media = static_cast<uint32_t>(kFtyp.size()) + 8;
    return Cat({kFtyp, Atom("mdat", kMedia), atomtest::MoovWith(extraChildren, media)});
}

const Bytes kOldUdta = Atom("udta", Atom("meta", Cat({Bytes(4, 0), Atom("ilst", atomtest::Text("old tags"))})));

std::vector<AtomInfo> TopLevel(const Bytes& data)
{
    std::vector<AtomInfo> atoms;
    EXPECT_TRUE(atomtest::Walk(data, 0, data.size(), atoms));
    return atoms;
}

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
    uint32_t count = atomtest::Big32(data, stco.offset + 12);
    for (uint32_t i = 0; i < count; ++i)
        offsets.push_back(atomtest::Big32(data, stco.offset + 16 + 4 * i));
    return offsets;
}

class Mp4Writer : public ::testing::Test {
protected:
    void SetUp() override
    {
        catalogue = CTagCatalogue::Create();
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path = ::testing::TempDir() + "tagging-" + test->test_suite_name() + "-" + test->name();
        tags.Set("TT2", "Hello");
        tags.Set("TRK", "7/12");
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        if (catalogue != nullptr)
            catalogue->ReleaseOwner();
    }

    Bytes Udta(const CNameValueList& list)
    {
        CByteBuffer out;
        EXPECT_TRUE(writer.BuildUdta(catalogue, list, out));
        return Bytes(out.Data(), out.Data() + out.Size());
    }

    Mp4TagResult Write(const Bytes& before, Bytes& after)
    {
        EXPECT_TRUE(atomtest::WriteBytes(path, before));
        Mp4TagResult result = writer.WriteTags(tags, path.c_str());
        after = atomtest::ReadBytes(path);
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
    } const cases[] = {
        {"plain", MoovLast({})},
        {"with user data", MoovLast(kOldUdta)},
        {"'moov' sized to the end", [] {
             Bytes file = MoovLast({});
             std::vector<AtomInfo> top;
             atomtest::Walk(file, 0, file.size(), top);
             std::fill(file.begin() + top.back().offset, file.begin() + top.back().offset + 4, 0);
             return file;
         }()},
    };
    const Bytes udta = Udta(tags);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes after;
        ASSERT_EQ(Write(c.file, after), Mp4TagResult::kWritten);
        ASSERT_EQ(after.size(), c.file.size() + udta.size());
        EXPECT_EQ(atomtest::CheckTagged(after, udta), "");
        AtomInfo oldMoov = TopLevel(c.file).back();
        AtomInfo newMoov = TopLevel(after).back();
        EXPECT_EQ(newMoov.offset, oldMoov.offset);
        EXPECT_EQ(newMoov.size, oldMoov.size + udta.size());
        EXPECT_TRUE(std::equal(c.file.begin(), c.file.begin() + oldMoov.offset, after.begin())) << "media touched";
    }
}

TEST_F(Mp4Writer, MoovBeforeTheMediaMovesToTheEnd)
{
    const Bytes before = MoovFirst({});
    const Bytes udta = Udta(tags);
    Bytes after;
    ASSERT_EQ(Write(before, after), Mp4TagResult::kWritten);
    EXPECT_EQ(atomtest::CheckTagged(after, udta), "");

    AtomInfo oldMoov = TopLevel(before)[1];
    std::vector<AtomInfo> top = TopLevel(after);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[1].type, "free");
    EXPECT_EQ(top[1].offset, oldMoov.offset);
    EXPECT_EQ(top[1].size, oldMoov.size);
    EXPECT_TRUE(std::equal(before.begin() + oldMoov.offset + 8, before.begin() + oldMoov.offset + oldMoov.size,
                           after.begin() + oldMoov.offset + 8))
        << "the old place keeps its bytes";
    EXPECT_EQ(top[3].type, "moov");
    EXPECT_EQ(top[3].offset, before.size());
    EXPECT_EQ(after.size(), before.size() + oldMoov.size + udta.size());
    EXPECT_TRUE(std::equal(before.begin() + oldMoov.offset + 8, before.begin() + oldMoov.offset + oldMoov.size,
                           after.begin() + top[3].offset + 8))
        << "the copy holds the old children";

    std::vector<uint32_t> offsets = ChunkOffsets(after, top[3]);
    ASSERT_EQ(offsets, ChunkOffsets(before, oldMoov));
    for (uint32_t offset : offsets)
        EXPECT_TRUE(std::equal(before.begin() + offset, before.begin() + offset + 16, after.begin() + offset))
            << "chunk at " << offset;
}

TEST_F(Mp4Writer, ExistingUserDataIsRetiredWithItsContent)
{
    const Bytes extra = Cat({kOldUdta, Atom("free", Bytes(8, 0))});
    for (const Bytes& before : {MoovFirst(extra), MoovLast(extra)}) {
        Bytes after;
        ASSERT_EQ(Write(before, after), Mp4TagResult::kWritten);
        EXPECT_EQ(atomtest::CheckTagged(after, Udta(tags)), "");
        std::vector<AtomInfo> top = TopLevel(after);
        std::vector<AtomInfo> children = atomtest::Children(after, *atomtest::Find(top, "moov"));
        ASSERT_EQ(children.size(), 5u);
        EXPECT_EQ(children[2].type, "free");
        EXPECT_EQ(children[2].size, kOldUdta.size());
        EXPECT_TRUE(std::equal(kOldUdta.begin() + 8, kOldUdta.end(), after.begin() + children[2].offset + 8));
    }
}

TEST_F(Mp4Writer, UserDataInsideATrackIsLeftAlone)
{
    Bytes trak = Atom("trak", Atom("udta", atomtest::Text("track user data")));
    Bytes before = Cat({kFtyp, Atom("mdat", kMedia), Atom("moov", Cat({Atom("mvhd", Bytes(100, 0)), trak}))});
    Bytes after;
    ASSERT_EQ(Write(before, after), Mp4TagResult::kWritten);
    EXPECT_EQ(atomtest::CheckTagged(after, Udta(tags)), "");
    std::vector<AtomInfo> children = atomtest::Children(after, *atomtest::Find(TopLevel(after), "moov"));
    const AtomInfo* track = atomtest::Find(children, "trak");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(atomtest::Children(after, *track).at(0).type, "udta");
}

TEST_F(Mp4Writer, WritingTwiceDoesNotMoveMoovAgain)
{
    for (const Bytes& original : {MoovFirst(kOldUdta), MoovLast({})}) {
        Bytes once;
        ASSERT_EQ(Write(original, once), Mp4TagResult::kWritten);
        CNameValueList second;
        second.Set("TAL", "Second album");
        ASSERT_EQ(writer.WriteTags(second, path.c_str()), Mp4TagResult::kWritten);
        Bytes twice = atomtest::ReadBytes(path);

        const Bytes udta = Udta(second);
        EXPECT_EQ(atomtest::CheckTagged(twice, udta), "");
        EXPECT_EQ(twice.size(), once.size() + udta.size());
        AtomInfo moovOnce = *atomtest::Find(TopLevel(once), "moov");
        AtomInfo moovTwice = *atomtest::Find(TopLevel(twice), "moov");
        EXPECT_EQ(moovTwice.offset, moovOnce.offset);
        std::vector<AtomInfo> children = atomtest::Children(twice, moovTwice);
        ASSERT_GE(children.size(), 2u);
        const AtomInfo& firstUdta = children[children.size() - 2];
        EXPECT_EQ(firstUdta.type, "free");
        EXPECT_EQ(firstUdta.size, Udta(tags).size());
    }
}

TEST_F(Mp4Writer, StructuresItCannotTrustStayByteForByte)
{
    const Bytes moov = atomtest::MoovWith({}, 0);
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
        {"size 0 'moov' last", Cat({kFtyp, mdat, RawAtom(0, "moov", Bytes(moov.begin() + 8, moov.end()))}),
         Mp4TagResult::kWritten},
        {"64-bit size before 'moov'", Cat({kFtyp, atomtest::Atom64("mdat", kMedia), moov}), Mp4TagResult::kWritten},
        {"64-bit size after 'moov'", Cat({kFtyp, moov, atomtest::Atom64("mdat", kMedia)}), Mp4TagResult::kWritten},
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
    EXPECT_EQ(writer.WriteTags(empty, path.c_str()), Mp4TagResult::kNoTags) << "not even opened";
    EXPECT_EQ(writer.WriteTags(tags, path.c_str()), Mp4TagResult::kCannotOpen);

    const Bytes before = MoovLast({});
    ASSERT_TRUE(atomtest::WriteBytes(path, before));
    HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(writer.WriteTags(tags, path.c_str()), Mp4TagResult::kCannotOpen);
    CloseHandle(holder);
    EXPECT_TRUE(atomtest::ReadBytes(path) == before);
}

TEST_F(Mp4Writer, WithoutACatalogueTheItemListIsEmpty)
{
    catalogue->ReleaseOwner();
    catalogue = nullptr;
    Bytes after;
    ASSERT_EQ(Write(MoovLast({}), after), Mp4TagResult::kWritten);
    EXPECT_EQ(atomtest::CheckTagged(after, Udta(tags)), "");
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
    LONG high = static_cast<LONG>(length >> 32);
    SetFilePointer(file, static_cast<LONG>(length & 0xFFFFFFFF), &high, FILE_BEGIN);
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
    return (static_cast<int64_t>(high) << 32) | low;
}

}  // namespace

TEST_F(Mp4Writer, MediaBeyondFourGiBIsWalkedWithItsFullSize)
{
    const Bytes moov = atomtest::MoovWith({}, 0);
    const Bytes udta = Udta(tags);
    const int64_t beyond = (int64_t{1} << 32) + 4096;
    struct {
        const char* name;
        Bytes mdatHeader;
        int64_t length;
        Mp4TagResult expected;
    } const cases[] = {
        {"64-bit size", atomtest::Atom64("mdat", {}), beyond, Mp4TagResult::kWritten},
        {"32-bit size past 2 GiB", RawAtom(0xF0000000u, "mdat", {}), 0, Mp4TagResult::kWritten},
        {"size 0 past 4 GiB", RawAtom(0, "mdat", {}), beyond, Mp4TagResult::kUnsupported},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        Bytes head = Cat({kFtyp, moov, c.mdatHeader});
        int64_t mdatOffset = static_cast<int64_t>(kFtyp.size() + moov.size());
        int64_t length = c.length != 0 ? c.length : mdatOffset + 0xF0000000u;
        if (c.mdatHeader.size() == 16) {
            uint64_t size = static_cast<uint64_t>(length - mdatOffset);
            for (int i = 0; i < 8; ++i)
                head[mdatOffset + 8 + i] = static_cast<uint8_t>(size >> (56 - 8 * i));
        }
        ASSERT_TRUE(MakeSparse(path, head, length));
        EXPECT_EQ(writer.WriteTags(tags, path.c_str()), c.expected);
        if (c.expected != Mp4TagResult::kWritten) {
            EXPECT_EQ(FileLength(path), length);
            EXPECT_TRUE(ReadRegion(path, 0, static_cast<uint32_t>(head.size())) == head);
            continue;
        }
        ASSERT_EQ(FileLength(path), length + static_cast<int64_t>(moov.size() + udta.size()));
        Bytes oldPlace = ReadRegion(path, static_cast<int64_t>(kFtyp.size()), 8);
        Bytes freeHeader = RawAtom(static_cast<uint32_t>(moov.size()), "free", {});
        EXPECT_TRUE(oldPlace == freeHeader);
        Bytes moved = ReadRegion(path, length, static_cast<uint32_t>(moov.size() + udta.size()));
        Bytes expected = Cat({moov, udta});
        atomtest::SetBig32(expected, 0, static_cast<uint32_t>(expected.size()));
        EXPECT_TRUE(moved == expected);
    }
}
