#include "tagging/Mp4TagWriter.h"

#include <cstdlib>
#include <cstring>

#include "tagging/AtomBytes.h"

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

constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kItemHeaderSize = 24;
constexpr uint32_t kUdtaOverhead = 54;
// 'moov' is read whole into memory, and 'moov' plus 'udta' must fit a 32-bit size.
constexpr uint32_t kMaxMoovSize = 0x7FFFFFFFu;
constexpr uint32_t kMaxUdtaSize = 0x7FFFFFFFu;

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

}  // namespace

Mp4TagResult CMp4TagWriter::WriteTags(const CNameValueList& tags, const char* path, CTagCatalogue* fallback)
{
    if (tags.Count() == 0)
        return Mp4TagResult::kNoTags;
    CByteBuffer udta;
    {
        CCatalogueHold catalogue(fallback);
        if (!BuildUdta(catalogue.Get(), tags, udta))
            return Mp4TagResult::kNoMemory;
    }
    CRevertibleFile file;
    if (!file.Open(path))
        return Mp4TagResult::kCannotOpen;
    Mp4MoovPlace place = {};
    Mp4TagResult failure = Mp4TagResult::kNoMoov;
    if (!FindMoov(file, place, failure))
        return failure;
    return place.last ? ExtendInPlace(file, place, udta) : MoveToEnd(file, place, udta);
}

bool CMp4TagWriter::FindMoov(CRevertibleFile& file, Mp4MoovPlace& place, Mp4TagResult& failure)
{
    const int64_t length = file.Length();
    bool found = false;
    int64_t openEnd = -1;
    int64_t position = 0;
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
        if (sizeField == 1) {
            if (remaining < 16)
                return Refuse(failure, Mp4TagResult::kMalformed);
            if (!file.ReadAt(position + kHeaderSize, header + kHeaderSize, 8))
                return Refuse(failure, Mp4TagResult::kFileError);
            uint64_t largeSize = ReadBig64(header + kHeaderSize);
            if (largeSize < 16 || largeSize > static_cast<uint64_t>(remaining))
                return Refuse(failure, Mp4TagResult::kMalformed);
            size = static_cast<int64_t>(largeSize);
        } else if (sizeField == 0) {
            // Runs to the end of the file, and would swallow whatever is appended. An all-zero
            // header is padding, not an atom.
            if (type == 0)
                return Refuse(failure, Mp4TagResult::kMalformed);
            size = remaining;
            openEnd = position;
        } else if (sizeField < kHeaderSize || size > remaining) {
            return Refuse(failure, Mp4TagResult::kMalformed);
        }
        if (type == kMoov) {
            // A second 'moov' would become the active one once the first is retyped.
            if (found || sizeField == 1 || size > kMaxMoovSize)
                return Refuse(failure, Mp4TagResult::kUnsupported);
            found = true;
            place.offset = position;
            place.size = static_cast<uint32_t>(size);
            place.last = position + size == length;
        }
        position += size;
    }
    if (!found)
        return Refuse(failure, Mp4TagResult::kNoMoov);
    // A 'moov' running to the end gets its explicit size with the new one.
    place.openEnd = openEnd >= 0 && openEnd != place.offset ? openEnd : -1;
    if (place.openEnd >= 0 && length - place.openEnd > 0xFFFFFFFF)
        return Refuse(failure, Mp4TagResult::kUnsupported);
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

Mp4TagResult CMp4TagWriter::ExtendInPlace(CRevertibleFile& file, const Mp4MoovPlace& place, const CByteBuffer& udta)
{
    const uint32_t size = place.size;
    CByteBuffer moov;
    CByteBuffer original;
    if (!moov.Resize(size, false, false) || !original.Resize(size, false, false))
        return Mp4TagResult::kNoMemory;
    if (!file.ReadAt(place.offset, moov.Data(), size))
        return Mp4TagResult::kFileError;
    std::memcpy(original.Data(), moov.Data(), size);
    uint32_t changedEnd = 0;
    if (!RetireUserData(moov.Data(), size, changedEnd))
        return Mp4TagResult::kMalformed;
    WriteBig32(moov.Data(), size + udta.Size());

    // Until the header grows, the appended 'udta' lies outside 'moov', which is complete
    // with the old tags; the flush keeps the header from reaching the disk first.
    if (!file.Append(udta.Data(), udta.Size()) || !file.Flush() ||
        !file.Overwrite(place.offset, moov.Data(), original.Data(), changedEnd))
        return PutBack(file);
    return Mp4TagResult::kWritten;
}

