#include "qtml/codecs/CodedVideoEncoder.h"

#include <cstring>

namespace {

// Without a frame rate from the source or the settings, the rate H.263's own clock runs at.
constexpr double kFallbackFrameRate = 30000.0 / 1001.0;
constexpr CodecQ kHighestQuality = 1023;
constexpr size_t kCompressorNameBytes = 31;

}  // namespace

double CCodedVideoEncoder::FrameRate() const
{
    // The configured rate is 16.16 fixed point: 1638400 means 25 frames per second.
    return m_config.frameRate > 0 ? m_config.frameRate / 65536.0 : kFallbackFrameRate;
}

int CCodedVideoEncoder::Quality() const
{
    return static_cast<int>(m_config.spatialQuality < kHighestQuality ? m_config.spatialQuality : kHighestQuality);
}

uint32_t CCodedVideoEncoder::DataRateBits() const
{
    // The configured rate is in bytes per second, hence the factor of 8.
    return m_config.dataRate > 0 ? static_cast<uint32_t>(m_config.dataRate) * 8u : 0;
}

size_t CCodedVideoEncoder::BeginSampleEntry(CAtomWriter& atoms, OSType type, const char* compressorName) const
{
    const size_t nameBytes = std::strlen(compressorName);
    size_t entry = atoms.Begin(type);
    atoms.Zeros(6);
    atoms.U16(1);  // data reference index
    atoms.Zeros(16);
    atoms.U16(static_cast<uint16_t>(m_config.outputWidth));
    atoms.U16(static_cast<uint16_t>(m_config.outputHeight));
    atoms.U32(0x00480000);  // 72 dpi
    atoms.U32(0x00480000);
    atoms.U32(0);
    atoms.U16(1);  // frames per sample
    atoms.U8(static_cast<uint8_t>(nameBytes));
    atoms.Bytes(compressorName, nameBytes);
    // The length byte and name fill a fixed 32-byte field. The name must not exceed 31 bytes, or
    // this unsigned subtraction wraps.
    atoms.Zeros(kCompressorNameBytes - nameBytes);
    atoms.U16(24);
    atoms.U16(0xFFFF);  // no colour table
    // The entry is still open here: the caller adds its own boxes and then has to end it.
    return entry;
}
