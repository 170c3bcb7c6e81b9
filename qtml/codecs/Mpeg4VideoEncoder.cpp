#include "qtml/codecs/Mpeg4VideoEncoder.h"

#include "qtml/codecs/ElementaryStreamDescriptor.h"
#include "qtml/codecs/mpeg4/Mpeg4Level.h"

namespace {

constexpr uint8_t kVisualObjectTypeIndication = 0x20;  // MPEG-4 Visual
constexpr uint8_t kVisualStreamType = 0x04;

}  // namespace

bool CMpeg4VideoEncoder::Open()
{
    Mpeg4Settings settings;
    FillPictureSettings(settings);
    if (settings.dataRate == 0) {
        // No rate set: one a level of the picture size and rate allows, which the quality
        // may undercut but not exceed.
        const int width = settings.outputWidth > 0 ? settings.outputWidth : settings.inputWidth;
        const int height = settings.outputHeight > 0 ? settings.outputHeight : settings.inputHeight;
        settings.dataRate = DefaultMpeg4BitRate(width, height, settings.frameRate);
        // Set only with a default rate; a rate from the settings leaves the flag as it was.
        settings.qualityBoundsRate = true;
    }
    return m_encoder.Open(settings);
}

bool CMpeg4VideoEncoder::EncodeFrame(const CVideoFrame& frame, ISampleWriter& out)
{
    bool keyFrame = false;
    return m_encoder.Encode(frame, m_vop, keyFrame) && out.CommitBytes(m_vop, 0, keyFrame);
}

bool CMpeg4VideoEncoder::EncodePrepared(ISampleWriter& out)
{
    bool keyFrame = false;
    return m_encoder.EncodePrepared(m_vop, keyFrame) && out.CommitBytes(m_vop, 0, keyFrame);
}

bool CMpeg4VideoEncoder::WriteSampleEntry(CAtomWriter& atoms) const
{
    size_t entry = BeginSampleEntry(atoms, FourCC("mp4v"), "MPEG-4 Visual");

    std::vector<uint8_t> headers;
    // Filled before the description is built, because that keeps a bare pointer into this vector.
    // The vector must not change or go away until the descriptors are written.
    m_encoder.DecoderSpecificInfo(headers);
    const Mpeg4BitRates rates = m_encoder.BitRates();
    // The decoder's buffer holds the largest VOP.
    CElementaryStreamDescription stream{kVisualObjectTypeIndication, kVisualStreamType, rates.largestVopBytes,
                                        rates.maximum, rates.average, headers.data(), headers.size()};
    WriteElementaryStreamDescriptors(atoms, stream);
    atoms.End(entry);
    return !atoms.Failed();
}
