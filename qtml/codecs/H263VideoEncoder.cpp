#include "qtml/codecs/H263VideoEncoder.h"

#include <cstring>

#include "qtml/codecs/h263/H263Level.h"

namespace {

// Without a frame rate from the source or the settings, the rate H.263's own clock runs at.
constexpr double kFallbackFrameRate = 30000.0 / 1001.0;
constexpr CodecQ kHighestQuality = 1023;

}  // namespace

bool CH263VideoEncoder::Open()
{
    H263Settings settings;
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
        settings.dataRate = DefaultH263BitRate(width, height, settings.frameRate, CPictureFormat::IsStandardSize(width, height));
        settings.qualityBoundsRate = true;
    }
    return m_encoder.Open(settings);
}

bool CH263VideoEncoder::EncodeFrame(const CVideoFrame& frame, ISampleWriter& out)
{
    bool keyFrame = false;
    return m_encoder.Encode(frame, m_picture, keyFrame) && CommitPicture(keyFrame, out);
}

bool CH263VideoEncoder::EncodePrepared(ISampleWriter& out)
{
    bool keyFrame = false;
    return m_encoder.EncodePrepared(m_picture, keyFrame) && CommitPicture(keyFrame, out);
}

bool CH263VideoEncoder::CommitPicture(bool keyFrame, ISampleWriter& out)
{
    const uint32_t size = static_cast<uint32_t>(m_picture.size());
    uint8_t* dest = out.Reserve(size);
    if (dest == nullptr)
        return false;
    std::memcpy(dest, m_picture.data(), size);
    return out.Commit(size, 1, 0, keyFrame);
}

bool CH263VideoEncoder::WriteSampleEntry(CAtomWriter& atoms) const
{
    static const char kCompressorName[] = "H.263";
    size_t entry = atoms.Begin(FourCC("s263"));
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

    const H263DecoderConfig decoder = m_encoder.DecoderConfig();
    size_t d263 = atoms.Begin(FourCC("d263"));
    atoms.U32(decoder.vendor);
    atoms.U8(decoder.decoderVersion);
    atoms.U8(decoder.level);
    atoms.U8(decoder.profile);
    const H263BitRates rates = m_encoder.BitRates();
    size_t bitr = atoms.Begin(FourCC("bitr"));
    atoms.U32(rates.average);
    atoms.U32(rates.maximum);
    atoms.End(bitr);
    atoms.End(d263);
    atoms.End(entry);
    return !atoms.Failed();
}
