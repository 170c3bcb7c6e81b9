// Puts metadata tags into a finished MP4-family file as 'moov'/'udta'/'meta'/'ilst' items,
// patching the file in place. It never rewrites media data: a 'moov' that is not the last
// atom is copied to the end (chunk offsets stay valid) and its old place becomes 'free';
// earlier 'udta' children of 'moov' become 'free'; the new 'udta' ends 'moov'.
//
// It must never leave the file without one complete active 'moov'. Everything is checked
// and built in memory first; the file then changes in one order only: whatever is appended
// is written and flushed before the single small overwrite that makes it count, and a
// failed step puts back what was changed. A structure it cannot trust is left untouched.
#pragma once

#include <cstdint>

#include "tagging/RevertibleFile.h"
#include "tagging/TagCatalogue.h"
#include "utils/ByteBuffer.h"
#include "utils/NameValueList.h"

// What a tag write did. Every answer but kWritten and kFileNotRestored means the file is
// byte for byte as it was. The export engine may ignore it; the tagging tool reports it.
enum class Mp4TagResult {
    kWritten,
    kNoTags,           // empty tag list: the file was not opened
    kCannotOpen,       // missing, locked or no access
    kNoMoov,           // no top-level 'moov'
    kMalformed,        // an atom structure that cannot be trusted
    kUnsupported,      // a 'moov' with a 64-bit size or over 2 GiB, two 'moov's, or an
                       // atom running to the end of the file past 4 GiB
    kNoMemory,
    kFileError,        // a read or write failed, and the file was put back
    kFileNotRestored,  // a write failed and so did putting it back; the old 'moov' is intact
};

// Where the one top-level 'moov' is. openEnd is the offset of a last atom whose size
// field 0 runs to the end of the file and must get its explicit size before anything is
// appended, or -1.
struct Mp4MoovPlace {
    int64_t offset;
    uint32_t size;
    bool last;
    int64_t openEnd;
};

class CMp4TagWriter {
public:
    CMp4TagWriter() = default;
    CMp4TagWriter(const CMp4TagWriter&) = delete;
    CMp4TagWriter& operator=(const CMp4TagWriter&) = delete;
    virtual ~CMp4TagWriter() = default;

    // Walks every top-level atom (compact and 64-bit sizes) to the end of the file. False
    // with the reason when there is no 'moov' or the structure cannot be extended safely.
    virtual bool FindMoov(CRevertibleFile& file, Mp4MoovPlace& place, Mp4TagResult& failure);
    // Retypes every direct 'udta' child of the 'moov' bytes to 'free'. changedEnd is the
    // end of the last changed byte, at least the 8 of the header. False when the children
    // do not fill 'moov' exactly.
    virtual bool RetireUserData(uint8_t* moov, uint32_t size, uint32_t& changedEnd);
    // The entry point: writes the tags, mapped by the process-wide catalogue, into path;
    // by fallback when no catalogue is registered (a writer's own, of the same content).
    // Texts are written as they are: UTF-8, as MP4 text items are.
    virtual Mp4TagResult WriteTags(const CNameValueList& tags, const char* path, CTagCatalogue* fallback = nullptr);
    // The whole 'udta' for the tags, nothing for an empty list. A catalogue of null maps
    // no tag. False when memory ran out.
    virtual bool BuildUdta(const CTagCatalogue* catalogue, const CNameValueList& tags, CByteBuffer& out);
    virtual bool AppendMetaVersion(CByteBuffer& out);
    virtual bool AppendHdlr(CByteBuffer& out);
    virtual bool BuildIlst(const CTagCatalogue* catalogue, const CNameValueList& tags, CByteBuffer& out);
    // Appends nothing for a tag the catalogue does not map or a numeric item type
    // without a payload form.
    virtual bool AppendItem(const CTagCatalogue* catalogue, const CNameValue& tag, CByteBuffer& out);

    // The payload of 'trkn', 'disk' or 'gnre' from the text's leading decimal number (low
    // 16 bits); nothing for other item types.
    bool EncodeNumericPayload(const char* text, uint32_t itemType, CByteBuffer& out);

private:
    Mp4TagResult ExtendInPlace(CRevertibleFile& file, const Mp4MoovPlace& place, const CByteBuffer& udta);
    Mp4TagResult MoveToEnd(CRevertibleFile& file, const Mp4MoovPlace& place, const CByteBuffer& udta);
};
