// qt3gp-tag: writes MP4 metadata into an existing MP4/3GP file with the module's own tag
// writer, shows a file's tags, or lists the tag catalogue.
//
//   qt3gp-tag [--clear] [--title TEXT ...] FILE [ID=TEXT ...]
//   qt3gp-tag FILE                         shows the tags
//   qt3gp-tag --list | -h | --help
// exit 0 written (or shown), 1 file left as it was, 2 usage, 3 not written and not put
// back whole.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Arguments.h"
#include "tagging/AtomBytes.h"
#include "tagging/EarlierItems.h"
#include "tagging/FreeformItem.h"
#include "tagging/Mp4TagWriter.h"
#include "tagging/TagCatalogue.h"
#include "tools/TagOptions.h"

namespace {

constexpr int kWritten = 0;
constexpr int kLeftAsItWas = 1;
constexpr int kUsage = 2;
constexpr int kChanged = 3;

void PrintUsage(FILE* to)
{
    std::fputs("usage: qt3gp-tag [options] FILE [ID=TEXT ...]   write tags\n"
               "       qt3gp-tag FILE                            show the file's tags\n"
               "       qt3gp-tag --list | -h | --help\n"
               "Tags not named are kept; ID= with no text removes that tag.\n"
               "  --title --artist --album --comment --genre --year --track --composer\n"
               "  --copyright TEXT     the tags by name (--track 3/12: track 3 of 12)\n"
               "  --clear              remove every tag first\n"
               "  --list               the tag ids, their names and MP4 items\n"
               "Exit codes: 0 written, 1 file left as it was, 2 usage, 3 not written and the\n"
               "file not put back exactly (its old 'moov' is intact).\n",
               to);
}

// Answers the exit code, so that main can report a problem and leave in one return statement.
int Usage(const char* problem)
{
    std::fprintf(stderr, "qt3gp-tag: %s\n", problem);
    PrintUsage(stderr);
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

// A freeform item by its family and name, as taggers name it.
void PrintFreeform(const uint8_t* name, uint32_t size)
{
    std::fputs("----:com.apple.iTunes:", stdout);
    std::fwrite(name, 1, size, stdout);
}

int List(const CTagCatalogue& catalogue)
{
    const CNameValueList& names = catalogue.DisplayNames();
    for (int i = 0; i < names.Count(); ++i) {
        const char* tagId = names.At(i)->Value();
        std::printf("%s\t%s\t", tagId, names.At(i)->Name());
        uint32_t itemType = catalogue.Mp4ItemType(tagId);
        const char* freeform = CFreeformItem::NameOf(tagId);
        if (itemType == CFreeformItem::kType && freeform != nullptr)
            PrintFreeform(reinterpret_cast<const uint8_t*>(freeform), static_cast<uint32_t>(std::strlen(freeform)));
        else if (itemType != 0)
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
        return "not an MP4 or 3GP file: it has no top-level 'moov' atom";
    case Mp4TagResult::kMalformed:
        return "malformed atoms";
    case Mp4TagResult::kUnsupported:
        return "atom layout not supported (64-bit or oversized 'moov', two 'moov' atoms, "
               "a 'moov' after a fragment, or chunk offsets that would pass 4 GiB)";
    case Mp4TagResult::kNoRoom:
        return "a fragmented file must keep 'moov' before its fragments, and there is no room "
               "after it for the tags";
    case Mp4TagResult::kChunksOutsideMedia:
        return "damaged: a chunk offset of a track points outside the media data ('mdat'), so the "
               "'moov' cannot be trusted";
    case Mp4TagResult::kNoMemory:
        return "out of memory";
    case Mp4TagResult::kFileError:
        return "a read or write failed";
    case Mp4TagResult::kFileNotRestored:
        return "a write failed and the file could not be put back exactly; its old 'moov' is intact";
    }
    return "unknown failure";
}

// The tag id whose MP4 item type is code, or null.
const char* TagIdOf(const CTagCatalogue& catalogue, uint32_t code)
{
    // These entries hold the item code as their name and the tag id as their value. The first
    // match wins.
    const CNameValueList& types = catalogue.Mp4ItemTypes();
    for (int i = 0; i < types.Count(); ++i)
        if (types.At(i)->NameAsCode() == code)
            return types.At(i)->Value();
    return nullptr;
}

int Show(const CTagCatalogue& catalogue, const char* path)
{
    CMp4TagWriter writer;
    CMp4ItemList items;
    Mp4TagResult result = writer.ReadTags(path, items);
    if (result != Mp4TagResult::kWritten) {
        std::fprintf(stderr, "qt3gp-tag: %s: %s\n", path, Reason(result));
        return kLeftAsItWas;
    }
    const bool earlier = CEarlierItems::IsEarlierList(items);
    for (int i = 0; i < items.Count(); ++i) {
        const uint32_t type = items.TypeAt(i);
        CByteBuffer item;
        const uint8_t* name = nullptr;
        uint32_t nameSize = 0;
        const bool freeform =
            items.AppendItemTo(i, item) && CFreeformItem::NameIn(item.Data(), item.Size(), name, nameSize);
        // A freeform item is a tag by its name, not its type.
        const uint32_t current = CEarlierItems::CurrentType(type, earlier);
        const char* tagId = freeform                       ? CFreeformItem::TagIdOf(name, nameSize)
                            : type == CFreeformItem::kType ? nullptr
                                                           : TagIdOf(catalogue, current);
        std::printf("%s\t", tagId != nullptr ? tagId : "-");
        if (freeform)
            PrintFreeform(name, nameSize);
        else
            PrintCode(type);
        std::putchar('\t');
        uint32_t flags = 0, size = 0;
        const uint8_t* value = nullptr;
        if (!items.ValueAt(i, flags, value, size))
            std::fputs("(no value)", stdout);
        else if (flags == 1)
            std::fwrite(value, 1, size, stdout);
        else if ((type == FourCC('t', 'r', 'k', 'n') || type == FourCC('d', 'i', 's', 'k')) && size >= 6)
            std::printf("%u/%u", (value[2] << 8) | value[3], (value[4] << 8) | value[5]);
        else if (size == 1 || size == 2 || size == 4)
            std::printf("%lu", static_cast<unsigned long>(size == 1   ? value[0]
                                                          : size == 2 ? (value[0] << 8) | value[1]
                                                                      : ReadBig32(value)));
        else
            std::printf("(%u bytes of type %u)", size, flags);
        std::putchar('\n');
    }
    return kWritten;
}

bool HasLeadingNumber(const char* text)
{
    char* end = nullptr;
    // strtol leaves end at text when it finds no digits. "3/12" and "7th" therefore pass, while
    // "abc" and an empty text do not; the number itself is not used.
    std::strtol(text, &end, 10);
    return end != text;
}

int Tag(const CTagCatalogue& catalogue, const char* path, const CNameValueList& given, bool clear)
{
    CNameValueList tags;
    for (int i = 0; i < given.Count(); ++i) {
        const CNameValue& tag = *given.At(i);
        const uint32_t itemType = catalogue.Mp4ItemType(tag.Name());
        if (itemType == 0) {
            std::fprintf(stderr, "qt3gp-tag: warning: tag id %s has no MP4 item; not written\n", tag.Name());
            continue;
        }
        if (CMp4TagWriter::IsNumericItem(itemType) && tag.Value()[0] != '\0' && !HasLeadingNumber(tag.Value())) {
            std::fprintf(stderr, "qt3gp-tag: warning: %s wants a number, not \"%s\"; not written\n", tag.Name(),
                         tag.Value());
            continue;
        }
        if (!tags.Set(tag.Name(), tag.Value())) {
            std::fputs("qt3gp-tag: out of memory\n", stderr);
            return kLeftAsItWas;
        }
    }
    if (tags.Count() == 0 && !clear) {
        std::fprintf(stderr, "qt3gp-tag: %s: nothing to write; file unchanged\n", path);
        return kLeftAsItWas;
    }
    CMp4TagWriter writer;
    Mp4TagResult result = writer.WriteTags(tags, path, nullptr, clear);
    if (result == Mp4TagResult::kWritten) {
        if (writer.Rewrote())
            std::fprintf(stderr,
                         "qt3gp-tag: %s: 'moov' comes before the media with no room after it, so the file was "
                         "rewritten, 'moov' still first, with room for the next tags\n",
                         path);
        return kWritten;
    }
    bool changed = result == Mp4TagResult::kFileNotRestored;
    std::fprintf(stderr, "qt3gp-tag: %s: %s; %s\n", path, Reason(result),
                 changed ? "tags not written" : "file unchanged");
    return changed ? kChanged : kLeftAsItWas;
}

}  // namespace

int main(int argc, char** argv)
{
    // File names and tag texts in UTF-8, whatever the ANSI code page holds.
    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<char*> utf8;
    for (std::string& argument : arguments)
        utf8.push_back(&argument[0]);
    argc = static_cast<int>(utf8.size());
    argv = utf8.data();
    bool list = false;
    bool clear = false;
    const char* path = nullptr;
    CNameValueList tags;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            PrintUsage(stdout);
            return kWritten;
        }
        if (std::strcmp(argument, "--list") == 0) {
            list = true;
            continue;
        }
        if (std::strcmp(argument, "--clear") == 0) {
            clear = true;
            continue;
        }
        if (argument[0] == '-') {
            const TagOption* named = nullptr;
            for (const TagOption& option : kTagOptions)
                if (std::strcmp(argument, option.option) == 0)
                    named = &option;
            if (named == nullptr)
                return Usage((std::string("unknown option ") + argument).c_str());
            if (i + 1 >= argc)
                return Usage((std::string(argument) + " needs a value").c_str());
            if (!tags.Set(named->tagId, argv[++i])) {
                std::fputs("qt3gp-tag: out of memory\n", stderr);
                return kLeftAsItWas;
            }
            continue;
        }
        if (path == nullptr) {
            path = argument;
            continue;
        }
        const char* equals = std::strchr(argument, '=');
        if (equals == nullptr || equals == argument)
            return Usage((std::string("not ID=TEXT: ") + argument).c_str());
        std::string id(argument, equals);
        if (!tags.Set(id.c_str(), equals + 1)) {
            std::fputs("qt3gp-tag: out of memory\n", stderr);
            return kLeftAsItWas;
        }
    }
    if (list && (path != nullptr || tags.Count() > 0 || clear))
        return Usage("--list takes nothing else");
    if (!list && path == nullptr)
        return Usage("no file given");
    CTagCatalogue* catalogue = CTagCatalogue::Create();
    if (catalogue == nullptr) {
        std::fputs("qt3gp-tag: out of memory\n", stderr);
        return kLeftAsItWas;
    }
    int status;
    if (list)
        status = List(*catalogue);
    else if (tags.Count() == 0 && !clear)
        status = Show(*catalogue, path);
    else
        status = Tag(*catalogue, path, tags, clear);
    catalogue->ReleaseOwner();
    return status;
}