Mp4TagResult CMp4TagWriter::MoveToEnd(CRevertibleFile& file, const Mp4MoovPlace& place, const CByteBuffer& udta)
{
    const uint32_t size = place.size;
    const uint32_t movedSize = size + udta.Size();
    CByteBuffer moov;
    if (!moov.Resize(movedSize, false, false))
        return Mp4TagResult::kNoMemory;
    if (!file.ReadAt(place.offset, moov.Data(), size))
        return Mp4TagResult::kFileError;
    uint8_t oldHeader[kHeaderSize];
    std::memcpy(oldHeader, moov.Data(), kHeaderSize);
    uint32_t changedEnd = 0;
    if (!RetireUserData(moov.Data(), size, changedEnd))
        return Mp4TagResult::kMalformed;
    std::memcpy(moov.At(size), udta.Data(), udta.Size());
    WriteBig32(moov.Data(), movedSize);

    static const uint8_t kOpenSize[4] = {0, 0, 0, 0};
    uint8_t explicitSize[4];
    if (place.openEnd >= 0) {
        WriteBig32(explicitSize, static_cast<uint32_t>(file.Length() - place.openEnd));
        if (!file.Overwrite(place.openEnd, explicitSize, kOpenSize, sizeof explicitSize))
            return PutBack(file);
    }
    // Readers take the first 'moov', so the old one serves until its type changes, and the
    // copy is on the disk before that happens.
    uint8_t freeHeader[kHeaderSize];
    WriteBig32(freeHeader, size);
    WriteBig32(freeHeader + 4, kFree);
    if (!file.Append(moov.Data(), movedSize) || !file.Flush() ||
        !file.Overwrite(place.offset, freeHeader, oldHeader, kHeaderSize))
        return PutBack(file);
    return Mp4TagResult::kWritten;
}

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

bool CMp4TagWriter::AppendMetaVersion(CByteBuffer& out)
{
    return AppendBig32(out, 0);
}

bool CMp4TagWriter::AppendHdlr(CByteBuffer& out)
{
    static const uint8_t kZeros[14] = {};
    return AppendHeader(out, 34, kHdlr) && AppendBig32(out, 0) && AppendBig32(out, 0) && AppendBig32(out, kMdir) &&
           out.Append(kZeros, 12) == 12 && out.Append(kZeros, 2) == 2;
}

bool CMp4TagWriter::BuildIlst(const CTagCatalogue* catalogue, const CNameValueList& tags, CByteBuffer& out)
{
    CByteBuffer items;
    for (int i = 0; i < tags.Count(); ++i) {
        if (!AppendItem(catalogue, *tags.At(i), items) || items.Size() > kMaxUdtaSize - kUdtaOverhead - kHeaderSize)
            return false;
    }
    return AppendHeader(out, kHeaderSize + items.Size(), kIlst) &&
           out.Append(items.Data(), items.Size()) == items.Size();
}

bool CMp4TagWriter::AppendItem(const CTagCatalogue* catalogue, const CNameValue& tag, CByteBuffer& out)
{
    const uint32_t itemType = catalogue != nullptr ? catalogue->Mp4ItemType(tag.Name()) : 0;
    if (itemType == 0)
        return true;
    uint32_t flags = 0;
    const void* payload = nullptr;
    size_t payloadSize = 0;
    CByteBuffer number;
    if ((itemType >> 24) == 0xA9) {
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
    if (payloadSize > kMaxUdtaSize - kItemHeaderSize)
        return false;
    const uint32_t length = static_cast<uint32_t>(payloadSize);
    return AppendHeader(out, length + kItemHeaderSize, itemType) && AppendHeader(out, length + 16, kData) &&
           AppendBig32(out, flags) && AppendBig32(out, 0) && out.Append(payload, length) == length;
}

bool CMp4TagWriter::EncodeNumericPayload(const char* text, uint32_t itemType, CByteBuffer& out)
{
    const uint16_t value = static_cast<uint16_t>(static_cast<unsigned long>(std::strtol(text, nullptr, 10)));
    const uint8_t number[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    switch (itemType) {
    case kTrkn: {
        const uint8_t payload[8] = {0, 0, number[0], number[1], 0, 0, 0, 0};
        return out.Append(payload, sizeof payload) == sizeof payload;
    }
    case kDisk: {
        const uint8_t payload[6] = {0, 0, number[0], number[1], 0, 0};
        return out.Append(payload, sizeof payload) == sizeof payload;
    }
    case kGnre:
        return out.Append(number, sizeof number) == sizeof number;
    default:
        return true;
    }
}
