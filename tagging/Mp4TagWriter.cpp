#include "tagging/Mp4TagWriter.h"

#include <cstdlib>
#include <cstring>

#include "tagging/AtomBytes.h"
#include "tagging/EarlierItems.h"
#include "tagging/FreeformItem.h"
#include "tagging/MoovTree.h"
#include "tagging/ThreeGppAssets.h"

namespace {

constexpr uint32_t kMoov = FourCC('m', 'o', 'o', 'v');
constexpr uint32_t kUdta = FourCC('u', 'd', 't', 'a');
constexpr uint32_t kFree = FourCC('f', 'r', 'e', 'e');
constexpr uint32_t kMeta = FourCC('m', 'e', 't', 'a');
constexpr uint32_t kHdlr = FourCC('h', 'd', 'l', 'r');
constexpr uint32_t kMdir = FourCC('m', 'd', 'i', 'r');
constexpr uint32_t kIlst = FourCC('i', 'l', 's', 't');
constexpr uint32_t kData = FourCC('d', 'a', 't', 'a');
constexpr uint32_t kTrkn = FourCC('t', 'r', 'k', 'n');
constexpr uint32_t kDisk = FourCC('d', 'i', 's', 'k');
constexpr uint32_t kGnre = FourCC('g', 'n', 'r', 'e');
constexpr uint32_t kSkip = FourCC('s', 'k', 'i', 'p');
constexpr uint32_t kMoof = FourCC('m', 'o', 'o', 'f');
constexpr uint32_t kMdat = FourCC('m', 'd', 'a', 't');

constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kItemHeaderSize = 24;
constexpr uint32_t kUdtaOverhead = 54;
// 'moov' is read whole into memory, and 'moov' plus 'udta' must fit a 32-bit size.
constexpr uint32_t kMaxMoovSize = 0x7FFFFFFFu;
constexpr uint32_t kMaxUdtaSize = 0x7FFFFFFFu;
// The most room a rewrite leaves for the media's sake: a thousandth of 64 GiB.
constexpr uint64_t kMaxMediaPadding = uint64_t{64} << 20;

bool AppendBig32(CByteBuffer& out, uint32_t value)
{
    uint8_t bytes[4];
    WriteBig32(bytes, value);
    return out.Append(bytes, sizeof bytes) == sizeof bytes;
}

bool AppendHeader(CByteBuffer& out, uint32_t size, uint32_t type)
{
    return AppendBig32(out, size) && AppendBig32(out, type);
}

bool Refuse(Mp4TagResult& failure, Mp4TagResult reason)
{
    failure = reason;
    return false;
}

// One answer for both ways a step can fail once the file has changed.
Mp4TagResult PutBack(CRevertibleFile& file)
{
    return file.Revert() ? Mp4TagResult::kFileError : Mp4TagResult::kFileNotRestored;
}

// A catalogue reference held for the length of one write: the registered one, else the
// fallback.
class CCatalogueHold {
public:
    // The registered catalogue comes with a reference already taken, so only the fallback needs an
    // AddRef; the destructor then releases either one alike.
    explicit CCatalogueHold(CTagCatalogue* fallback) : m_catalogue(CTagCatalogue::AcquireRegistered())
    {
        if (m_catalogue == nullptr && fallback != nullptr) {
            fallback->AddRef();
            m_catalogue = fallback;
        }
    }
    CCatalogueHold(const CCatalogueHold&) = delete;
    CCatalogueHold& operator=(const CCatalogueHold&) = delete;
    ~CCatalogueHold()
    {
        if (m_catalogue != nullptr)
            m_catalogue->Release();
    }
    const CTagCatalogue* Get() const { return m_catalogue; }

private:
    CTagCatalogue* m_catalogue;
};

// What an interrupted write left past the end goes just before the first change: no
// reader can use it, and anything appended would land behind it.
bool CutTail(CRevertibleFile& file, const Mp4MoovPlace& place)
{
    // A negative cutAt means there is no leftover, which counts as success.
    return place.cutAt < 0 || file.Cut(place.cutAt);
}

bool IsFree(uint32_t type)
{
    return type == kFree || type == kSkip;
}

// Where a full or a QuickTime 'meta' keeps its boxes.
uint32_t MetaBodyStart(const uint8_t* meta, uint32_t size)
{
    // A QuickTime 'meta' starts with 'hdlr' right after its own header, which puts that type at
    // byte 12. A full 'meta' has 4 bytes of version and flags first, so its boxes start at 12
    // instead of 8.
    return size >= 16 && ReadBig32(meta + 12) == kHdlr ? kHeaderSize : kHeaderSize + 4;
}

// The first and one past the last byte in which two buffers of one size differ.
bool ChangedRange(const uint8_t* before, const uint8_t* after, uint32_t size, uint32_t& first, uint32_t& end)
{
    first = 0;
    while (first < size && before[first] == after[first])
        ++first;
    if (first == size)
        return false;
    end = size;
    // This needs no lower bound: the bytes at first differ, so the loop stops there at the latest.
    while (before[end - 1] == after[end - 1])
        --end;
    return true;
}

void WriteFreeHeader(uint8_t* at, uint32_t size)
{
    WriteBig32(at, size);
    WriteBig32(at + 4, kFree);
}

// The room a rewrite leaves after 'moov': twice what the new tags take and twice the
// room the file had (free space inside 'moov' and after it), up to a limit, so that a
// file edited again and again is rewritten ever more rarely; and a thousandth of the
// media the rewrite moves, whose copy costs far more than that.
uint32_t RewritePadding(const Mp4MoovPlace& place, const CByteBuffer& moov, uint32_t udtaSize, int64_t moved)
{
    uint64_t had = place.roomAfter;
    for (uint32_t position = kHeaderSize; position < place.size; position += ReadBig32(moov.At(position)))
        if (IsFree(ReadBig32(moov.At(position + 4))))
            had += ReadBig32(moov.At(position));
    uint64_t padding = 2 * (had > udtaSize ? had : udtaSize);
    if (padding > CMp4TagWriter::kMaxRewritePadding)
        padding = CMp4TagWriter::kMaxRewritePadding;
    const uint64_t share = static_cast<uint64_t>(moved) / 1024;
    if (share > padding)
        padding = share < kMaxMediaPadding ? share : kMaxMediaPadding;
    return padding > CMp4TagWriter::kRewritePadding ? static_cast<uint32_t>(padding) : CMp4TagWriter::kRewritePadding;
}

// What follows an item's header before its 'data': the names of a freeform item.
bool AppendNamesOf(uint32_t itemType, const char* tagId, CByteBuffer& out)
{
    if (itemType != CFreeformItem::kType)
        return true;
    const char* name = CFreeformItem::NameOf(tagId);
    return name != nullptr && CFreeformItem::AppendNames(name, out);
}

}  // namespace

