// Arbitrary files through the tag writer. Afterwards the file is byte for byte as it was,
// or it holds exactly one complete active 'moov' whose one active 'udta' has the new
// items, and the media atoms are all there with the same contents.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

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
        const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(folder) + "/tag-writer-fuzz-" + std::to_string(getpid());
    }();
    return path;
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

void CheckWritten(const Bytes& before, const Bytes& after, const Bytes& items)
{
    std::vector<AtomInfo> top, oldTop;
    Require(atomtest::Walk(after, 0, after.size(), top), "written, but the atoms do not fill the file");
    Require(atomtest::CountOf(top, "moov") == 1, "written, but not exactly one 'moov'");
    const AtomInfo& moov = *atomtest::Find(top, "moov");
    std::vector<AtomInfo> children;
    Require(atomtest::Walk(after, moov.offset + 8, moov.offset + moov.size, children), "'moov' children do not fill it");
    Require(atomtest::CountOf(children, "udta") == 1, "not exactly one active 'udta'");
    const AtomInfo& udta = *atomtest::Find(children, "udta");
    Require(Contains(after, udta.offset, udta.offset + udta.size, items), "the new items are not in the 'udta'");
    // What an interrupted write left past the end may be cut off; the rest must walk.
    size_t walked = before.size();
    while (!atomtest::Walk(before, 0, walked, oldTop) && walked > 0) {
        oldTop.clear();
        --walked;
    }
    Require(Media(after, top) == Media(before, oldTop), "the media changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CTagCatalogue* catalogue = CTagCatalogue::Create();
    static CNameValueList* tags = [] {
        CNameValueList* list = new CNameValueList;
        list->Set("TT2", "Fuzzed title");
        list->Set("TRK", "4/9");
        list->Set("WAR", "unmapped");
        return list;
    }();
    static CMp4TagWriter writer;
    // The items the tags make, in their order: the 'ilst' body of a fresh 'udta'.
    static Bytes items = [] {
        CByteBuffer out;
        writer.BuildUdta(catalogue, *tags, out);
        return Bytes(out.Data() + 62, out.Data() + out.Size());
    }();

    const Bytes before(data, data + size);
    Require(WriteWholeFile(ScratchPath(), before), "cannot write the scratch file");
    Mp4TagResult result = writer.WriteTags(*tags, ScratchPath().c_str());
    const Bytes after = ReadWholeFile(ScratchPath());
    unlink(ScratchPath().c_str());
    if (result == Mp4TagResult::kWritten)
        CheckWritten(before, after, items);
    else
        Require(after == before, "not written, but the file changed");
    return 0;
}
