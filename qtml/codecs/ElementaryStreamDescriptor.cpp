#include "qtml/codecs/ElementaryStreamDescriptor.h"

namespace {

constexpr OSType kElementaryStreamDescriptors = FourCC("esds");
constexpr uint8_t kESDescriptorTag = 0x03;
constexpr uint8_t kDecoderConfigDescriptorTag = 0x04;
constexpr uint8_t kDecoderSpecificInfoTag = 0x05;
constexpr uint8_t kSLConfigDescriptorTag = 0x06;
constexpr uint8_t kPredefinedSLConfig = 0x02;  // reserved for MP4 files

// A descriptor's tag and its size in the expandable form: seven bits a byte, high bit set
// on all but the last.
void DescriptorHeader(CAtomWriter& atoms, uint8_t tag, uint32_t size)
{
    atoms.U8(tag);
    int bytes = 1;
    while (bytes < 4 && (size >> (7 * bytes)) != 0)
        ++bytes;
    for (int i = bytes - 1; i >= 0; --i)
        atoms.U8(static_cast<uint8_t>(((size >> (7 * i)) & 0x7F) | (i > 0 ? 0x80 : 0)));
}

// A descriptor's whole size: tag, expandable size and body.
uint32_t DescriptorSize(uint32_t body)
{
    uint32_t header = 2;
    while (header < 5 && (body >> (7 * (header - 1))) != 0)
        ++header;
    return header + body;
}

}  // namespace

void WriteElementaryStreamDescriptors(CAtomWriter& atoms, const CElementaryStreamDescription& stream)
{
    const uint32_t specificInfo = static_cast<uint32_t>(stream.specificInfoSize);
    const uint32_t decoderConfig = 13 + DescriptorSize(specificInfo);
    const uint32_t slConfig = 1;
    const uint32_t es = 3 + DescriptorSize(decoderConfig) + DescriptorSize(slConfig);
    size_t esds = atoms.BeginFull(kElementaryStreamDescriptors, 0, 0);
    DescriptorHeader(atoms, kESDescriptorTag, es);
    atoms.U16(0);  // ES_ID: none in a file
    atoms.U8(0);   // no dependence, URL or OCR stream
    DescriptorHeader(atoms, kDecoderConfigDescriptorTag, decoderConfig);
    atoms.U8(stream.objectTypeIndication);
    atoms.U8(static_cast<uint8_t>(stream.streamType << 2 | 1));  // not upstream; reserved bit set
    atoms.U8(static_cast<uint8_t>(stream.bufferSizeBytes >> 16));
    atoms.U16(static_cast<uint16_t>(stream.bufferSizeBytes));
    atoms.U32(stream.maxBitRate);
    atoms.U32(stream.averageBitRate);
    DescriptorHeader(atoms, kDecoderSpecificInfoTag, specificInfo);
    atoms.Bytes(stream.specificInfo, stream.specificInfoSize);
    DescriptorHeader(atoms, kSLConfigDescriptorTag, slConfig);
    atoms.U8(kPredefinedSLConfig);
    atoms.End(esds);
}
