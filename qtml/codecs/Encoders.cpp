#include "qtml/codecs/Encoders.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qtml/codecs/AacAudioEncoder.h"
#include "qtml/codecs/AmrAudioEncoder.h"
#include "qtml/codecs/H263VideoEncoder.h"
#include "qtml/codecs/H264VideoEncoder.h"
#include "qtml/codecs/Mpeg4VideoEncoder.h"
#include "qtml/codecs/PcmAudioEncoder.h"
#include "qtml/codecs/RawVideoEncoder.h"
#include "qtml/codecs/mpeg4/Mpeg4Level.h"

namespace {

const CEncoders::CCodecName kVideoCodecs[] = {
    {kH263CodecType, "H.263"},
    {kH264CodecType, "H.264"},
    {kRawCodecType, "Uncompressed RGB"},
    {kMpeg4VideoCodecType, "MPEG-4 Visual"},
};

const CEncoders::CCodecName kAudioFormats[] = {
    {kMPEG4AudioFormat, "AAC-LC"},
    {k16BitLittleEndianFormat, "PCM, little-endian"},
    {k16BitBigEndianFormat, "PCM, big-endian"},
    {kAmrNbAudioFormat, "AMR-NB"},
    {kAmrWbAudioFormat, "AMR-WB"},
};

// The largest picture a level of H.263 holds, level 70's: the custom picture format
// carries up to 2048 x 1152, but a stream that large would claim a level it breaks.
constexpr int kH263LargestWidth = 720;
constexpr int kH263LargestHeight = 576;
// The largest 16:9 picture of H.264's largest levels.
constexpr int kH264LargestWidth = 4096;
constexpr int kH264LargestHeight = 2304;

// The 16.16 sample rate field of a PCM sample entry holds rates below 65536.
constexpr int32_t kMaxPcmRate = 65535;

// Rates this close are taken as one: 15 asked of H.263 is 15000/1001.
constexpr double kRateMatch = 0.002;
// H.263's standard picture clock, 30000/1001 Hz.
constexpr double kH263Clock = 30000.0 / 1001.0;

// H.263 at the standard sizes counts time in ticks of its standard picture clock; a
// custom clock would need the extended picture header, which levels 10 to 40 do not
// take. A rate within kRateMatch of a whole number of ticks becomes that one, so that
// the temporal references count the frames exactly.
Fixed H263ClockRate(Fixed asked)
{
    const double rate = asked / 65536.0;
    const double ticks = std::round(kH263Clock / rate);
    if (ticks < 1.0)
        return asked;
    const double clockRate = kH263Clock / ticks;
    return std::fabs(clockRate - rate) <= rate * kRateMatch ? static_cast<Fixed>(clockRate * 65536.0 + 0.5) : asked;
}

// The codecs that scale the source to the frame size and rate the settings ask for.
bool Scales(CodecType codec)
{
    return codec == kH263CodecType || codec == kH264CodecType || codec == kMpeg4VideoCodecType;
}

bool IsPcm(OSType format)
{
    return format == k16BitLittleEndianFormat || format == k16BitBigEndianFormat;
}

// Construction and Open are separate steps because only Open can report failure. An encoder that
// does not open is deleted here, so callers see null for a refused configuration and for failed
// allocation alike.
template <class TEncoder, class TConfig>
TEncoder* Opened(const TConfig& config)
{
    TEncoder* encoder = new (std::nothrow) TEncoder(config);
    if (encoder != nullptr && !encoder->Open()) {
        delete encoder;
        return nullptr;
    }
    return encoder;
}

}  // namespace

bool CEncoders::CanEncodeVideo(CodecType codec, int16_t depth)
{
    if (Scales(codec))
        return true;
    // Depth 0 passes here but not in CreateVideoEncoder, so the source's real depth has to be
    // filled in before an encoder is made.
    return codec == kRawCodecType && (depth == 0 || depth == 24 || depth == 32);
}

bool CEncoders::CanEncodeAudio(OSType format)
{
    return IsPcm(format) || format == kMPEG4AudioFormat || format == kAmrNbAudioFormat || format == kAmrWbAudioFormat;
}

