#include "qtml/codecs/H263VideoEncoder.h"

#include "qtml/codecs/h263/H263Level.h"

bool CH263VideoEncoder::Open()
{
    H263Settings settings;
    FillPictureSettings(settings);
    if (settings.dataRate == 0) {
        // No rate set: one a level of the picture size and rate allows, which the quality
        // may undercut but not exceed.
        const int width = settings.outputWidth > 0 ? settings.outputWidth : settings.inputWidth;
        // Each dimension falls back to the input's when no output size is set, so the default rate
        // is worked out for a real picture size.
        const int height = settings.outputHeight > 0 ? settings.outputHeight : settings.inputHeight;
        settings.dataRate = DefaultH263BitRate(width, height, settings.frameRate, CPictureFormat::IsStandardSize(width, height));
        settings.qualityBoundsRate = true;
    }
    return m_encoder.Open(settings);
}

bool CH263VideoEncoder::EncodeFrame(const CVideoFrame& frame, ISampleWriter& out)
{
    bool keyFrame = false;
    return m_encoder.Encode(frame, m_picture, keyFrame) && out.CommitBytes(m_picture, 0, keyFrame);
}

bool CH263VideoEncoder::EncodePrepared(ISampleWriter& out)
{
    bool keyFrame = false;
    return m_encoder.EncodePrepared(m_picture, keyFrame) && out.CommitBytes(m_picture, 0, keyFrame);
}

void CH263VideoEncoder::PixelAspect(uint32_t& horizontal, uint32_t& vertical) const
{
    const bool square = m_encoder.HasSquarePixels();
    horizontal = square ? 1 : 12;
    vertical = square ? 1 : 11;
}

bool CH263VideoEncoder::WriteSampleEntry(CAtomWriter& atoms) const
{
    size_t entry = BeginSampleEntry(atoms, FourCC("s263"), "H.263");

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
    uint32_t horizontal, vertical;
    PixelAspect(horizontal, vertical);
    if (horizontal != vertical) {
        size_t pasp = atoms.Begin(FourCC("pasp"));
        atoms.U32(horizontal);
        atoms.U32(vertical);
        atoms.End(pasp);
    }
    atoms.End(entry);
    return !atoms.Failed();
}
