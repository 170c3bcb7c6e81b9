// Arbitrary files through the tag writer. Afterwards the file is byte for byte as it was,
// or it holds exactly one complete active 'moov' whose one active 'udta' has the new
// items, and the media atoms are all there with the same contents. A file is written
// only when every chunk offset pointed into its media data, and afterwards each still
// points at the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "tagging/AtomBytes.h"
#include "tagging/Mp4TagWriter.h"
#include "tests/support/AtomTestFiles.h"
#include "tests/support/FileContents.h"

using atomtest::AtomInfo;
using atomtest::Bytes;

namespace {

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// libFuzzer ends without running exit handlers, so each run removes its own file.
const std::string& ScratchPath()
{
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/tag-writer-fuzz-" +
               std::to_string(getpid());
    }();
    return path;
}

// The bodies of the top-level 'mdat' boxes.
std::vector<AtomInfo> MediaBodies(const std::vector<AtomInfo>& top)
{
    std::vector<AtomInfo> bodies;
    for (const AtomInfo& atom : top)
        if (atom.type == "mdat")
            bodies.push_back({atom.offset + atom.header, atom.size - atom.header, 0, "mdat"});
    return bodies;
}

// Every chunk offset of every track, found by a walk of our own down the sample tables;
// false when a table does not hold its count.
bool ChunkOffsets(const Bytes& file, const AtomInfo& moov, std::vector<uint64_t>& offsets)
{
    offsets.clear();
    for (const AtomInfo& trak : atomtest::Children(file, moov)) {
        if (trak.type != "trak")
            continue;
        for (const AtomInfo& mdia : atomtest::Children(file, trak)) {
            if (mdia.type != "mdia")
                continue;
            for (const AtomInfo& minf : atomtest::Children(file, mdia)) {
                if (minf.type != "minf")
                    continue;
                for (const AtomInfo& stbl : atomtest::Children(file, minf)) {
                    if (stbl.type != "stbl")
                        continue;
                    for (const AtomInfo& table : atomtest::Children(file, stbl)) {
                        if (table.type != "stco" && table.type != "co64")
                            continue;
                        const uint64_t width = table.type == "stco" ? 4 : 8;
                        if (table.size < 16)
                            return false;
                        const uint64_t count = atomtest::Big32(file, table.offset + 12);
                        if (count > (table.size - 16) / width)
                            return false;
                        for (uint64_t i = 0; i < count; ++i) {
                            const uint64_t at = table.offset + 16 + i * width;
                            offsets.push_back(width == 4 ? atomtest::Big32(file, at) : atomtest::Big64(file, at));
                        }
                    }
                }
            }
        }
    }
    return true;
}

// The media body an offset points into, or null.
const AtomInfo* BodyOf(const std::vector<AtomInfo>& bodies, uint64_t offset)
{
    for (const AtomInfo& body : bodies)
        if (offset >= body.offset && offset < body.offset + body.size)
            return &body;
    return nullptr;
}

// The top-level atoms of the longest beginning of the file that they fill: what an
// interrupted write left past the end may be cut off.
std::vector<AtomInfo> WalkedAtoms(const Bytes& file)
{
    std::vector<AtomInfo> top;
    size_t walked = file.size();
    while (!atomtest::Walk(file, 0, walked, top) && walked > 0)
        --walked;
    return top;
}

// Whether every chunk offset of the file's one 'moov' points into its media data.
bool ChunksInsideMedia(const Bytes& file)
{
    const std::vector<AtomInfo> top = WalkedAtoms(file);
    std::vector<uint64_t> offsets;
    if (atomtest::CountOf(top, "moov") != 1 ||
        !ChunkOffsets(file, *atomtest::Find(top, "moov"), offsets))
        return false;
    const std::vector<AtomInfo> bodies = MediaBodies(top);
    for (uint64_t offset : offsets)
        if (BodyOf(bodies, offset) == nullptr)
            return false;
    return true;
}

// The top-level atoms that hold neither 'moov' nor free space, with their contents: the
// media, which a tag write may move as a whole but never change.
std::vector<Bytes> Media(const Bytes& file, const std::vector<AtomInfo>& top)
{
    std::vector<Bytes> media;
    for (const AtomInfo& atom : top) {
        if (atom.type == "moov" || atom.type == "free" || atom.type == "skip")
            continue;
        media.emplace_back(file.begin() + atom.offset + atom.header, file.begin() + atom.offset + atom.size);
        media.back().insert(media.back().begin(), atom.type.begin(), atom.type.end());
    }
    return media;
}