void CEncoders::OutputFrameSize(CodecType codec, int16_t width, int16_t height, int16_t askedWidth,
                                int16_t askedHeight, int16_t& outputWidth, int16_t& outputHeight)
{
    outputWidth = width;
    outputHeight = height;
    if (!Scales(codec))
        return;
    // Each dimension is replaced on its own, so asking for a width alone changes the shape: 640 x
    // 480 with 320 and 0 asked becomes 320 x 480 before any fitting.
    if (askedWidth > 0)
        outputWidth = askedWidth;
    if (askedHeight > 0)
        outputHeight = askedHeight;
    if (codec == kMpeg4VideoCodecType) {
        // Within the macroblocks of the highest level, the picture's aspect kept.
        const int most = Mpeg4LargestVopMacroblocks();
        // A macroblock covers 256 pixels, and the root spreads the area ratio over both
        // dimensions. If the limit were 1620, 1920 x 1080 would scale by about 0.447 to 856 x 480,
        // which is 54 x 30 macroblocks and just fits.
        double scale = std::min(1.0, std::sqrt(most * 256.0 / (static_cast<double>(outputWidth) * outputHeight)));
        int width = static_cast<int>(outputWidth * scale) / 4 * 4;
        int height = static_cast<int>(outputHeight * scale) / 4 * 4;
        // The area estimate ignores partly filled macroblocks at the edges, which count as whole
        // ones. With a limit of 99, 400 x 400 first gives 156 x 156, or 10 x 10 macroblocks, and
        // shrinks until 144 x 144 gives 9 x 9.
        while (((width + 15) / 16) * ((height + 15) / 16) > most) {
            scale *= 0.99;
            width = static_cast<int>(outputWidth * scale) / 4 * 4;
            height = static_cast<int>(outputHeight * scale) / 4 * 4;
        }
        // Stored only after the loop, since each pass scales from the unreduced size and so does
        // not pile up rounding.
        outputWidth = static_cast<int16_t>(width);
        outputHeight = static_cast<int16_t>(height);
        return;
    }
    const bool h263 = codec == kH263CodecType;
    const int largestWidth = h263 ? kH263LargestWidth : kH264LargestWidth;
    const int largestHeight = h263 ? kH263LargestHeight : kH264LargestHeight;
    const int multiple = h263 ? 4 : 2;
    // Larger pictures than the codec carries are scaled down to fit, keeping the
    // picture's aspect.
    const double scale = std::min({1.0, static_cast<double>(largestWidth) / outputWidth,
                                   static_cast<double>(largestHeight) / outputHeight});
    // Truncation comes after scaling and applies even at scale 1: for H.263, 4096 x 1200 becomes
    // 2048 x 600, and 1918 x 1078 becomes 1916 x 1076.
    outputWidth = static_cast<int16_t>(static_cast<int>(outputWidth * scale) / multiple * multiple);
    outputHeight = static_cast<int16_t>(static_cast<int>(outputHeight * scale) / multiple * multiple);
}

Fixed CEncoders::OutputFrameRate(CodecType codec, Fixed sourceRate, Fixed askedRate)
{
    if (!Scales(codec) || askedRate <= 0)
        return sourceRate;
    if (codec == kH263CodecType)
        askedRate = H263ClockRate(askedRate);
    // A source no faster than the rate asked, give or take the clock's rounding, keeps
    // every frame.
    const double slack = askedRate * kRateMatch;
    return sourceRate > 0 && sourceRate < askedRate + slack ? sourceRate : askedRate;
}

IVideoEncoder* CEncoders::CreateVideoEncoder(const CVideoEncoderConfig& config)
{
    if (config.codecType == kH263CodecType)
        return Opened<CH263VideoEncoder>(config);
    if (config.codecType == kH264CodecType)
        return Opened<CH264VideoEncoder>(config);
    if (config.codecType == kMpeg4VideoCodecType)
        return Opened<CMpeg4VideoEncoder>(config);
    // The raw encoder has no Open step, so the depth is checked here; it divides the depth by 8 to
    // get the bytes per RGB pixel.
    if (config.codecType == kRawCodecType && (config.depth == 24 || config.depth == 32))
        return new (std::nothrow) CRawVideoEncoder(config);
    return nullptr;
}

IAudioEncoder* CEncoders::CreateAudioEncoder(const CAudioEncoderConfig& config)
{
    if (config.format == kMPEG4AudioFormat)
        return Opened<CAacAudioEncoder>(config);
    if (config.format == kAmrNbAudioFormat || config.format == kAmrWbAudioFormat)
        return Opened<CAmrAudioEncoder>(config);
    // AAC and AMR have returned by now, so these limits bind PCM alone. Sample sizes must be whole
    // bytes because the PCM encoder works out its frame size from sampleSize / 8.
    bool pcmShape = config.channels > 0 && config.sampleRate > 0 && config.sampleRate <= kMaxPcmRate &&
                    (config.sampleSize == 8 || config.sampleSize == 16 || config.sampleSize == 24 ||
                     config.sampleSize == 32);
    if (IsPcm(config.format) && pcmShape)
        return new (std::nothrow) CPcmAudioEncoder(config);
    return nullptr;
}

const CEncoders::CCodecName* CEncoders::VideoCodecs(size_t& count)
{
    // The tables are static, so the returned pointer stays valid and is not the caller's to free.
    count = sizeof kVideoCodecs / sizeof kVideoCodecs[0];
    return kVideoCodecs;
}

const CEncoders::CCodecName* CEncoders::AudioFormats(size_t& count)
{
    count = sizeof kAudioFormats / sizeof kAudioFormats[0];
    return kAudioFormats;
}
