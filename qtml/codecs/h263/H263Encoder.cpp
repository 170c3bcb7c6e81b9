#include "qtml/codecs/h263/H263Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "qtml/codecs/h263/H263Level.h"

bool CH263Encoder::IsSizeSupported(int width, int height)
{
    return CPictureFormat::IsCodableSize(width, height);
}

int CH263Encoder::QuantiserForQuality(int quality)
{
    // Geometric between the ends: each quarter of the scale doubles the quantiser.
    double position = (1023.0 - std::max(0, std::min(1023, quality))) / 1023.0;
    // Quality 1023 gives 2, quality 0 gives 2 * 15.5 = 31, and 512 gives 7.86, rounded to 8.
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
    // The picture keeps the source's shape on the pixels the format has.
    const double pixelAspect = HasSquarePixels() ? 1.0 : 12.0 / 11.0;
    if (!m_converter.Open(settings.inputWidth, settings.inputHeight, width, height,
                          settings.keepAspect ? pixelAspect : 0.0, settings.inputFormat))
        return false;
    if (!m_current.Allocate(width, height) || !m_reference.Allocate(width, height)
        || !m_reconstruction.Allocate(width, height))
        return false;
    const int fixedQp = QuantiserForQuality(settings.quality);
    const uint32_t peakRate = settings.dataRate > 0 ? H263LevelMaxBitRate(ChooseH263Level(
                                  width, height, settings.frameRate, settings.dataRate, m_format.IsStandard()))
                                                    : 0;
    if (!m_coder.Open(m_current.MbColumns(), m_current.MbRows())
        || !m_sequence.Open(m_current.MbColumns(), m_current.MbRows(), settings.frameRate, settings.keyFrameInterval,
                            settings.dataRate, fixedQp, settings.qualityBoundsRate, peakRate))
        return false;
    m_open = true;
    return true;
}

void CH263Encoder::Close()
{
    m_open = false;
}

bool CH263Encoder::Takes(const CVideoFrame& frame) const
{
    return m_open && frame.planes[0] != nullptr && frame.format == m_settings.inputFormat &&
           frame.width == m_settings.inputWidth && frame.height == m_settings.inputHeight;
}

bool CH263Encoder::Encode(const CVideoFrame& frame, std::vector<uint8_t>& out, bool& keyFrame)
{
    // Through the ring, as a prepared frame: a failed preparation fails the coding.
    Prepare(frame);
    return EncodePrepared(out, keyFrame);
}

bool CH263Encoder::Prepare(const CVideoFrame& frame)
{
    return m_prepared.Prepare(m_converter, frame, Takes(frame), m_settings.outputWidth, m_settings.outputHeight);
}

bool CH263Encoder::EncodePrepared(std::vector<uint8_t>& out, bool& keyFrame)
{
    if (!m_prepared.SwapOldestInto(m_current))
        return false;
    EncodeCurrent(out, keyFrame);
    return true;
}

void CH263Encoder::EncodeCurrent(std::vector<uint8_t>& out, bool& keyFrame)
{
    const bool intra = m_sequence.IntraIsDue();
    if (!intra && m_sequence.ShouldRepeat()) {
        RepeatPicture(out, keyFrame);
        return;
    }
    const int qp = m_sequence.StartPicture(intra, m_current, m_reference);
    const uint64_t room = m_sequence.Room(m_format.MaxPictureBits());
    const CPictureCoder::Result result = m_sequence.CodeWithin(room, qp, [&](int passQp, uint64_t limit) {
        out.clear();
        return m_coder.Code(m_format, m_sequence.FrameNumber(), intra, passQp, m_current, m_reference,
                            m_reconstruction, m_sequence.Motion(), m_sequence.Refresh(), m_sequence.Rate(), limit,
                            out);
    });
    // Even the coarsest P picture would take a second past the level's peak.
    if (!intra && result.bits > room) {
        RepeatPicture(out, keyFrame);
        return;
    }
    m_sequence.EndPicture(intra, result.bits, result.textureBits, result.meanQp, m_coder.Macroblocks());
    std::swap(m_reference, m_reconstruction);
    keyFrame = intra;
}

void CH263Encoder::RepeatPicture(std::vector<uint8_t>& out, bool& keyFrame)
{
    out.clear();
    // The repeat is reported to the sequence as well, with what CodeRepeat returns, so that its
    // accounting includes the picture.
    m_sequence.PictureRepeated(m_coder.CodeRepeat(m_format, m_sequence.FrameNumber(), m_sequence.LastQp(), out));
    keyFrame = false;
}

H263DecoderConfig CH263Encoder::DecoderConfig() const
{
    // What the stream really needs, measured: a set rate says nothing of its peaks.
    uint32_t rate = m_sequence.Meter().Maximum();
    // Uses the measured maximum, so the level reflects the pictures coded so far and should be
    // asked for once the stream is finished.
    int level = ChooseH263Level(m_settings.outputWidth, m_settings.outputHeight, m_settings.frameRate, rate,
                                m_format.IsStandard());
    return H263DecoderConfig{kVendor, kDecoderVersion, static_cast<uint8_t>(level), kProfile};
}

H263BitRates CH263Encoder::BitRates() const
{
    return H263BitRates{m_sequence.Meter().Average(), m_sequence.Meter().Maximum()};
}