// The user data of a 'moov': the items of its 'ilst's, and every other box of its
// 'udta's, which the new 'udta' keeps as it found them.
struct CMp4TagWriter::Gathered {
    CMp4ItemList items;
    CByteBuffer kept;
    bool hadUserData = false;
};

Mp4TagResult CMp4TagWriter::WriteTags(const CNameValueList& tags, const char* path, CTagCatalogue* fallback,
                                      bool clear)
{
    m_rewrote = false;
    if (tags.Count() == 0 && !clear)
        return Mp4TagResult::kNoTags;
    CCatalogueHold catalogue(fallback);
    CRevertibleFile file;
    if (!file.Open(path))
        return Mp4TagResult::kCannotOpen;
    Mp4MoovPlace place = {};
    CByteBuffer moov;
    Gathered gathered;
    CMediaBoxes media;
    Mp4TagResult loaded = LoadMoov(file, place, media, moov, gathered);
    if (loaded != Mp4TagResult::kWritten)
        return loaded;
    // Checked before anything moves: offsets of a damaged 'moov' would be moved wrongly
    // or point into the tags.
    if (!CMoovTree::ChunksInside(moov.Data(), place.size, media))
        return Mp4TagResult::kChunksOutsideMedia;
    CByteBuffer udta;
    if (!EditItems(catalogue.Get(), tags, clear, gathered.items) ||
        !CThreeGppAssets::Edit(catalogue.Get(), tags, clear, gathered.kept) ||
        !BuildMergedUdta(gathered.kept, gathered.items, udta))
        return Mp4TagResult::kNoMemory;
    if (udta.Size() > kMaxUdtaSize - place.size)
        return Mp4TagResult::kUnsupported;

    bool done = false;
    Mp4TagResult result = ReuseInside(file, place, moov, udta, done);
    if (done)
        return result;
    const uint32_t room = place.roomAfter;
    if (room == udta.Size() || room >= udta.Size() + kHeaderSize)
        return GrowIntoRoom(file, place, moov, udta);
    if (place.last)
        return ExtendInPlace(file, place, moov, udta);
    if (place.fragmented)
        return Mp4TagResult::kNoRoom;
    return Rewrite(file, path, place, moov, udta);
}

