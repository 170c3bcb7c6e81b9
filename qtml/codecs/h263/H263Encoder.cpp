#include "qtml/codecs/h263/H263Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "qtml/codecs/h263/H263Level.h"

bool CH263Encoder::IsSizeSupported(int width, int height)
{
    return CPictureFormat::IsCodableSize(width, height);
}

int CH263Encoder::QuantiserForQuality(int quality)
{
    // Geometric between the ends: each quarter of the scale doubles the quantiser.
    double position = (1023.0 - std::max(0, std::min(1023, quality))) / 1023.0;
    int qp = static_cast<int>(std::lround(2.0 * std::pow(15.5, position)));
    return std::max(CRateController::kMinQp, std::min(CRateController::kMaxQp, qp));
}

bool CH263Encoder::Open(const H263Settings& settings)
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
    if (!(settings.frameRate > 0.0 && settings.frameRate <= 1000.0))
        return false;
    if (!IsSizeSupported(width, height) || !m_format.Open(width, height, settings.frameRate))
        return false;
    // The five standard formats have pixels of 12:11, the custom format square ones.
    const double pixelAspect = m_format.IsStandard() ? 12.0 / 11.0 : 1.0;
    if (!m_converter.Open(settings.inputWidth, settings.inputHeight, width, height,
                          settings.keepAspect ? pixelAspect : 0.0, settings.inputFormat))
        return false;
    if (!m_current.Allocate(width, height) || !m_reference.Allocate(width, height)
        || !m_reconstruction.Allocate(width, height))
        return false;
    const int columns = m_current.MbColumns();
    const int rows = m_current.MbRows();
    const int macroblocks = columns * rows;
    m_complexity.reset(new (std::nothrow) int32_t[macroblocks]);
    if (!m_complexity || !m_motion.Open(columns, rows) || !m_refresh.Open(macroblocks)
        || !m_coder.Open(columns, rows) || !m_meter.Open(settings.frameRate))
        return false;
    const int fixedQp = QuantiserForQuality(settings.quality);
    if (!m_rate.Open(settings.dataRate, settings.frameRate, settings.keyFrameInterval, macroblocks, fixedQp))
        return false;
    m_lastQp = fixedQp;
    m_qualityQp = fixedQp;
    m_peak.Open(settings.dataRate > 0 ? H263LevelMaxBitRate(ChooseH263Level(width, height, settings.frameRate,
                                                                            settings.dataRate, m_format.IsStandard()))
                                      : 0,
                settings.keyFrameInterval);
    m_frameNumber = 0;
    m_open = true;
    return true;
}

void CH263Encoder::Close()
{
    m_open = false;
    m_frameNumber = 0;
}

bool CH263Encoder::Encode(const uint8_t* bgra, ptrdiff_t stride, std::vector<uint8_t>& out, bool& keyFrame)
{
    if (bgra == nullptr || stride > INT32_MAX || stride < INT32_MIN)
        return false;
    return Encode(CVideoFrame::Packed(VideoFrameFormat::kBgra32, m_settings.inputWidth, m_settings.inputHeight, bgra,
                                      static_cast<int32_t>(stride)),
                  out, keyFrame);
}

bool CH263Encoder::Takes(const CVideoFrame& frame) const
{
    return m_open && frame.planes[0] != nullptr && frame.format == m_settings.inputFormat &&
           frame.width == m_settings.inputWidth && frame.height == m_settings.inputHeight;
}

bool CH263Encoder::Encode(const CVideoFrame& frame, std::vector<uint8_t>& out, bool& keyFrame)
{
    if (!Takes(frame))
        return false;
    const int interval = m_settings.keyFrameInterval;
    const bool intra = m_frameNumber == 0 || (interval > 0 && m_frameNumber % interval == 0);
    if (!intra && m_rate.ShouldRepeatPicture()) {
        RepeatPicture(out, keyFrame);
        return true;
    }
    if (!m_converter.Convert(frame, m_current))
        return false;
    EncodeCurrent(intra, out, keyFrame);
    return true;
}

