#include "qtml/codecs/Mpeg4VideoEncoder.h"

#include <cstring>

#include "qtml/codecs/ElementaryStreamDescriptor.h"
#include "qtml/codecs/mpeg4/Mpeg4Level.h"

namespace {

constexpr uint8_t kVisualObjectTypeIndication = 0x20;  // MPEG-4 Visual
constexpr uint8_t kVisualStreamType = 0x04;
// Without a frame rate from the source or the settings, the rate H.263 falls back to.
constexpr double kFallbackFrameRate = 30000.0 / 1001.0;
constexpr CodecQ kHighestQuality = 1023;

}  // namespace

bool CMpeg4VideoEncoder::Open()
{
    Mpeg4Settings settings;
    settings.inputWidth = m_config.width;
    settings.inputHeight = m_config.height;
    settings.inputFormat = m_config.frameFormat;
    settings.outputWidth = m_config.outputWidth;
    settings.outputHeight = m_config.outputHeight;
    settings.frameRate = m_config.frameRate > 0 ? m_config.frameRate / 65536.0 : kFallbackFrameRate;
    settings.keyFrameInterval = m_config.keyFrameRate > 0 ? m_config.keyFrameRate : 0;
    settings.keepAspect = true;
    settings.quality = static_cast<int>(m_config.spatialQuality < kHighestQuality ? m_config.spatialQuality
                                                                                  : kHighestQuality);
    if (m_config.dataRate > 0) {
        settings.dataRate = static_cast<uint32_t>(m_config.dataRate) * 8u;
    } else {
        // No rate set: one a level of the picture size and rate allows, which the quality
        // may undercut but not exceed.
        const int width = settings.outputWidth > 0 ? settings.outputWidth : settings.inputWidth;
        const int height = settings.outputHeight > 0 ? settings.outputHeight : settings.inputHeight;
        settings.dataRate = DefaultMpeg4BitRate(width, height, settings.frameRate);
        settings.qualityBoundsRate = true;
    }
    return m_encoder.Open(settings);
}

bool CMpeg4VideoEncoder::EncodeFrame(const CVideoFrame& frame, ISampleWriter& out)
{
    bool keyFrame = false;
    if (!m_encoder.Encode(frame, m_vop, keyFrame))
        return false;
    const uint32_t size = static_cast<uint32_t>(m_vop.size());
    uint8_t* dest = out.Reserve(size);
    if (dest == nullptr)
        return false;
    std::memcpy(dest, m_vop.data(), size);
    return out.Commit(size, 1, 0, keyFrame);
}

bool CMpeg4VideoEncoder::WriteSampleEntry(CAtomWriter& atoms) const
{
    static const char kCompressorName[] = "MPEG-4 Visual";
    size_t entry = atoms.Begin(FourCC("mp4v"));
    atoms.Zeros(6);
    atoms.U16(1);  // data reference index
    atoms.Zeros(16);
    atoms.U16(static_cast<uint16_t>(m_config.outputWidth));
    atoms.U16(static_cast<uint16_t>(m_config.outputHeight));
    atoms.U32(0x00480000);  // 72 dpi
    atoms.U32(0x00480000);
    atoms.U32(0);
    atoms.U16(1);  // frames per sample
    atoms.U8(sizeof kCompressorName - 1);
    atoms.Bytes(kCompressorName, sizeof kCompressorName - 1);
    atoms.Zeros(31 - (sizeof kCompressorName - 1));
    atoms.U16(24);
    atoms.U16(0xFFFF);  // no colour table

    std::vector<uint8_t> headers;
    m_encoder.DecoderSpecificInfo(headers);
    const Mpeg4BitRates rates = m_encoder.BitRates();
    // The decoder's buffer holds the largest VOP.
    CElementaryStreamDescription stream{kVisualObjectTypeIndication, kVisualStreamType, rates.largestVopBytes,
                                        rates.maximum, rates.average, headers.data(), headers.size()};
    WriteElementaryStreamDescriptors(atoms, stream);
    atoms.End(entry);
    return !atoms.Failed();
}
