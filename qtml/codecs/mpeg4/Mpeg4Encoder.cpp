#include "qtml/codecs/mpeg4/Mpeg4Encoder.h"

#include <algorithm>

#include "qtml/codecs/mpeg4/Mpeg4Level.h"

namespace {

// No VOP may pass the largest level's VBV buffer, 248 units of 16384 bits.
constexpr uint64_t kLargestVopBits = 248 * 16384;

} // namespace

bool CMpeg4Encoder::IsSizeSupported(int width, int height)
{
    // Partly filled macroblocks count in full: 180 x 148 takes 12 x 10 = 120.
    return CVideoObjectLayer::IsCodableSize(width, height)
        && ((width + 15) / 16) * ((height + 15) / 16) <= Mpeg4LargestVopMacroblocks();
}

bool CMpeg4Encoder::Open(const Mpeg4Settings& settings)
{
    // Closing first means that a failed return below leaves the encoder closed, even if it was
    // open before.
    Close();
    m_settings = settings;
    // An output size of 0 takes the input's; each side is decided separately.
    if (m_settings.outputWidth == 0)
        m_settings.outputWidth = settings.inputWidth;
    if (m_settings.outputHeight == 0)
        m_settings.outputHeight = settings.inputHeight;
    const int width = m_settings.outputWidth;
    const int height = m_settings.outputHeight;
    if (settings.inputWidth <= 0 || settings.inputHeight <= 0 || settings.keyFrameInterval < 0)
        return false;
    if (!IsSizeSupported(width, height) || !m_layer.Open(width, height, settings.frameRate))
        return false;
    if (!m_converter.Open(settings.inputWidth, settings.inputHeight, width, height, settings.keepAspect ? 1.0 : 0.0,
                          settings.inputFormat))
        return false;
    if (!m_current.Allocate(width, height) || !m_reference.Allocate(width, height)
        || !m_reconstruction.Allocate(width, height))
        return false;
    // Packets within the limit of the lowest level the size and rate allow, which the
    // stream cannot claim below: they then hold at whatever level it claims.
    const uint32_t packetBits
        = Mpeg4LevelMaxPacketBits(ChooseMpeg4Level(width, height, settings.frameRate, 0, 0, 0));
    const int fixedQp = CH263Encoder::QuantiserForQuality(settings.quality);
    // The peak is the limit of the level, not the set rate: 100000 bits per second for 176 x 144
    // at 15 Hz needs level 0b, which allows 128000. Without a data rate the peak is passed as 0.
    const uint32_t peakRate = settings.dataRate > 0 ? Mpeg4LevelMaxBitRate(ChooseMpeg4Level(
                                  width, height, settings.frameRate, settings.dataRate, 0, 0))
                                                    : 0;
    if (!m_coder.Open(m_current.MbColumns(), m_current.MbRows(), packetBits)
        || !m_sequence.Open(m_current.MbColumns(), m_current.MbRows(), settings.frameRate, settings.keyFrameInterval,
                            settings.dataRate, fixedQp, settings.qualityBoundsRate, peakRate))
        return false;
    m_largestVopBits = 0;
    m_largestPacketBits = 0;
    m_open = true;
    return true;
}

void CMpeg4Encoder::Close()
{
    m_open = false;
}

bool CMpeg4Encoder::Takes(const CVideoFrame& frame) const
{
    return m_open && frame.planes[0] != nullptr && frame.format == m_settings.inputFormat &&
           frame.width == m_settings.inputWidth && frame.height == m_settings.inputHeight;
}

bool CMpeg4Encoder::Encode(const CVideoFrame& frame, std::vector<uint8_t>& out, bool& keyFrame)
{
    // Through the ring, as a prepared frame: a failed preparation fails the coding.
    Prepare(frame);
    return EncodePrepared(out, keyFrame);
}

bool CMpeg4Encoder::Prepare(const CVideoFrame& frame)
{
    return m_prepared.Prepare(m_converter, frame, Takes(frame), m_settings.outputWidth, m_settings.outputHeight);
}

bool CMpeg4Encoder::EncodePrepared(std::vector<uint8_t>& out, bool& keyFrame)
{
    if (!m_prepared.SwapOldestInto(m_current))
        return false;
    EncodeCurrent(out, keyFrame);
    return true;
}

void CMpeg4Encoder::EncodeCurrent(std::vector<uint8_t>& out, bool& keyFrame)
{
    const bool intra = m_sequence.IntraIsDue();
    if (!intra && m_sequence.ShouldRepeat()) {
        RepeatPicture(out, keyFrame);
        return;
    }
    const int qp = m_sequence.StartPicture(intra, m_current, m_reference);
    const uint64_t room = m_sequence.Room(kLargestVopBits);
    const CVopCoder::Result result = m_sequence.CodeWithin(room, qp, [&](int passQp, uint64_t limit) {
        out.clear();
        return m_coder.Code(m_layer, m_sequence.FrameNumber(), intra, passQp, m_current, m_reference,
                            m_reconstruction, m_sequence.Motion(), m_sequence.Refresh(), m_sequence.Rate(), limit,
                            out);
    });
    if (!intra && result.bits > room) {
        RepeatPicture(out, keyFrame);
        return;
    }
    m_sequence.EndPicture(intra, result.bits, result.textureBits, result.meanQp, m_coder.Macroblocks());
    m_largestVopBits = std::max(m_largestVopBits, result.bits);
    m_largestPacketBits = std::max(m_largestPacketBits, result.largestPacketBits);
    std::swap(m_reference, m_reconstruction);
    keyFrame = intra;
}

void CMpeg4Encoder::RepeatPicture(std::vector<uint8_t>& out, bool& keyFrame)
{
    out.clear();
    // The repeat is booked through PictureRepeated instead of EndPicture and leaves m_reference as
    // it is. Its bits count both as a VOP and as a packet, because they too may set the level.
    const uint64_t bits = m_coder.CodeRepeat(m_layer, m_sequence.FrameNumber(), m_sequence.LastQp(), out);
    m_sequence.PictureRepeated(bits);
    m_largestVopBits = std::max(m_largestVopBits, bits);
    m_largestPacketBits = std::max(m_largestPacketBits, bits);
    keyFrame = false;
}

uint8_t CMpeg4Encoder::ProfileAndLevel() const
{
    // What the stream really needs, measured: a set rate says nothing of its peaks, and
    // a macroblock alone may pass the packet limit.
    auto clamped = [](uint64_t bits) { return bits > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bits); };
    return ChooseMpeg4Level(m_settings.outputWidth, m_settings.outputHeight, m_settings.frameRate,
                            m_sequence.Meter().Maximum(), clamped(m_largestVopBits), clamped(m_largestPacketBits));
}

void CMpeg4Encoder::DecoderSpecificInfo(std::vector<uint8_t>& out) const
{
    CH263BitWriter writer(out);
    m_layer.WriteConfig(writer, ProfileAndLevel());
}

Mpeg4BitRates CMpeg4Encoder::BitRates() const
{
    const CBitRateMeter& meter = m_sequence.Meter();
    // Part bytes round up: 8001 bits are 1001 bytes.
    return Mpeg4BitRates{meter.Average(), meter.Maximum(), static_cast<uint32_t>((m_largestVopBits + 7) / 8)};
}
