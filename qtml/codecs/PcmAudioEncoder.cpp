#include "qtml/codecs/PcmAudioEncoder.h"

#include <cstring>

namespace {

// Channel layouts of the 'chan' box, as tag << 16 | channels.
constexpr uint32_t kMonoLayout = 100u << 16 | 1;
constexpr uint32_t kStereoLayout = 101u << 16 | 2;
constexpr uint32_t kDiscreteInOrderLayout = 147u << 16;

uint32_t ChannelLayout(int16_t channels)
{
    if (channels == 1)
        return kMonoLayout;
    if (channels == 2)
        return kStereoLayout;
    return kDiscreteInOrderLayout | static_cast<uint16_t>(channels);
}

}  // namespace

bool CPcmAudioEncoder::Encode(const uint8_t* pcm, uint32_t frames, ISampleWriter& out)
{
    const uint32_t sampleBytes = static_cast<uint32_t>(m_config.sampleSize) / 8;
    const uint32_t frameBytes = sampleBytes * static_cast<uint32_t>(m_config.channels);
    if (frames == 0)
        return true;
    const uint64_t size = static_cast<uint64_t>(frames) * frameBytes;
    if (size > 0xFFFFFFFFu)
        return false;
    uint8_t* dest = out.Reserve(static_cast<uint32_t>(size));
    if (dest == nullptr)
        return false;
    if (m_config.format == k16BitBigEndianFormat && sampleBytes > 1) {
        for (uint64_t at = 0; at < size; at += sampleBytes) {
            for (uint32_t b = 0; b < sampleBytes; ++b)
                dest[at + b] = pcm[at + sampleBytes - 1 - b];
        }
    } else {
        std::memcpy(dest, pcm, static_cast<size_t>(size));
    }
    return out.Commit(static_cast<uint32_t>(size), frames, 1, true);
}

bool CPcmAudioEncoder::WriteSampleEntry(CAtomWriter& atoms) const
{
    size_t entry = atoms.Begin(Format());
    atoms.Zeros(6);
    atoms.U16(1);  // data reference index
    atoms.U16(0);  // version
    atoms.U16(0);  // revision level
    atoms.U32(0);  // vendor
    atoms.U16(static_cast<uint16_t>(m_config.channels));
    atoms.U16(static_cast<uint16_t>(m_config.sampleSize));
    atoms.U16(0);  // compression id
    atoms.U16(0);  // packet size
    atoms.U32(static_cast<uint32_t>(m_config.sampleRate) << 16);
    // Readers that expect an uncompressed sound entry to describe its channels find them here.
    size_t chan = atoms.BeginFull(FourCC("chan"), 0, 0);
    atoms.U32(ChannelLayout(m_config.channels));
    atoms.U32(0);  // channel bitmap: unused with a layout tag
    atoms.U32(0);  // no channel descriptions
    atoms.End(chan);
    atoms.End(entry);
    return !atoms.Failed();
}
