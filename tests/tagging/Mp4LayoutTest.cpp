// The bytes the writer builds in memory: items, numeric payloads and the whole 'udta'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tagging/AtomBytes.h"
#include "tagging/Mp4TagWriter.h"
#include "tagging/ThreeGppAssets.h"
#include "tests/support/AtomTestFiles.h"

using atomtest::Bytes;

namespace {

Bytes FromBuffer(const CByteBuffer& buffer)
{
    return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
}

// Hex text with spaces between bytes, so a failure shows where the bytes part.
std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

class Mp4Layout : public ::testing::Test {
protected:
    // Each test gets its own catalogue, given back through ReleaseOwner and not deleted.
    void SetUp() override { catalogue = CTagCatalogue::Create(); }
    void TearDown() override { catalogue->ReleaseOwner(); }

    // The item the writer makes of one tag. A tag it leaves out must still report success, so
    // those cases show up as empty bytes, not as a failed call.
    Bytes Item(const char* tagId, const std::string& text)
    {
        CNameValue tag;
        tag.SetName(tagId);
        tag.SetValue(text.c_str());
        CByteBuffer out;
        EXPECT_TRUE(writer.AppendItem(catalogue, tag, out));
        return FromBuffer(out);
    }

    CTagCatalogue* catalogue = nullptr;
    CMp4TagWriter writer;
};

// The 24 bytes before an item's payload: 8 of item header, then 16 of 'data' header. The sizes are
// passed in, not calculated, so the tables state them independently of the writer: "Hello" adds 5
// bytes, giving 29 for the item and 21 for 'data'. Flags are 1 for text items and 0 for the track
// number.
Bytes ItemHeader(uint32_t size, const char* type, uint32_t dataSize, uint32_t flags)
{
    Bytes out;
    atomtest::PutBig32(out, size);
    out.insert(out.end(), type, type + 4);
    atomtest::PutBig32(out, dataSize);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    atomtest::PutBig32(out, flags);
    atomtest::PutBig32(out, 0);
    return out;
}

}  // namespace