Mp4TagResult CMp4TagWriter::ReadTags(const char* path, CMp4ItemList& items)
{
    CRevertibleFile file;
    if (!file.OpenForReading(path))
        return Mp4TagResult::kCannotOpen;
    Mp4MoovPlace place = {};
    CByteBuffer moov;
    Gathered gathered;
    CMediaBoxes media;
    Mp4TagResult loaded = LoadMoov(file, place, media, moov, gathered);
    if (loaded != Mp4TagResult::kWritten)
        return loaded;
    items.Clear();
    CByteBuffer all;
    if (!gathered.items.AppendTo(all) || !items.AddFrom(all.Data(), all.Size()))
        return Mp4TagResult::kNoMemory;
    return Mp4TagResult::kWritten;
}

Mp4TagResult CMp4TagWriter::LoadMoov(CRevertibleFile& file, Mp4MoovPlace& place, CMediaBoxes& media,
                                     CByteBuffer& moov, Gathered& gathered)
{
    Mp4TagResult failure = Mp4TagResult::kNoMoov;
    if (!FindMoov(file, place, media, failure))
        return failure;
    if (!moov.Resize(place.size, false, false))
        return Mp4TagResult::kNoMemory;
    if (!file.ReadAt(place.offset, moov.Data(), place.size))
        return Mp4TagResult::kFileError;
    if (!CMoovTree::IsSound(moov.Data(), place.size) || !Gather(moov.Data(), place.size, gathered))
        return Mp4TagResult::kMalformed;
    return Mp4TagResult::kWritten;
}

bool CMp4TagWriter::FindMoov(CRevertibleFile& file, Mp4MoovPlace& place, CMediaBoxes& media,
                             Mp4TagResult& failure)
{
    const int64_t length = file.Length();
    bool found = false;
    int64_t position = 0;
    place.roomAfter = 0;
    place.fragmented = false;
    place.cutAt = -1;
    int64_t moovEnd = -1;
    while (position < length) {
        const int64_t remaining = length - position;
        uint8_t header[16];
        // Bytes too few for a header would sit in front of anything appended.
        if (remaining < kHeaderSize)
            return Refuse(failure, Mp4TagResult::kMalformed);
        if (!file.ReadAt(position, header, kHeaderSize))
            return Refuse(failure, Mp4TagResult::kFileError);
        const uint32_t sizeField = ReadBig32(header);
        const uint32_t type = ReadBig32(header + 4);
        int64_t size = sizeField;
        int64_t headerSize = kHeaderSize;
        // An interrupted write of ours leaves a copy of 'moov', or a 'udta' meant to
        // join it, running past the end after the complete 'moov'.
        if (found && sizeField >= kHeaderSize && size > remaining &&
            (type == kMoov || (type == kUdta && position == moovEnd))) {
            place.cutAt = position;
            break;
        }
        if (sizeField == 1) {
            if (remaining < 16)
                return Refuse(failure, Mp4TagResult::kMalformed);
            if (!file.ReadAt(position + kHeaderSize, header + kHeaderSize, 8))
                return Refuse(failure, Mp4TagResult::kFileError);
            uint64_t largeSize = ReadBig64(header + kHeaderSize);
            if (largeSize < 16 || largeSize > static_cast<uint64_t>(remaining))
                return Refuse(failure, Mp4TagResult::kMalformed);
            size = static_cast<int64_t>(largeSize);
            headerSize = 16;
        } else if (sizeField == 0) {
            // Runs to the end of the file, and would swallow whatever is appended. An all-zero
            // header is padding, not an atom.
            if (type == 0)
                return Refuse(failure, Mp4TagResult::kMalformed);
            size = remaining;
        } else if (sizeField < kHeaderSize || size > remaining) {
            // A file whose very first box is none is no MP4 file at all.
            return Refuse(failure, position == 0 ? Mp4TagResult::kNoMoov : Mp4TagResult::kMalformed);
        }
        if (type == kMoof) {
            // Fragments count on a 'moov' before them.
            if (!found)
                return Refuse(failure, Mp4TagResult::kUnsupported);
            place.fragmented = true;
        }
        // The room after 'moov' is every free box in a row there.
        if (found && position == moovEnd + place.roomAfter && IsFree(type) && sizeField >= kHeaderSize &&
            sizeField <= kMaxMoovSize - place.roomAfter)
            place.roomAfter += sizeField;
        if (type == kMdat && !media.Add(position + headerSize, position + size))
            return Refuse(failure, Mp4TagResult::kNoMemory);
        if (type == kMoov) {
            // A second 'moov' would become the active one once the first is retyped.
            if (found || sizeField == 1 || size > kMaxMoovSize)
                return Refuse(failure, Mp4TagResult::kUnsupported);
            found = true;
            place.offset = position;
            place.size = static_cast<uint32_t>(size);
            moovEnd = position + size;
        }
        position += size;
    }
    if (!found)
        return Refuse(failure, Mp4TagResult::kNoMoov);
    place.last = moovEnd == (place.cutAt >= 0 ? place.cutAt : length);
    return true;
}
bool CMp4TagWriter::RetireUserData(uint8_t* moov, uint32_t size, uint32_t& changedEnd)
{
    changedEnd = kHeaderSize;
    uint32_t position = kHeaderSize;
    while (position < size) {
        if (size - position < kHeaderSize)
            return false;
        const uint32_t childSize = ReadBig32(moov + position);
        // Size 0 and the 64-bit form are refused here, as are children running out of 'moov'.
        if (childSize < kHeaderSize || childSize > size - position)
            return false;
        if (ReadBig32(moov + position + 4) == kUdta) {
            WriteBig32(moov + position + 4, kFree);
            changedEnd = position + kHeaderSize;
        }
        position += childSize;
    }
    return true;
}

