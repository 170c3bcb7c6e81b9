// qt3gp-tag: writes MP4 metadata into an existing MP4/3GP file with the module's own tag
// writer, or lists the tag catalogue.
//
//   qt3gp-tag FILE ID=TEXT [ID=TEXT ...]   exit 0 written, 1 file left as it was,
//   qt3gp-tag --list                       2 usage, 3 not written and not put back whole
#include <cstdio>
#include <cstring>

#include "tagging/Mp4TagWriter.h"
#include "tagging/TagCatalogue.h"

namespace {

constexpr int kWritten = 0;
constexpr int kLeftAsItWas = 1;
constexpr int kUsage = 2;
constexpr int kChanged = 3;

int Usage()
{
    std::fputs("usage: qt3gp-tag FILE ID=TEXT [ID=TEXT ...]\n"
               "       qt3gp-tag --list\n",
               stderr);
    return kUsage;
}

// Four-character codes as text, with 0xA9 shown as the copyright sign it stands for.
void PrintCode(uint32_t code)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char byte = static_cast<unsigned char>(code >> shift);
        if (byte == 0xA9)
            std::fputs("\xC2\xA9", stdout);
        else
            std::putchar(byte);
    }
}

int List(const CTagCatalogue& catalogue)
{
    const CNameValueList& names = catalogue.DisplayNames();
    for (int i = 0; i < names.Count(); ++i) {
        const char* tagId = names.At(i)->Value();
        std::printf("%s\t%s\t", tagId, names.At(i)->Name());
        uint32_t itemType = catalogue.Mp4ItemType(tagId);
        if (itemType != 0)
            PrintCode(itemType);
        else
            std::fputs("-", stdout);
        std::putchar('\n');
    }
    return kWritten;
}

const char* Reason(Mp4TagResult result)
{
    switch (result) {
    case Mp4TagResult::kWritten:
        return "written";
    case Mp4TagResult::kNoTags:
        return "no tags to write";
    case Mp4TagResult::kCannotOpen:
        return "cannot open the file (missing, locked or no access)";
    case Mp4TagResult::kNoMoov:
        return "no top-level 'moov' atom";
    case Mp4TagResult::kMalformed:
        return "malformed atoms";
    case Mp4TagResult::kUnsupported:
        return "atom layout not supported (64-bit or oversized 'moov', two 'moov' atoms, "
               "or an atom to the end of the file past 4 GiB)";
    case Mp4TagResult::kNoMemory:
        return "out of memory";
    case Mp4TagResult::kFileError:
        return "a read or write failed";
    case Mp4TagResult::kFileNotRestored:
        return "a write failed and the file could not be put back exactly; its old 'moov' is intact";
    }
    return "unknown failure";
}

int Tag(const CTagCatalogue& catalogue, const char* path, int count, char** pairs)
{
    CNameValueList tags;
    for (int i = 0; i < count; ++i) {
        char* equals = std::strchr(pairs[i], '=');
        if (equals == nullptr || equals == pairs[i])
            return Usage();
        *equals = '\0';
        if (!tags.Set(pairs[i], equals + 1)) {
            std::fputs("qt3gp-tag: out of memory\n", stderr);
            return kLeftAsItWas;
        }
    }
    for (int i = 0; i < tags.Count(); ++i) {
        if (catalogue.Mp4ItemType(tags.At(i)->Name()) == 0)
            std::fprintf(stderr, "qt3gp-tag: warning: tag id %s has no MP4 item; not written\n", tags.At(i)->Name());
    }
    CMp4TagWriter writer;
    Mp4TagResult result = writer.WriteTags(tags, path);
    if (result == Mp4TagResult::kWritten)
        return kWritten;
    bool changed = result == Mp4TagResult::kFileNotRestored;
    std::fprintf(stderr, "qt3gp-tag: %s: %s; %s\n", path, Reason(result),
                 changed ? "tags not written" : "file unchanged");
    return changed ? kChanged : kLeftAsItWas;
}

}  // namespace

int main(int argc, char** argv)
{
    bool list = argc == 2 && std::strcmp(argv[1], "--list") == 0;
    if (!list && (argc < 3 || std::strncmp(argv[1], "--", 2) == 0))
        return Usage();
    CTagCatalogue* catalogue = CTagCatalogue::Create();
    if (catalogue == nullptr) {
        std::fputs("qt3gp-tag: out of memory\n", stderr);
        return kLeftAsItWas;
    }
    int status = list ? List(*catalogue) : Tag(*catalogue, argv[1], argc - 2, argv + 2);
    catalogue->ReleaseOwner();
    return status;
}
