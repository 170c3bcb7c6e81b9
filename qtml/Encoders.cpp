/*
 * Tells which codecs can be written and builds their encoders. The two CanEncode checks look at
 * the type alone, for video with a depth, while the Create functions test the whole configuration
 * before they make the object. A yes from a check can therefore still end in a null encoder.
 */
#include "qtml/Encoders.h"

#include <new>

#include "qtml/PcmAudioEncoder.h"
#include "qtml/RawVideoEncoder.h"

namespace {

const CEncoders::CCodecName kVideoCodecs[] = {
    {kRawCodecType, "Uncompressed RGB"},
};

const CEncoders::CCodecName kAudioFormats[] = {
    {k16BitLittleEndianFormat, "PCM, little-endian"},
    {k16BitBigEndianFormat, "PCM, big-endian"},
};

// The 16.16 sample rate field of a PCM sample entry holds rates below 65536.
constexpr int32_t kMaxPcmRate = 65535;

}  // namespace

bool CEncoders::CanEncodeVideo(CodecType codec, int16_t depth)
{
    // Depth 0 passes here, but CreateVideoEncoder refuses it, so the source's real depth has to be
    // put in before creating.
    return codec == kRawCodecType && (depth == 0 || depth == 24 || depth == 32);
}

bool CEncoders::CanEncodeAudio(OSType format)
{
    return format == k16BitLittleEndianFormat || format == k16BitBigEndianFormat;
}

IVideoEncoder* CEncoders::CreateVideoEncoder(const CVideoEncoderConfig& config)
{
    if (config.codecType == kRawCodecType && (config.depth == 24 || config.depth == 32))
        return new (std::nothrow) CRawVideoEncoder(config);
    return nullptr;
}

IAudioEncoder* CEncoders::CreateAudioEncoder(const CAudioEncoderConfig& config)
{
    // A rate of 65535 still passes and 96000 gives null, although CanEncodeAudio, which sees no
    // rate, accepts the format.
    bool pcmShape = config.channels > 0 && config.sampleRate > 0 && config.sampleRate <= kMaxPcmRate &&
                    (config.sampleSize == 8 || config.sampleSize == 16 || config.sampleSize == 24 ||
                     config.sampleSize == 32);
    if (CanEncodeAudio(config.format) && pcmShape)
        return new (std::nothrow) CPcmAudioEncoder(config);
    return nullptr;
}

const CEncoders::CCodecName* CEncoders::VideoCodecs(size_t& count)
{
    count = sizeof kVideoCodecs / sizeof kVideoCodecs[0];
    return kVideoCodecs;
}

const CEncoders::CCodecName* CEncoders::AudioFormats(size_t& count)
{
    count = sizeof kAudioFormats / sizeof kAudioFormats[0];
    return kAudioFormats;
}
