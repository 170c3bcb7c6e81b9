// Puts metadata tags into a finished MP4-family file as 'moov'/'udta'/'meta'/'ilst' items,
// with the 3GPP assets beside 'meta' for the tags that have one (CThreeGppAssets).
// It never rewrites media data in place: the tags already in the file are kept unless a
// tag names them (another tool's items too), and the new 'udta' goes where it fits
// without moving 'moov': into retired user data inside 'moov', into a 'free' box right
// after it, or, for a 'moov' that ends the file, appended. A 'moov' before the media
// without that room is rewritten with the media into a new file that then takes the
// old one's name, its chunk offsets corrected and room left for the next time; a
// fragmented file without room is refused.
//
// It must never leave the file without one complete active 'moov'. Everything is checked
// and built in memory first; the file then changes in one order only: whatever is written
// outside the active structure is written and flushed before the single overwrite that
// makes it count, and a failed step puts back what was changed. A structure it cannot
// trust is left untouched.
#pragma once

#include <cstdint>

#include "tagging/MediaBoxes.h"
#include "tagging/Mp4ItemList.h"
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
    kUnsupported,      // a 'moov' with a 64-bit size or over 2 GiB, two 'moov's, a 'moov'
                       // after a fragment, or an atom to the end of the file past 4 GiB
    kNoRoom,           // a fragmented file without room beside 'moov' for the tags
    kChunksOutsideMedia,  // a chunk offset points outside every 'mdat': a damaged 'moov'
    kNoMemory,
    kFileError,        // a read or write failed, and the file was put back
    kFileNotRestored,  // a write failed and so did putting it back; the old 'moov' is intact
};

// Where the one top-level 'moov' is. roomAfter is the size of the 'free' and 'skip'
// boxes in a row right after 'moov'.
// cutAt is where an incomplete copy of 'moov' left by an interrupted write begins, or -1.
struct Mp4MoovPlace {
    int64_t offset;
    uint32_t size;
    bool last;
    uint32_t roomAfter;
    bool fragmented;
    int64_t cutAt;
};

class CMp4TagWriter {
public:
    // Room left after a rewritten 'moov', so that later tags fit in place: at least the
    // first, and up to the second for the tags' sake (more for a large media's).
    static constexpr uint32_t kRewritePadding = 4096;
    static constexpr uint32_t kMaxRewritePadding = 1u << 20;

    CMp4TagWriter() = default;
    CMp4TagWriter(const CMp4TagWriter&) = delete;
    CMp4TagWriter& operator=(const CMp4TagWriter&) = delete;
    virtual ~CMp4TagWriter() = default;

    // Walks every top-level atom (compact and 64-bit sizes) to the end of the file, noting
    // the bodies of the 'mdat' boxes in media. False with the reason when there is no
    // 'moov' or the structure cannot be extended safely.
    virtual bool FindMoov(CRevertibleFile& file, Mp4MoovPlace& place, CMediaBoxes& media, Mp4TagResult& failure);
    // Retypes every direct 'udta' child of the 'moov' bytes to 'free'. changedEnd is the
    // end of the last changed byte, at least the 8 of the header. False when the children
    // do not fill 'moov' exactly.
    virtual bool RetireUserData(uint8_t* moov, uint32_t size, uint32_t& changedEnd);
    // The entry point: writes the tags, mapped by the process-wide catalogue, into path;
    // by fallback when no catalogue is registered (a writer's own, of the same content).
    // Texts are written as they are: UTF-8, as MP4 text items are. A tag with an empty
    // text removes its item; clear drops every item the file had. The path is UTF-8.
    virtual Mp4TagResult WriteTags(const CNameValueList& tags, const char* path, CTagCatalogue* fallback = nullptr,
                                   bool clear = false);
    // The items of the file's active 'moov', for showing them.
    Mp4TagResult ReadTags(const char* path, CMp4ItemList& items);
    // Whether the last write had to rewrite the whole file, for a tool to say so.
    bool Rewrote() const { return m_rewrote; }
    // The whole 'udta' for the tags, nothing for an empty list. A catalogue of null maps
    // no tag. False when memory ran out.
    virtual bool BuildUdta(const CTagCatalogue* catalogue, const CNameValueList& tags, CByteBuffer& out);
    virtual bool AppendMetaVersion(CByteBuffer& out);
    virtual bool AppendHdlr(CByteBuffer& out);
    virtual bool BuildIlst(const CTagCatalogue* catalogue, const CNameValueList& tags, CByteBuffer& out);
    // A text item ('data' flags 1, UTF-8) for every item type but the numeric ones;
    // nothing for a tag the catalogue does not map or a numeric text without a number.
    virtual bool AppendItem(const CTagCatalogue* catalogue, const CNameValue& tag, CByteBuffer& out);

    // 'trkn', 'disk' and 'gnre' hold numbers; every other item holds text.
    static bool IsNumericItem(uint32_t itemType);
    // The payload of 'trkn' or 'disk' from the text's leading number and a total after a
    // '/' ("3/12"), or of 'gnre' from its number (low 16 bits each); nothing for other
    // item types or a text without a leading number.
    bool EncodeNumericPayload(const char* text, uint32_t itemType, CByteBuffer& out);

private:
    // What the file's user data holds and what the write keeps of it.
    struct Gathered;

    // The active 'moov', read and checked, and what its user data holds; kWritten when
    // all of that worked, the reason otherwise.
    Mp4TagResult LoadMoov(CRevertibleFile& file, Mp4MoovPlace& place, CMediaBoxes& media, CByteBuffer& moov,
                          Gathered& gathered);
    bool Gather(const uint8_t* moov, uint32_t size, Gathered& gathered);
    bool EditItems(const CTagCatalogue* catalogue, const CNameValueList& tags, bool clear, CMp4ItemList& items);
    bool BuildMergedUdta(const CByteBuffer& kept, const CMp4ItemList& items, CByteBuffer& out);
    Mp4TagResult ReuseInside(CRevertibleFile& file, const Mp4MoovPlace& place, const CByteBuffer& moov,
                             const CByteBuffer& udta, bool& done);
    Mp4TagResult GrowIntoRoom(CRevertibleFile& file, const Mp4MoovPlace& place, const CByteBuffer& moov,
                              const CByteBuffer& udta);
    Mp4TagResult ExtendInPlace(CRevertibleFile& file, const Mp4MoovPlace& place, const CByteBuffer& moov,
                               const CByteBuffer& udta);
    Mp4TagResult Rewrite(CRevertibleFile& file, const char* path, const Mp4MoovPlace& place, const CByteBuffer& moov,
                         const CByteBuffer& udta);

    bool m_rewrote = false;
};
