#include "qtml/codecs/H264VideoEncoder.h"

#include <algorithm>

#include "qtml/codecs/h264/H264Level.h"

namespace {

constexpr CodecQ kHighestQuality = 1023;
constexpr int kQuantiserAtHighest = 12;
constexpr int kQuantiserAtLowest = 45;
// In the set's constraint flags: with baseline's level 11, level 1b.
constexpr uint8_t kConstraintSet3 = 0x10;

}  // namespace

int CH264VideoEncoder::QuantiserForQuality(CodecQ quality)
{
    const int q = static_cast<int>(std::min<CodecQ>(quality, kHighestQuality));
    const int span = kQuantiserAtLowest - kQuantiserAtHighest;
    // Linear from 45 down to 12, with half the divisor added to round to nearest. Quality 512
    // gives (512 * 33 + 511) / 1023 = 17, so the quantiser is 28; 0 gives 45 and 1023 gives 12.
    return kQuantiserAtLowest - (q * span + static_cast<int>(kHighestQuality) / 2) / static_cast<int>(kHighestQuality);
}

uint32_t CH264VideoEncoder::DefaultBitRate(int width, int height, double frameRate)
{
    const double macroblocks = static_cast<double>((width + 15) / 16) * ((height + 15) / 16);
    // QCIF is 11 x 9 = 99 macroblocks. 640 x 480 at 30 Hz has 1200, giving 128000 * 1200 / 99 * 2,
    // about 3.1 Mbit/s. An unknown picture rate counts as 15 Hz.
    const double scaled = 128000.0 * macroblocks / 99.0 * (frameRate > 0.0 ? frameRate / 15.0 : 1.0);
    // Capped before the cast, because converting a double beyond the range of uint32_t is
    // undefined.
    return scaled < 1e9 ? static_cast<uint32_t>(scaled + 0.5) : 1000000000u;
}

bool CH264VideoEncoder::Open()
{
    const int width = m_config.outputWidth;
    const int height = m_config.outputHeight;
    if (!CH264Encoder::IsSizeSupported(width, height) || m_config.width <= 0 || m_config.height <= 0)
        return false;
    H264Settings settings;
    settings.width = width;
    settings.height = height;
    settings.frameRate = FrameRate();
    settings.keyFrameInterval = KeyFrameInterval();
    const int quantiser = QuantiserForQuality(m_config.spatialQuality);
    settings.dataRate = DataRateBits();
    // With a rate set, the spatial quality plays no part: the finest quantiser is given and the
    // rate does the limiting.
    if (settings.dataRate > 0) {
        settings.quantiser = CH264Encoder::kFinestQuantiser;
    } else {
        // No rate set: the default for the size, which the quality may undercut but not
        // exceed, as H.263's does.
        settings.dataRate = DefaultBitRate(width, height, settings.frameRate);
        settings.quantiser = quantiser;
    }
    // Square pixels: a source of another shape keeps it between bars.
    return m_picture.Allocate(width, height) &&
           m_converter.Open(m_config.width, m_config.height, width, height, 1.0, m_config.frameFormat) &&
           m_meter.Open(settings.frameRate) && m_encoder.Open(settings);
}

bool CH264VideoEncoder::EncodeFrame(const CVideoFrame& frame, ISampleWriter& out)
{
    const uint8_t* planes[3] = {m_picture.Plane(kPlaneY), m_picture.Plane(kPlaneCb), m_picture.Plane(kPlaneCr)};
    int strides[3] = {m_picture.PlaneWidth(kPlaneY), m_picture.PlaneWidth(kPlaneCb), m_picture.PlaneWidth(kPlaneCr)};
    const bool asItIs = m_config.frameFormat == VideoFrameFormat::kI420 && frame.format == VideoFrameFormat::kI420 &&
                        frame.width == m_config.width && frame.height == m_config.height &&
                        m_config.width == m_config.outputWidth && m_config.height == m_config.outputHeight;
    if (asItIs) {
        for (int plane = 0; plane < 3; ++plane) {
            planes[plane] = frame.planes[plane];
            strides[plane] = frame.strides[plane];
        }
    } else if (!m_converter.Convert(frame, m_picture)) {
        return false;
    }
    bool keyFrame = false;
    if (!m_encoder.Encode(planes, strides, m_sample, keyFrame))
        return false;
    const uint32_t size = static_cast<uint32_t>(m_sample.size());
    m_meter.Add(static_cast<uint64_t>(size) * 8u);
    if (size == 0)
        return true;
    m_largestSample = std::max(m_largestSample, size);
    return out.CommitBytes(m_sample, 0, keyFrame);
}

bool CH264VideoEncoder::WriteSampleEntry(CAtomWriter& atoms) const
{
    const std::vector<uint8_t>& sps = m_encoder.SequenceParameterSet();
    const std::vector<uint8_t>& pps = m_encoder.PictureParameterSet();
    if (sps.size() < 4 || pps.empty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF)
        return false;
    // The level the coded stream needs, in the set and the box alike. Its two bytes are
    // past any emulation prevention: the profile and its nonzero flags come first.
    const H264Level level = ChooseH264Level(m_config.outputWidth, m_config.outputHeight, FrameRate(), m_meter.Maximum());
    std::vector<uint8_t> levelled = sps;
    levelled[2] = static_cast<uint8_t>((sps[2] & ~kConstraintSet3) | (level.constraintSet3 ? kConstraintSet3 : 0));
    levelled[3] = level.levelIdc;
    size_t entry = BeginSampleEntry(atoms, FourCC("avc1"), "H.264");

    size_t avcC = atoms.Begin(FourCC("avcC"));
    atoms.U8(1);       // configuration version
    atoms.U8(levelled[1]);  // profile, its compatibility flags and level, as the set has them
    atoms.U8(levelled[2]);
    atoms.U8(levelled[3]);
    atoms.U8(0xFF);    // lengths of 4 bytes before each NAL unit
    atoms.U8(0xE1);    // one sequence parameter set
    atoms.U16(static_cast<uint16_t>(levelled.size()));
    atoms.Bytes(levelled.data(), levelled.size());
    atoms.U8(1);       // one picture parameter set
    atoms.U16(static_cast<uint16_t>(pps.size()));
    atoms.Bytes(pps.data(), pps.size());
    atoms.End(avcC);

    size_t btrt = atoms.Begin(FourCC("btrt"));
    atoms.U32(m_largestSample);  // decoding buffer size
    atoms.U32(m_meter.Maximum());
    atoms.U32(m_meter.Average());
    atoms.End(btrt);
    atoms.End(entry);
    return !atoms.Failed();
}
