// Arbitrary files through the tag writer. Afterwards the file is byte for byte as it was,
// or it holds exactly one complete active 'moov' ending with the new 'udta', and nothing
// outside the old 'moov' moved or changed but the one size field of an atom that ran to
// the end of the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "tagging/Mp4TagWriter.h"
#include "tests/tagging/AtomTestFiles.h"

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

// The 'moov' as the writer must have copied it: every direct 'udta' child retyped.
Bytes RetiredMoov(const Bytes& file, const AtomInfo& moov)
{
    Bytes copy(file.begin() + moov.offset, file.begin() + moov.offset + moov.size);
    std::vector<AtomInfo> children;
    Require(atomtest::Walk(copy, 8, copy.size(), children), "written, but 'moov' children did not fill it");
    for (const AtomInfo& child : children) {
        if (child.type == "udta")
            std::memcpy(copy.data() + child.offset + 4, "free", 4);
    }
    return copy;
}

void CheckWritten(const Bytes& before, const Bytes& after, const Bytes& udta)
{
    Require(atomtest::CheckTagged(after, udta).empty(), atomtest::CheckTagged(after, udta).c_str());
    std::vector<AtomInfo> top;
    Require(atomtest::Walk(before, 0, before.size(), top), "written, but the old atoms did not fill the file");
    Require(atomtest::CountOf(top, "moov") == 1, "written over more than one 'moov'");
    const AtomInfo& moov = *atomtest::Find(top, "moov");
    Require(moov.header == 8, "written over a 64-bit 'moov'");
    Bytes expected = RetiredMoov(before, moov);
    expected.insert(expected.end(), udta.begin(), udta.end());
    atomtest::SetBig32(expected, 0, static_cast<uint32_t>(expected.size()));

    const bool last = moov.offset + moov.size == before.size();
    const uint64_t moovAt = last ? moov.offset : before.size();
    Require(after.size() == moovAt + expected.size(), "the file grew by something else");
    Require(std::memcmp(after.data() + moovAt, expected.data(), expected.size()) == 0, "the new 'moov' differs");
    if (last) {
        Require(std::memcmp(after.data(), before.data(), moov.offset) == 0, "bytes before 'moov' changed");
        return;
    }
    Bytes oldPlace = atomtest::RawAtom(static_cast<uint32_t>(moov.size), "free", {});
    Require(std::memcmp(after.data() + moov.offset, oldPlace.data(), 8) == 0, "the old place is not 'free'");
    Bytes rest(after.begin(), after.begin() + before.size());
    std::memcpy(rest.data() + moov.offset, before.data() + moov.offset, 8);
    const AtomInfo& end = top.back();
    if (atomtest::Big32(before, end.offset) == 0) {
        Require(atomtest::Big32(after, end.offset) == end.size, "the open-ended atom did not get its size");
        atomtest::SetBig32(rest, end.offset, 0);
    }
    Require(rest == before, "bytes outside the old 'moov' changed");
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
    static Bytes udta = [] {
        CByteBuffer out;
        writer.BuildUdta(catalogue, *tags, out);
        return Bytes(out.Data(), out.Data() + out.Size());
    }();

    const Bytes before(data, data + size);
    Require(atomtest::WriteBytes(ScratchPath(), before), "cannot write the scratch file");
    Mp4TagResult result = writer.WriteTags(*tags, ScratchPath().c_str());
    const Bytes after = atomtest::ReadBytes(ScratchPath());
    unlink(ScratchPath().c_str());
    if (result == Mp4TagResult::kWritten)
        CheckWritten(before, after, udta);
    else
        Require(after == before, "not written, but the file changed");
    return 0;
}