TEST_F(Mp4Layout, ItemsByTagId)
{
    struct {
        const char* tagId;
        std::string text;
        Bytes expected;
    } const cases[] = {
        {"TT2", "Hello", atomtest::Cat({ItemHeader(29, "\xA9" "nam", 21, 1), atomtest::Text("Hello")})},
        {"TRK", "7/12", atomtest::Cat({ItemHeader(32, "trkn", 24, 0), Bytes{0, 0, 0, 7, 0, 12, 0, 0}})},
        // No number is no track number: nothing rather than track 0.
        {"TRK", "x7", {}},
        {"COM", "Note", atomtest::Cat({ItemHeader(28, "\xA9" "cmt", 20, 1), atomtest::Text("Note")})},
        {"TCO", "Rock", atomtest::Cat({ItemHeader(28, "\xA9" "gen", 20, 1), atomtest::Text("Rock")})},
        // Copied byte for byte: UTF-8 and a lone Latin-1 byte alike.
        {"TP1", "Gr\xC3\xBC\xC3\x9F" "e \xE9", atomtest::Cat({ItemHeader(33, "\xA9" "ART", 25, 1),
                                                          atomtest::Text("Gr\xC3\xBC\xC3\x9F" "e \xE9")})},
        {"TYE", "", ItemHeader(24, "\xA9" "day", 16, 1)},
        // Players' artist, album artist, composer and copyright items; the two without
        // the copyright sign hold text too.
        {"TP2", "AA", atomtest::Cat({ItemHeader(26, "aART", 18, 1), atomtest::Text("AA")})},
        {"TCM", "C", atomtest::Cat({ItemHeader(25, "\xA9" "wrt", 17, 1), atomtest::Text("C")})},
        {"TCR", "(c)", atomtest::Cat({ItemHeader(27, "cprt", 19, 1), atomtest::Text("(c)")})},
        // The writer as taggers write the lyricist: a freeform item of the iTunes family.
        {"TXT", "Writer",
         atomtest::Cat({atomtest::Bytes{0, 0, 0, 78}, atomtest::Text("----"), atomtest::Bytes{0, 0, 0, 28},
                        atomtest::Text("mean"), atomtest::Bytes(4, 0), atomtest::Text("com.apple.iTunes"),
                        atomtest::Bytes{0, 0, 0, 20}, atomtest::Text("name"), atomtest::Bytes(4, 0),
                        atomtest::Text("LYRICIST"), atomtest::Bytes{0, 0, 0, 22}, atomtest::Text("data"),
                        atomtest::Bytes{0, 0, 0, 1}, atomtest::Bytes(4, 0), atomtest::Text("Writer")})},
        {"WCP", "http://example.org", {}},
        {"tt2", "Hello", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(Item(c.tagId, c.text)), Hex(c.expected)) << c.tagId << "=" << c.text;
}

// 3GPP assets are full boxes: version and flags, a pad bit and the three five-bit
// letters of 'und', then the text and its terminating zero; the year is a number.
TEST(ThreeGppAssetLayout, FullBoxesWithAPackedLanguage)
{
    struct {
        const char* tagId;
        const char* text;
        Bytes expected;
    } const cases[] = {
        {"TCR", "(c)", atomtest::Cat({Bytes{0, 0, 0, 18}, atomtest::Text("cprt"), Bytes{0, 0, 0, 0, 0x55, 0xC4},
                                      atomtest::Text("(c)"), Bytes{0}})},
        {"TYE", "2024", atomtest::Cat({Bytes{0, 0, 0, 14}, atomtest::Text("yrrc"), Bytes{0, 0, 0, 0, 0x07, 0xE8}})},
        {"TYE", "soon", {}},
        {"TXT", "Writer", {}},
    };
    for (const auto& c : cases) {
        CByteBuffer out;
        EXPECT_TRUE(CThreeGppAssets::AppendAssets(c.tagId, c.text, out));
        EXPECT_EQ(Hex(FromBuffer(out)), Hex(c.expected)) << c.tagId << "=" << c.text;
    }
}

TEST_F(Mp4Layout, NumericPayloads)
{
    const uint32_t trkn = FourCC('t', 'r', 'k', 'n');
    const uint32_t disk = FourCC('d', 'i', 's', 'k');
    const uint32_t gnre = FourCC('g', 'n', 'r', 'e');
    // Leading spaces and a sign are accepted, and reading stops at the first character that is no
    // digit. The second number counts only right after the slash, so "12 of 20" has total 0.
    // Values keep their low 16 bits: 70000 is 0x11170 and is stored as 0x1170. The payload is 8
    // bytes for 'trkn', 6 for 'disk' and 2 for 'gnre', which drops what follows the slash.
    struct {
        const char* text;
        uint32_t itemType;
        Bytes expected;
    } const cases[] = {
        {"7/12", trkn, {0, 0, 0, 7, 0, 12, 0, 0}},
        {"3/", trkn, {0, 0, 0, 3, 0, 0, 0, 0}},
        {"  12 of 20", trkn, {0, 0, 0, 12, 0, 0, 0, 0}},
        {"+300", trkn, {0, 0, 0x01, 0x2C, 0, 0, 0, 0}},
        {"-1", trkn, {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"70000", trkn, {0, 0, 0x11, 0x70, 0, 0, 0, 0}},
        {"x7", trkn, {}},
        {"", trkn, {}},
        {"2", disk, {0, 0, 0, 2, 0, 0}},
        {"2/3", disk, {0, 0, 0, 2, 0, 3}},
        {"5/9", gnre, {0, 5}},
        {"258", gnre, {0x01, 0x02}},
        {"7", FourCC('\xA9', 'n', 'a', 'm'), {}},
        {"7", FourCC('g', 'e', 'n', 'r'), {}},
    };
    for (const auto& c : cases) {
        CByteBuffer out;
        // True is expected even where no payload results, as for "x7" or a type that is not
        // numeric.
        EXPECT_TRUE(writer.EncodeNumericPayload(c.text, c.itemType, out));
        EXPECT_EQ(Hex(FromBuffer(out)), Hex(c.expected)) << "'" << c.text << "'";
    }
}

TEST_F(Mp4Layout, UdtaWithoutMappedTagsIsTheEmpty62Bytes)
{
    Bytes hdlr = atomtest::Cat({Bytes{0, 0, 0, 34}, atomtest::Text("hdlr"), Bytes(8, 0), atomtest::Text("mdir"),
                                Bytes(14, 0)});
    // The sizes nest: 8 bytes of 'udta' header, 12 of 'meta' with its 4 zero bytes, 34 of 'hdlr'
    // and 8 of empty 'ilst' make 62, and 'meta' holds all but the first 8, so 54.
    Bytes expected = atomtest::Cat({Bytes{0, 0, 0, 62}, atomtest::Text("udta"), Bytes{0, 0, 0, 54},
                                    atomtest::Text("meta"), Bytes(4, 0), hdlr, Bytes{0, 0, 0, 8},
                                    atomtest::Text("ilst")});
    CNameValueList unmapped;
    unmapped.Set("WCP", "http://example.org");
    unmapped.Set("TLA", "en");
    CByteBuffer out;
    ASSERT_TRUE(writer.BuildUdta(catalogue, unmapped, out));
    EXPECT_EQ(Hex(FromBuffer(out)), Hex(expected));

    CNameValueList title;
    title.Set("TT2", "Hello");
    CByteBuffer withoutCatalogue;
    ASSERT_TRUE(writer.BuildUdta(nullptr, title, withoutCatalogue));
    EXPECT_EQ(Hex(FromBuffer(withoutCatalogue)), Hex(expected)) << "no catalogue maps nothing";
}

TEST_F(Mp4Layout, UdtaHoldsItemsInListOrderWithMatchingSizes)
{
    CNameValueList tags;
    tags.Set("TRK", "3");
    tags.Set("WAR", "skipped");
    tags.Set("TT2", "Hello");
    tags.Set("TRK", "4");  // replaces in place: track stays first
    CByteBuffer out;
    ASSERT_TRUE(writer.BuildUdta(catalogue, tags, out));
    Bytes udta = FromBuffer(out);

    // ItemsByTagId checks the bytes of single items, so Item can supply them here, and this test
    // is left with order and sizes. "WAR" is unmapped and must leave no gap.
    Bytes items = atomtest::Cat({Item("TRK", "4"), Item("TT2", "Hello")});
    // An ASSERT, because the reads at fixed offsets and the slice from byte 62 below need a buffer
    // this long. The items take 32 + 29 = 61 bytes, so 'udta' is 123, 'meta' 115 and 'ilst' 69.
    ASSERT_EQ(udta.size(), 62 + items.size());
    EXPECT_EQ(atomtest::Big32(udta, 0), udta.size());
    EXPECT_EQ(atomtest::Big32(udta, 8), udta.size() - 8) << "'meta' size";
    EXPECT_EQ(atomtest::Big32(udta, 54), 8 + items.size()) << "'ilst' size";
    EXPECT_EQ(Hex(Bytes(udta.begin() + 62, udta.end())), Hex(items));

    // An empty list gives no 'udta' at all, unlike a list whose tags are all unmapped, which gives
    // the 62-byte one.
    CNameValueList empty;
    CByteBuffer nothing;
    ASSERT_TRUE(writer.BuildUdta(catalogue, empty, nothing));
    EXPECT_EQ(nothing.Size(), 0u);
}