// Sorts the content of every 'udta' into two heaps: items from any 'ilst' inside a 'meta', and all
// other boxes byte for byte. Lists from several 'udta' boxes are joined in file order, duplicates
// included. Other boxes inside 'meta' are not carried over.
bool CMp4TagWriter::Gather(const uint8_t* moov, uint32_t size, Gathered& gathered)
{
    // The tree is checked: every box below lies inside its parent.
    for (uint32_t position = kHeaderSize; position < size;) {
        const uint32_t childSize = ReadBig32(moov + position);
        if (ReadBig32(moov + position + 4) == kUdta) {
            gathered.hadUserData = true;
            const uint8_t* udta = moov + position;
            // A QuickTime list may end in four zero bytes, which are no box.
            for (uint32_t at = kHeaderSize; childSize - at >= kHeaderSize;) {
                const uint8_t* box = udta + at;
                const uint32_t boxSize = ReadBig32(box);
                const uint32_t type = ReadBig32(box + 4);
                if (type == kMeta) {
                    // Our 'meta' is made anew; only its items live on.
                    const uint32_t body = MetaBodyStart(box, boxSize);
                    for (uint32_t in = body; boxSize - in >= kHeaderSize;) {
                        const uint32_t innerSize = ReadBig32(box + in);
                        if (ReadBig32(box + in + 4) == kIlst &&
                            !gathered.items.AddFrom(box + in + kHeaderSize, innerSize - kHeaderSize))
                            return false;
                        in += innerSize;
                    }
                } else if (!IsFree(type) && gathered.kept.Append(box, boxSize) != boxSize) {
                    return false;
                }
                at += boxSize;
            }
        }
        position += childSize;
    }
    return true;
}

bool CMp4TagWriter::EditItems(const CTagCatalogue* catalogue, const CNameValueList& tags, bool clear,
                              CMp4ItemList& items)
{
    if (clear)
        items.Clear();
    if (!CEarlierItems::Update(items))
        return false;
    for (int i = 0; i < tags.Count(); ++i) {
        const CNameValue& tag = *tags.At(i);
        const uint32_t itemType = catalogue != nullptr ? catalogue->Mp4ItemType(tag.Name()) : 0;
        if (itemType == 0)
            continue;
        if (tag.Value()[0] == '\0') {
            CByteBuffer key;
            if (!AppendHeader(key, 0, itemType) || !AppendNamesOf(itemType, tag.Name(), key))
                return false;
            items.Remove(key.Data(), key.Size());
            continue;
        }
        CByteBuffer item;
        if (!AppendItem(catalogue, tag, item))
            return false;
        if (item.Size() > 0 && !items.Set(item.Data(), item.Size()))
            return false;
    }
    return true;
}