bool CH263Encoder::Prepare(const CVideoFrame& frame)
{
    const int slot = static_cast<int>(m_preparedCount++ % kPreparedFrames);
    CPicture& picture = m_prepared[slot];
    // The settings' size, not the current picture's: the coding thread swaps that one.
    m_preparedWell[slot] = Takes(frame) &&
                           (picture.Width() == m_settings.outputWidth ||
                            picture.Allocate(m_settings.outputWidth, m_settings.outputHeight)) &&
                           m_converter.Convert(frame, picture);
    return m_preparedWell[slot];
}

bool CH263Encoder::EncodePrepared(std::vector<uint8_t>& out, bool& keyFrame)
{
    const int slot = static_cast<int>(m_codedPrepared++ % kPreparedFrames);
    if (!m_preparedWell[slot])
        return false;
    const int interval = m_settings.keyFrameInterval;
    const bool intra = m_frameNumber == 0 || (interval > 0 && m_frameNumber % interval == 0);
    if (!intra && m_rate.ShouldRepeatPicture()) {
        RepeatPicture(out, keyFrame);
        return true;
    }
    // The picture before goes back to the slot, for a frame to come.
    std::swap(m_current, m_prepared[slot]);
    EncodeCurrent(intra, out, keyFrame);
    return true;
}

void CH263Encoder::EncodeCurrent(bool intra, std::vector<uint8_t>& out, bool& keyFrame)
{
    const int macroblocks = m_current.MbColumns() * m_current.MbRows();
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
    const uint64_t room = std::min<uint64_t>(m_format.MaxPictureBits(), m_peak.Room(m_meter));
    CPictureCoder::Result result;
    for (;;) {
        out.clear();
        // Only the coarsest pass must be whole: any other over the room is coded again.
        const uint64_t limit = qp == CRateController::kMaxQp ? UINT64_MAX : room;
        result = m_coder.Code(m_format, m_frameNumber, intra, qp, m_current, m_reference, m_reconstruction, m_motion,
                              m_refresh, m_rate, limit, out);
        if (result.bits <= room || qp == CRateController::kMaxQp)
            break;
        // Texture bits go about as 1 / qp; a pass cut short has fewer bits than the
        // picture would, so this undershoots the step rather than overshoots it.
        const int predicted = static_cast<int>(std::ceil(qp * static_cast<double>(result.bits) / std::max<uint64_t>(1, room)));
        qp = std::min(CRateController::kMaxQp, std::max(qp + 1, predicted));
        m_rate.RaisePictureQp(qp);
    }
    // Even the coarsest P picture would take a second past the level's peak.
    if (!intra && result.bits > room) {
        RepeatPicture(out, keyFrame);
        return;
    }
    m_rate.EndPicture(intra, result.bits, result.textureBits, result.meanQp, m_coder.MacroblockBits());
    if (intra) {
        m_refresh.Reset();
    } else {
        for (int mb = 0; mb < macroblocks; ++mb)
            m_refresh.Update(mb, m_coder.ModeAt(mb) == CPictureCoder::kIntra);
    }
    m_meter.Add(result.bits);
    m_lastQp = static_cast<int>(std::lround(result.meanQp));
    std::swap(m_reference, m_reconstruction);
    ++m_frameNumber;
    keyFrame = intra;
}

void CH263Encoder::RepeatPicture(std::vector<uint8_t>& out, bool& keyFrame)
{
    out.clear();
    uint64_t bits = m_coder.CodeRepeat(m_format, m_frameNumber, m_lastQp, out);
    m_rate.PictureRepeated(bits);
    const int macroblocks = m_current.MbColumns() * m_current.MbRows();
    for (int mb = 0; mb < macroblocks; ++mb)
        m_refresh.Update(mb, false);
    m_meter.Add(bits);
    ++m_frameNumber;
    keyFrame = false;
}

H263DecoderConfig CH263Encoder::DecoderConfig() const
{
    // What the stream really needs, measured: a set rate says nothing of its peaks.
    uint32_t rate = m_meter.Maximum();
    int level = ChooseH263Level(m_settings.outputWidth, m_settings.outputHeight, m_settings.frameRate, rate,
                                m_format.IsStandard());
    return H263DecoderConfig{kVendor, kDecoderVersion, static_cast<uint8_t>(level), kProfile};
}

H263BitRates CH263Encoder::BitRates() const
{
    return H263BitRates{m_meter.Average(), m_meter.Maximum()};
}
