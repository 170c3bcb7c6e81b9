// The QT atom container reader on its own: settings containers come from hosts, so it
// must turn down anything malformed without reading outside what it was given. Every
// case lives in a heap block of exactly its size, so the address sanitizer sees any
// read past the end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qtml/file/AtomContainerReader.h"
#include "qtml/file/AtomContainerWriter.h"

namespace {

typedef std::vector<uint8_t> CBytes;

// Overwrites four bytes in place, highest byte first as the container stores its numbers: 19
// becomes 00 00 00 13. The vector must already reach at + 4.
void Put32(CBytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Returns a copy, because the writer that holds the bytes ends with this function.
CBytes Written(void (*build)(CAtomContainerWriter&))
{
    CAtomContainerWriter writer;
    build(writer);
    EXPECT_FALSE(writer.Failed());
    return CBytes(writer.Bytes(), writer.Bytes() + writer.Size());
}

// The sizes add up to 118 bytes: a 12-byte header, 20 for each of the five atoms, and 4 + 2 + 0
// bytes of leaf data. The damaged cases below patch this layout at fixed offsets, so a change here
// moves them.
void Settings(CAtomContainerWriter& w)
{
    const uint8_t data[4] = {1, 2, 3, 4};
    w.BeginParent(FourCC("sean"), 1);
    w.BeginParent(FourCC("vide"), 1);
    w.AddLeaf(FourCC("sptl"), 1, data, sizeof data);
    w.AddLeaf(FourCC("tprl"), 2, data, 2);
    w.EndParent();
    w.AddLeaf(FourCC("none"), 1, nullptr, 0);
    w.EndParent();
}

// Builds levels - 1 parents around one leaf, so the leaf counts as a level: Nested(16) is 15
// parents and the leaf.
CBytes Nested(int levels)
{
    CAtomContainerWriter writer;
    for (int i = 0; i < levels - 1; ++i)
        writer.BeginParent(FourCC("nest"), 1);
    const uint8_t data = 7;
    writer.AddLeaf(FourCC("leaf"), 1, &data, 1);
    for (int i = 0; i < levels - 1; ++i)
        writer.EndParent();
    return CBytes(writer.Bytes(), writer.Bytes() + writer.Size());
}

bool Parses(const CBytes& bytes)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
    // An empty vector may return a null data(), which memcpy must not be given even for a length
    // of zero.
    if (!bytes.empty())
        std::memcpy(exact.get(), bytes.data(), bytes.size());
    CAtomContainerReader reader;
    return reader.Parse(exact.get(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

TEST(AtomContainerReader, FindsAtomsByTypeAndIdInTheirParent)
{
    const CBytes bytes = Written(&Settings);
    CAtomContainerReader reader;
    ASSERT_TRUE(reader.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())));
    CAtomContainerReader::CAtom root, video, leaf;
    ASSERT_TRUE(reader.FindChild(nullptr, FourCC("sean"), 1, root));
    EXPECT_EQ(root.childCount, 2);
    ASSERT_TRUE(reader.FindChild(&root, FourCC("vide"), 1, video));
    // 'sptl' lies one level further down, inside 'vide': the search covers direct children only.
    EXPECT_FALSE(reader.FindChild(&root, FourCC("sptl"), 1, leaf));
    // The type matches but the id does not, since 'tprl' was written with id 2.
    EXPECT_FALSE(reader.FindChild(&video, FourCC("tprl"), 1, leaf));
    ASSERT_TRUE(reader.FindChild(&video, FourCC("tprl"), 2, leaf));
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(reader.LeafData(leaf, data, size));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(data[1], 2);
    // Data is given out for leaves only, and the next check is its mirror image: a leaf has no
    // children to find.
    EXPECT_FALSE(reader.LeafData(video, data, size));
    EXPECT_FALSE(reader.FindChild(&leaf, FourCC("sptl"), 1, video));
}

TEST(AtomContainerReader, RejectsMalformedContainers)
{
    const CBytes good = Written(&Settings);
    // Offsets: root header at 12, 'vide' at 32, 'sptl' at 52, 'tprl' at 76, 'none' at 98.
    struct CCase {
        const char* what;
        CBytes bytes;
    };
    std::vector<CCase> cases;
    cases.push_back({"empty", CBytes()});
    cases.push_back({"shorter than the container header", CBytes(good.begin(), good.begin() + 11)});
    cases.push_back({"truncated by a byte", CBytes(good.begin(), good.end() - 1)});
    cases.push_back({"truncated inside an atom header", CBytes(good.begin(), good.begin() + 40)});
    CBytes c = good;
    // 118 is the whole container, but only 106 bytes remain after the 12-byte header.
    Put32(c, 12, static_cast<uint32_t>(good.size()));  // the root claims more than the container holds
    cases.push_back({"root larger than the container", c});
    c = good;
    // Added to the offset 52 in 32 bits, this size wraps round to 36, which would pass a plain
    // comparison with the end.
    Put32(c, 52, 0xFFFFFFF0u);
    cases.push_back({"leaf size near 4 GiB", c});
    c = good;
    Put32(c, 52, 19);
    cases.push_back({"atom smaller than its header", c});
    c = good;
    // A walk that advances by the atom's size would never move on from here.
    Put32(c, 52, 0);
    cases.push_back({"atom of size zero", c});
    c = good;
    // 'vide' holds two children; the low byte of its count is set to one more here and to one less
    // in the next case.
    c[32 + 15] = 3;
    cases.push_back({"more children counted than held", c});
    c = good;
    c[32 + 15] = 1;
    cases.push_back({"fewer children counted than held", c});
    c = good;
    c.push_back(0);
    cases.push_back({"trailing byte after the root", c});
    // One level past the 16 accepted below. The 4000 levels after it would also cost a recursive
    // reader without a limit a great deal of stack.
    cases.push_back({"nested 17 deep", Nested(17)});
    cases.push_back({"nested 4000 deep", Nested(4000)});
    cases.push_back({"larger than 16 MiB", CBytes((16u << 20) + 1, 0)});
    for (const CCase& bad : cases)
        EXPECT_FALSE(Parses(bad.bytes)) << bad.what;
}

TEST(AtomContainerReader, AcceptsTheEdgesOfWhatIsAllowed)
{
    EXPECT_TRUE(Parses(Nested(16)));
    EXPECT_TRUE(Parses(CBytes(12, 0)));  // a header and no atoms
    EXPECT_TRUE(Parses(Written(&Settings)));
}

TEST(AtomContainerReader, AFailedParseLeavesNothingToFind)
{
    CBytes bad = Written(&Settings);
    bad.pop_back();
    CAtomContainerReader reader;
    const CBytes good = Written(&Settings);
    // The reader holds a good container first, so the failed search at the end shows that a failed
    // parse also drops the earlier result.
    ASSERT_TRUE(reader.Parse(good.data(), static_cast<uint32_t>(good.size())));
    EXPECT_FALSE(reader.Parse(bad.data(), static_cast<uint32_t>(bad.size())));
    CAtomContainerReader::CAtom root;
    EXPECT_FALSE(reader.FindChild(nullptr, FourCC("sean"), 1, root));
}