bool Contains(const Bytes& data, uint64_t begin, uint64_t end, const Bytes& part)
{
    return std::search(data.begin() + begin, data.begin() + end, part.begin(), part.end()) != data.begin() + end;
}

void CheckWritten(const Bytes& before, const Bytes& after, const std::vector<Bytes>& items)
{
    std::vector<AtomInfo> top;
    Require(atomtest::Walk(after, 0, after.size(), top), "written, but the atoms do not fill the file");
    Require(atomtest::CountOf(top, "moov") == 1, "written, but not exactly one 'moov'");
    const AtomInfo& moov = *atomtest::Find(top, "moov");
    std::vector<AtomInfo> children;
    Require(atomtest::Walk(after, moov.offset + 8, moov.offset + moov.size, children), "'moov' children do not fill it");
    Require(atomtest::CountOf(children, "udta") == 1, "not exactly one active 'udta'");
    const AtomInfo& udta = *atomtest::Find(children, "udta");
    for (const Bytes& item : items)
        Require(Contains(after, udta.offset, udta.offset + udta.size, item), "a new item is not in the 'udta'");
    const std::vector<AtomInfo> oldTop = WalkedAtoms(before);
    Require(Media(after, top) == Media(before, oldTop), "the media changed");

    // Each chunk still starts at the same byte of the same media data.
    std::vector<uint64_t> oldOffsets, offsets;
    Require(ChunkOffsets(after, moov, offsets), "the written chunk tables do not hold their counts");
    const AtomInfo* oldMoov = atomtest::Find(oldTop, "moov");
    Require(oldMoov != nullptr && ChunkOffsets(before, *oldMoov, oldOffsets) && oldOffsets.size() == offsets.size(),
            "the chunk tables changed their counts");
    const std::vector<AtomInfo> bodies = MediaBodies(top), oldBodies = MediaBodies(oldTop);
    for (size_t i = 0; i < offsets.size(); ++i) {
        const AtomInfo* body = BodyOf(bodies, offsets[i]);
        const AtomInfo* oldBody = BodyOf(oldBodies, oldOffsets[i]);
        Require(body != nullptr && oldBody != nullptr, "written with a chunk outside the media data");
        Require(body - bodies.data() == oldBody - oldBodies.data() &&
                    offsets[i] - body->offset == oldOffsets[i] - oldBody->offset,
                "a chunk points elsewhere in the media than before");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CTagCatalogue* catalogue = CTagCatalogue::Create();
    static CNameValueList* tags = [] {
        CNameValueList* list = new CNameValueList;
        list->Set("TT2", "Fuzzed title");
        list->Set("TRK", "4/9");
        list->Set("TXT", "Fuzzed writer");
        list->Set("WAR", "unmapped");
        return list;
    }();
    static CMp4TagWriter writer;
    // The items the tags make, each whole: a file's own items may stand between them.
    static std::vector<Bytes> items = [] {
        CByteBuffer out;
        writer.BuildUdta(catalogue, *tags, out);
        std::vector<Bytes> each;
        for (uint32_t at = 62; at < out.Size(); at += ReadBig32(out.At(at)))
            each.emplace_back(out.At(at), out.At(at) + ReadBig32(out.At(at)));
        return each;
    }();

    const Bytes before(data, data + size);
    Require(WriteWholeFile(ScratchPath(), before), "cannot write the scratch file");
    Mp4TagResult result = writer.WriteTags(*tags, ScratchPath().c_str());
    const Bytes after = ReadWholeFile(ScratchPath());
    unlink(ScratchPath().c_str());
    if (result == Mp4TagResult::kWritten) {
        Require(ChunksInsideMedia(before), "written, though a chunk offset lay outside the media data");
        CheckWritten(before, after, items);
    } else {
        Require(after == before, "not written, but the file changed");
    }
    if (result == Mp4TagResult::kChunksOutsideMedia)
        Require(!ChunksInsideMedia(before), "refused as damaged, though every chunk lay in the media data");
    return 0;
}