bool CMp4TagWriter::BuildMergedUdta(const CByteBuffer& kept, const CMp4ItemList& items, CByteBuffer& out)
{
    // With nothing to keep, out stays empty, which ReuseInside takes as an order to retire the old
    // user data and add none.
    if (kept.Size() == 0 && items.Count() == 0)
        return true;
    // The items are joined first because the 'ilst' header needs their total size before they are
    // written.
    CByteBuffer body;
    if (!items.AppendTo(body) || body.Size() > kMaxUdtaSize - kUdtaOverhead - kHeaderSize - kept.Size())
        return false;
    const uint32_t udtaStart = out.Size();
    // The size is written as 0 and filled in at the end, when the content behind it is known.
    if (!AppendHeader(out, 0, kUdta) || out.Append(kept.Data(), kept.Size()) != kept.Size())
        return false;
    // Without items there is no 'meta' at all; the 'udta' then holds just the kept boxes.
    if (items.Count() > 0) {
        const uint32_t metaStart = out.Size();
        if (!AppendHeader(out, 0, kMeta) || !AppendMetaVersion(out) || !AppendHdlr(out) ||
            !AppendHeader(out, kHeaderSize + body.Size(), kIlst) || out.Append(body.Data(), body.Size()) != body.Size())
            return false;
        WriteBig32(out.At(metaStart), out.Size() - metaStart);
    }
    WriteBig32(out.At(udtaStart), out.Size() - udtaStart);
    return true;
}

Mp4TagResult CMp4TagWriter::ReuseInside(CRevertibleFile& file, const Mp4MoovPlace& place, const CByteBuffer& moov,
                                        const CByteBuffer& udta, bool& done)
{
    const uint32_t size = place.size;
    // Set early, so that an error below ends the whole write. It turns false only when no run is
    // big enough, and the caller then ignores the result and tries the next placement.
    done = true;
    CByteBuffer image;
    if (!image.Resize(size, false, false))
        return Mp4TagResult::kNoMemory;
    // All work is done on a copy; moov keeps the old bytes for the comparison and for undoing the
    // overwrite.
    std::memcpy(image.Data(), moov.Data(), size);
    uint32_t changedEnd = 0;
    // Success also proves that the children fill 'moov' exactly, which the search below relies on
    // when it steps from header to header.
    if (!RetireUserData(image.Data(), size, changedEnd))
        return Mp4TagResult::kMalformed;
    // A run of free boxes, retired user data among them, that takes the new 'udta'
    // whole or with room for a 'free' header after it.
    bool placed = udta.Size() == 0;
    for (uint32_t position = kHeaderSize; !placed && position < size;) {
        uint32_t runEnd = position;
        // Neighbouring free boxes count as one. A retired 'udta' of 300 bytes followed by a 'free'
        // of 200 makes a run of 500: it takes a new 'udta' of 492 or of 500, but not one of 496.
        while (runEnd < size && IsFree(ReadBig32(image.At(runEnd + 4))))
            runEnd += ReadBig32(image.At(runEnd));
        const uint32_t run = runEnd - position;
        if (run == udta.Size() || run >= udta.Size() + kHeaderSize) {
            std::memcpy(image.At(position), udta.Data(), udta.Size());
            // One header covers whatever is left of the run. The old bytes behind it stay, as the
            // content of a free box has no meaning.
            if (run > udta.Size())
                WriteFreeHeader(image.At(position + udta.Size()), run - udta.Size());
            placed = true;
        }
        // Steps over the run that was too small, or over a single box when there was no run here.
        position = runEnd > position ? runEnd : position + ReadBig32(image.At(position));
    }
    done = placed;
    if (!placed)
        return Mp4TagResult::kWritten;
    uint32_t first = 0, end = 0;
    // When the tags already stand as wanted, the file is left alone except for a leftover tail.
    if (!ChangedRange(moov.Data(), image.Data(), size, first, end))
        return CutTail(file, place) ? Mp4TagResult::kWritten : Mp4TagResult::kFileNotRestored;
    // The cut comes after everything that can still refuse, so a refused write leaves even the
    // leftover in place.
    if (!CutTail(file, place))
        return Mp4TagResult::kFileNotRestored;
    // One overwrite inside 'moov': the old user data and the new are never both active.
    if (!file.Overwrite(place.offset + first, image.At(first), moov.At(first), end - first))
        return PutBack(file);
    return Mp4TagResult::kWritten;
}

