/*
 * Turns a path into a file specification, a specification into an alias handle, and an alias back
 * into a path. The path travels length-prefixed in the specification's name and behind a marker
 * and a 16-bit length in the alias. ResolveAlias checks size, marker and length before it copies.
 */
#include "qtml/client/FileAliases.h"

#include <cstring>

#include "qtml/client/Handles.h"

namespace {

// Our alias: the alias record's header in the host's byte order, a marker that tells it
// from anything else handed in as an alias, the path's length, then the path.
constexpr OSType kAliasMarker = FourCC("qtpa");
constexpr uint32_t kMarkerAt = sizeof(AliasRecord);
constexpr uint32_t kLengthAt = kMarkerAt + 4;
constexpr uint32_t kPathAt = kLengthAt + 2;

}  // namespace

OSErr MakeFileSpec(int16_t volume, int32_t directory, const unsigned char* path, FSSpec* spec)
{
    if (path == nullptr || spec == nullptr || volume != 0 || directory != 0)
        return paramErr;
    if (path[0] == 0)
        return bdNamErr;
    std::memset(spec, 0, sizeof *spec);
    // The length byte is copied along with the text: a path of 5 characters takes 6 bytes.
    std::memcpy(spec->name, path, static_cast<size_t>(path[0]) + 1);
    return noErr;
}

OSErr MakeAlias(const FSSpec* target, AliasHandle* alias)
{
    if (target == nullptr || alias == nullptr || target->name[0] == 0)
        return paramErr;
    uint16_t length = target->name[0];
    int32_t size = static_cast<int32_t>(kPathAt + length);
    Handle handle = reinterpret_cast<Handle>(*alias);
    // A handle already there is resized in place; if it is locked, that fails and is reported as
    // memFullErr.
    if (handle == nullptr)
        handle = AllocateHandle(size, true);
    else if (!ResizeHandle(handle, size))
        return memFullErr;
    if (handle == nullptr)
        return memFullErr;
    // The block's address is read only now, because resizing may have moved it.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(*handle);
    AliasRecord header = {0, static_cast<uint16_t>(size)};
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + kMarkerAt, &kAliasMarker, 4);
    std::memcpy(bytes + kLengthAt, &length, 2);
    std::memcpy(bytes + kPathAt, target->name + 1, length);
    *alias = reinterpret_cast<AliasHandle>(handle);
    return noErr;
}

bool ResolveAlias(Handle alias, char* path, uint32_t pathSize)
{
    if (alias == nullptr || path == nullptr)
        return false;
    int32_t size = HandleSize(alias);
    // A shorter block would be read past its end when fetching marker and length.
    if (size < static_cast<int32_t>(kPathAt))
        return false;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*alias);
    OSType marker;
    uint16_t length;
    std::memcpy(&marker, bytes + kMarkerAt, 4);
    std::memcpy(&length, bytes + kLengthAt, 2);
    // Equality is refused to leave room for the NUL: 10 characters need a pathSize of 11.
    if (marker != kAliasMarker || length == 0 || kPathAt + length > static_cast<uint32_t>(size) || length >= pathSize)
        return false;
    std::memcpy(path, bytes + kPathAt, length);
    path[length] = '\0';
    // A NUL inside the path would cut it short for a reader of C strings, so such an alias fails.
    return std::memchr(path, '\0', length) == nullptr;
}
