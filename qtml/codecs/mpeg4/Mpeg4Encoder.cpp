#include "qtml/codecs/mpeg4/Mpeg4Encoder.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qtml/codecs/mpeg4/Mpeg4Level.h"

namespace {

// No VOP may pass the largest level's VBV buffer, 248 units of 16384 bits.
constexpr uint64_t kLargestVopBits = 248 * 16384;

} // namespace

bool CMpeg4Encoder::IsSizeSupported(int width, int height)
{
    return CVideoObjectLayer::IsCodableSize(width, height)
        && ((width + 15) / 16) * ((height + 15) / 16) <= Mpeg4LargestVopMacroblocks();
}

bool CMpeg4Encoder::Open(const Mpeg4Settings& settings)
{
    Close();
    m_settings = settings;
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
    const int columns = m_current.MbColumns();
    const int rows = m_current.MbRows();
    const int macroblocks = columns * rows;
    m_complexity.reset(new (std::nothrow) int32_t[macroblocks]);
    // Packets within the limit of the lowest level the size and rate allow, which the
    // stream cannot claim below: they then hold at whatever level it claims.
    const uint32_t packetBits
        = Mpeg4LevelMaxPacketBits(ChooseMpeg4Level(width, height, settings.frameRate, 0, 0, 0));
    if (!m_complexity || !m_motion.Open(columns, rows) || !m_refresh.Open(macroblocks)
        || !m_coder.Open(columns, rows, packetBits) || !m_meter.Open(settings.frameRate))
        return false;
    const int fixedQp = CH263Encoder::QuantiserForQuality(settings.quality);
    if (!m_rate.Open(settings.dataRate, settings.frameRate, settings.keyFrameInterval, macroblocks, fixedQp))
        return false;
    m_lastQp = fixedQp;
    m_qualityQp = fixedQp;
    m_peak.Open(settings.dataRate > 0
                    ? Mpeg4LevelMaxBitRate(ChooseMpeg4Level(width, height, settings.frameRate, settings.dataRate, 0, 0))
                    : 0,
                settings.keyFrameInterval);
    m_frameNumber = 0;
    m_largestVopBits = 0;
    m_largestPacketBits = 0;
    m_open = true;
    return true;
}

void CMpeg4Encoder::Close()
{
    m_open = false;
    m_frameNumber = 0;
}

bool CMpeg4Encoder::Encode(const uint8_t* bgra, ptrdiff_t stride, std::vector<uint8_t>& out, bool& keyFrame)
{
    if (bgra == nullptr || stride > INT32_MAX || stride < INT32_MIN)
        return false;
    return Encode(CVideoFrame::Packed(VideoFrameFormat::kBgra32, m_settings.inputWidth, m_settings.inputHeight, bgra,
                                      static_cast<int32_t>(stride)),
                  out, keyFrame);
}

bool CMpeg4Encoder::Encode(const CVideoFrame& frame, std::vector<uint8_t>& out, bool& keyFrame)
{
    if (!m_open || frame.planes[0] == nullptr || frame.format != m_settings.inputFormat
        || frame.width != m_settings.inputWidth || frame.height != m_settings.inputHeight)
        return false;
    const int interval = m_settings.keyFrameInterval;
    const bool intra = m_frameNumber == 0 || (interval > 0 && m_frameNumber % interval == 0);
    const int macroblocks = m_current.MbColumns() * m_current.MbRows();
    if (!intra && m_rate.ShouldRepeatPicture()) {
        RepeatPicture(out, keyFrame);
        return true;
    }
    if (!m_converter.Convert(frame, m_current))
        return false;
    if (intra)
        m_motion.Reset();
    else
        m_motion.Estimate(m_current, m_reference, m_lastQp);
    m_motion.MeasureComplexity(m_current, intra, m_complexity.get());
    int qp = m_rate.StartPicture(intra, m_complexity.get(), m_peak.Share(m_meter, m_frameNumber, intra, m_rate.IntraWeight()));
    if (m_settings.qualityBoundsRate && !m_rate.IsFixed() && qp < m_qualityQp) {
        qp = m_qualityQp;
        m_rate.RaisePictureQp(qp);
    }
    const uint64_t room = std::min<uint64_t>(kLargestVopBits, m_peak.Room(m_meter));
    CVopCoder::Result result;
    for (;;) {
        out.clear();
        // Only the coarsest pass must be whole: any other over the room is coded again.
        const uint64_t limit = qp == CRateController::kMaxQp ? UINT64_MAX : room;
        result = m_coder.Code(m_layer, m_frameNumber, intra, qp, m_current, m_reference, m_reconstruction, m_motion,
                              m_refresh, m_rate, limit, out);
        if (result.bits <= room || qp == CRateController::kMaxQp)
            break;
        const int predicted = static_cast<int>(std::ceil(qp * static_cast<double>(result.bits) / std::max<uint64_t>(1, room)));
        qp = std::min(CRateController::kMaxQp, std::max(qp + 1, predicted));
        m_rate.RaisePictureQp(qp);
    }
    if (!intra && result.bits > room) {
        RepeatPicture(out, keyFrame);
        return true;
    }
    m_rate.EndPicture(intra, result.bits, result.textureBits, result.meanQp, m_coder.MacroblockBits());
    if (intra) {
        m_refresh.Reset();
    } else {
        for (int mb = 0; mb < macroblocks; ++mb)
            m_refresh.Update(mb, m_coder.ModeAt(mb) == CVopCoder::kIntra);
    }
    m_meter.Add(result.bits);
    m_largestVopBits = std::max(m_largestVopBits, result.bits);
    m_largestPacketBits = std::max(m_largestPacketBits, result.largestPacketBits);
    m_lastQp = static_cast<int>(std::lround(result.meanQp));
    std::swap(m_reference, m_reconstruction);
    ++m_frameNumber;
    keyFrame = intra;
    return true;
}

void CMpeg4Encoder::RepeatPicture(std::vector<uint8_t>& out, bool& keyFrame)
{
    out.clear();
    uint64_t bits = m_coder.CodeRepeat(m_layer, m_frameNumber, m_lastQp, out);
    m_rate.PictureRepeated(bits);
    const int macroblocks = m_current.MbColumns() * m_current.MbRows();
    for (int mb = 0; mb < macroblocks; ++mb)
        m_refresh.Update(mb, false);
    m_meter.Add(bits);
    m_largestVopBits = std::max(m_largestVopBits, bits);
    m_largestPacketBits = std::max(m_largestPacketBits, bits);
    ++m_frameNumber;
    keyFrame = false;
}

uint8_t CMpeg4Encoder::ProfileAndLevel() const
{
    // What the stream really needs, measured: a set rate says nothing of its peaks, and
    // a macroblock alone may pass the packet limit.
    auto clamped = [](uint64_t bits) { return bits > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bits); };
    return ChooseMpeg4Level(m_settings.outputWidth, m_settings.outputHeight, m_settings.frameRate, m_meter.Maximum(),
                            clamped(m_largestVopBits), clamped(m_largestPacketBits));
}

void CMpeg4Encoder::DecoderSpecificInfo(std::vector<uint8_t>& out) const
{
    CH263BitWriter writer(out);
    m_layer.WriteConfig(writer, ProfileAndLevel());
}

Mpeg4BitRates CMpeg4Encoder::BitRates() const
{
    return Mpeg4BitRates{m_meter.Average(), m_meter.Maximum(), static_cast<uint32_t>((m_largestVopBits + 7) / 8)};
}