Mp4TagResult CMp4TagWriter::GrowIntoRoom(CRevertibleFile& file, const Mp4MoovPlace& place, const CByteBuffer& moov,
                                         const CByteBuffer& udta)
{
    const uint32_t size = place.size;
    const uint32_t grown = size + udta.Size();
    const uint32_t room = place.roomAfter;
    // The new 'udta' goes into the 'free' box after 'moov' as a 'free' box itself, with
    // what is left of the room after it, and becomes part of 'moov' in the one
    // overwrite that also grows 'moov' and retires the old user data.
    const uint32_t staged = room > udta.Size() ? udta.Size() + kHeaderSize : udta.Size();
    CByteBuffer image, before, stagedBytes, stagedBefore;
    if (!image.Resize(size + kHeaderSize, false, false) || !before.Resize(size + kHeaderSize, false, false) ||
        !stagedBytes.Resize(staged, false, false) || !stagedBefore.Resize(staged, false, false))
        return Mp4TagResult::kNoMemory;
    // The room's present bytes are read because Overwrite takes the old content along with the
    // new, for a later revert.
    if (!file.ReadAt(place.offset + size, stagedBefore.Data(), staged))
        return Mp4TagResult::kFileError;
    std::memcpy(stagedBytes.Data(), udta.Data(), udta.Size());
    // Until the second overwrite the new tags are hidden under the type 'free', so a reader that
    // comes in between sees the old state.
    WriteBig32(stagedBytes.At(4), kFree);
    if (room > udta.Size())
        WriteFreeHeader(stagedBytes.At(udta.Size()), room - udta.Size());

    std::memcpy(image.Data(), moov.Data(), size);
    // The image ends with the true 'udta' header, which turns the staged box into user data in the
    // same write that makes 'moov' reach over it.
    std::memcpy(image.At(size), udta.Data(), kHeaderSize);
    std::memcpy(before.Data(), moov.Data(), size);
    // The old bytes of the second overwrite must be what the first one left on disk, so the staged
    // 'free' header goes here and not the original one.
    std::memcpy(before.At(size), stagedBytes.Data(), kHeaderSize);
    uint32_t changedEnd = 0;
    // Only the old length is walked, so the new 'udta' header behind it is not retired along with
    // the others.
    if (!RetireUserData(image.Data(), size, changedEnd))
        return Mp4TagResult::kMalformed;
    WriteBig32(image.Data(), grown);
    if (!CutTail(file, place))
        return Mp4TagResult::kFileNotRestored;
    // Without the flush in between, the grown 'moov' could reach the disk before the boxes it now
    // claims to contain.
    if (!file.Overwrite(place.offset + size, stagedBytes.Data(), stagedBefore.Data(), staged) || !file.Flush() ||
        !file.Overwrite(place.offset, image.Data(), before.Data(), size + kHeaderSize))
        return PutBack(file);
    return Mp4TagResult::kWritten;
}

Mp4TagResult CMp4TagWriter::ExtendInPlace(CRevertibleFile& file, const Mp4MoovPlace& place, const CByteBuffer& moov,
                                          const CByteBuffer& udta)
{
    const uint32_t size = place.size;
    CByteBuffer image;
    if (!image.Resize(size, false, false))
        return Mp4TagResult::kNoMemory;
    std::memcpy(image.Data(), moov.Data(), size);
    uint32_t changedEnd = 0;
    if (!RetireUserData(image.Data(), size, changedEnd))
        return Mp4TagResult::kMalformed;
    // The header already counts the 'udta' that is about to be appended directly behind 'moov'.
    WriteBig32(image.Data(), size + udta.Size());

    // The leftover has to go first: the new 'udta' must start exactly at the end of 'moov' to
    // become its child.
    if (!CutTail(file, place))
        return Mp4TagResult::kFileNotRestored;
    // Until the header grows, the appended 'udta' lies outside 'moov', which is complete
    // with the old tags; the flush keeps the header from reaching the disk first.
    if (!file.Append(udta.Data(), udta.Size()) || !file.Flush() ||
        !file.Overwrite(place.offset, image.Data(), moov.Data(), changedEnd))
        return PutBack(file);
    return Mp4TagResult::kWritten;
}

Mp4TagResult CMp4TagWriter::Rewrite(CRevertibleFile& file, const char* path, const Mp4MoovPlace& place,
                                    const CByteBuffer& moov, const CByteBuffer& udta)
{
    // The new 'moov': its boxes without user data or free space, the new 'udta', then
    // room for later tags. The media behind it moves by the difference.
    CByteBuffer image;
    if (!AppendHeader(image, 0, kMoov))
        return Mp4TagResult::kNoMemory;
    for (uint32_t position = kHeaderSize; position < place.size;) {
        const uint32_t childSize = ReadBig32(moov.At(position));
        const uint32_t type = ReadBig32(moov.At(position + 4));
        if (type != kUdta && !IsFree(type) && image.Append(moov.At(position), childSize) != childSize)
            return Mp4TagResult::kNoMemory;
        position += childSize;
    }
    if (image.Append(udta.Data(), udta.Size()) != udta.Size())
        return Mp4TagResult::kNoMemory;
    const uint32_t moovSize = image.Size();
    WriteBig32(image.Data(), moovSize);
    // The free boxes after 'moov' give way to the new room.
    const int64_t moovEnd = place.offset + place.size;
    const int64_t mediaStart = moovEnd + place.roomAfter;
    const int64_t mediaEnd = place.cutAt >= 0 ? place.cutAt : file.Length();
    const uint32_t room = RewritePadding(place, moov, udta.Size(), mediaEnd - mediaStart);
    CByteBuffer padding;
    if (!padding.Resize(room, false, false))
        return Mp4TagResult::kNoMemory;
    std::memset(padding.Data(), 0, room);
    WriteFreeHeader(padding.Data(), room);
    const int64_t delta = static_cast<int64_t>(moovSize) + room - (mediaStart - place.offset);
    if (!CMoovTree::ShiftChunkOffsets(image.Data(), moovSize, static_cast<uint64_t>(moovEnd), delta))
        return Mp4TagResult::kUnsupported;

    const size_t pathLength = std::strlen(path);
    static const char kSuffix[] = ".qt3gp-tag";
    CByteBuffer temporary;
    if (!temporary.Resize(static_cast<uint32_t>(pathLength + sizeof kSuffix), false, false))
        return Mp4TagResult::kNoMemory;
    std::memcpy(temporary.Data(), path, pathLength);
    std::memcpy(temporary.At(static_cast<uint32_t>(pathLength)), kSuffix, sizeof kSuffix);
    const char* temporaryPath = reinterpret_cast<const char*>(temporary.Data());
    // A file of that name is what an earlier rewrite left when it was cut short.
    DeleteFileUtf8(temporaryPath);
    CRevertibleFile copy;
    // One flush, at the end: until the rename nothing of the old file has changed.
    bool copied = copy.Create(temporaryPath) && copy.AppendFrom(file, 0, place.offset) &&
                  copy.Append(image.Data(), moovSize) && copy.Append(padding.Data(), room) &&
                  copy.AppendFrom(file, mediaStart, mediaEnd - mediaStart) &&
                  copy.Flush();
    copy.Close();
    file.Close();
    if (!copied || !MoveFileExUtf8(temporaryPath, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileUtf8(temporaryPath);
        return Mp4TagResult::kFileError;
    }
    m_rewrote = true;
    return Mp4TagResult::kWritten;
}

// Builds a 'udta' from the tags alone, without merging anything from a file. It appends to out, so
// the sizes are taken from where each box starts and not from the buffer's beginning. A list in
// which no tag maps still gives 62 bytes: the 54 fixed ones and an empty 'ilst'.
bool CMp4TagWriter::BuildUdta(const CTagCatalogue* catalogue, const CNameValueList& tags, CByteBuffer& out)
{
    if (tags.Count() == 0)
        return true;
    const uint32_t udtaStart = out.Size();
    if (!AppendHeader(out, 0, kUdta))
        return false;
    const uint32_t metaStart = out.Size();
    if (!AppendHeader(out, 0, kMeta) || !AppendMetaVersion(out) || !AppendHdlr(out) ||
        !BuildIlst(catalogue, tags, out))
        return false;
    WriteBig32(out.At(metaStart), out.Size() - metaStart);
    WriteBig32(out.At(udtaStart), out.Size() - udtaStart);
    return true;
}

// These four bytes of version and flags make it a full 'meta', whose boxes start at byte 12 as
// MetaBodyStart expects.
bool CMp4TagWriter::AppendMetaVersion(CByteBuffer& out)
{
    return AppendBig32(out, 0);
}

bool CMp4TagWriter::AppendHdlr(CByteBuffer& out)
{
    static const uint8_t kZeros[14] = {};
    // The 34 is the sum of what follows: header 8, three fields of 4, then 12 and 2 zero bytes.
    // Any change to the fields must change it, and kUdtaOverhead too.
    return AppendHeader(out, 34, kHdlr) && AppendBig32(out, 0) && AppendBig32(out, 0) && AppendBig32(out, kMdir) &&
           out.Append(kZeros, 12) == 12 && out.Append(kZeros, 2) == 2;
}

// Unlike EditItems, this appends one item per tag without looking for an earlier one, so two tags
// of the same type give two items.
bool CMp4TagWriter::BuildIlst(const CTagCatalogue* catalogue, const CNameValueList& tags, CByteBuffer& out)
{
    CByteBuffer items;
    for (int i = 0; i < tags.Count(); ++i) {
        // The limit is checked after each tag, which stops the buffer soon after it is passed.
        if (!AppendItem(catalogue, *tags.At(i), items) || items.Size() > kMaxUdtaSize - kUdtaOverhead - kHeaderSize)
            return false;
    }
    return AppendHeader(out, kHeaderSize + items.Size(), kIlst) &&
           out.Append(items.Data(), items.Size()) == items.Size();
}

bool CMp4TagWriter::AppendItem(const CTagCatalogue* catalogue, const CNameValue& tag, CByteBuffer& out)
{
    const uint32_t itemType = catalogue != nullptr ? catalogue->Mp4ItemType(tag.Name()) : 0;
    if (itemType == 0 || (itemType == CFreeformItem::kType && CFreeformItem::NameOf(tag.Name()) == nullptr))
        return true;
    CByteBuffer names;
    if (!AppendNamesOf(itemType, tag.Name(), names))
        return false;
    uint32_t flags = 0;
    const void* payload = nullptr;
    size_t payloadSize = 0;
    CByteBuffer number;
    if (!IsNumericItem(itemType)) {
        flags = 1;
        payload = tag.Value();
        payloadSize = std::strlen(tag.Value());
    } else {
        if (!EncodeNumericPayload(tag.Value(), itemType, number))
            return false;
        if (number.Size() == 0)
            return true;
        payload = number.Data();
        payloadSize = number.Size();
    }
    if (payloadSize > kMaxUdtaSize - kItemHeaderSize - names.Size())
        return false;
    const uint32_t length = static_cast<uint32_t>(payloadSize);
    return AppendHeader(out, length + kItemHeaderSize + names.Size(), itemType) &&
           out.Append(names.Data(), names.Size()) == names.Size() && AppendHeader(out, length + 16, kData) &&
           AppendBig32(out, flags) && AppendBig32(out, 0) && out.Append(payload, length) == length;
}

bool CMp4TagWriter::IsNumericItem(uint32_t itemType)
{
    return itemType == kTrkn || itemType == kDisk || itemType == kGnre;
}

bool CMp4TagWriter::EncodeNumericPayload(const char* text, uint32_t itemType, CByteBuffer& out)
{
    if (!IsNumericItem(itemType))
        return true;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text)
        return true;
    long total = 0;
    if (*end == '/' && itemType != kGnre)
        total = std::strtol(end + 1, nullptr, 10);
    const uint16_t value = static_cast<uint16_t>(static_cast<unsigned long>(number));
    const uint16_t of = static_cast<uint16_t>(static_cast<unsigned long>(total));
    const uint8_t n[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    const uint8_t t[2] = {static_cast<uint8_t>(of >> 8), static_cast<uint8_t>(of)};
    switch (itemType) {
    case kTrkn: {
        const uint8_t payload[8] = {0, 0, n[0], n[1], t[0], t[1], 0, 0};
        return out.Append(payload, sizeof payload) == sizeof payload;
    }
    case kDisk: {
        const uint8_t payload[6] = {0, 0, n[0], n[1], t[0], t[1]};
        return out.Append(payload, sizeof payload) == sizeof payload;
    }
    default:
        return out.Append(n, sizeof n) == sizeof n;
    }
}
