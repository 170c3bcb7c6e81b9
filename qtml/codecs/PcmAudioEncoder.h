// Uncompressed audio: 'sowt' little-endian or 'twos' big-endian signed PCM, one sample
// per frame, in the source's rate, channels and sample size, with a 'chan' box naming
// the channel layout. 8-bit PCM has no byte order and is written as it comes,
// unsigned, as 'raw '.
#pragma once

#include "qtml/codecs/AudioEncoder.h"

class CPcmAudioEncoder : public IAudioEncoder {
public:
    explicit CPcmAudioEncoder(const CAudioEncoderConfig& config) : m_config(config) {}

    bool Encode(const uint8_t* pcm, uint32_t frames, ISampleWriter& out) override;
    bool Flush(ISampleWriter& out) override { return true; }
    TimeScale MediaTimeScale() const override { return m_config.sampleRate; }
    bool PlayedMedia(uint64_t&, uint64_t&) const override { return false; }
    bool WriteSampleEntry(CAtomWriter& atoms) const override;
    int ThreeGppRelease() const override { return 0; }

private:
    OSType Format() const { return m_config.sampleSize == 8 ? k8BitOffsetBinaryFormat : m_config.format; }

    CAudioEncoderConfig m_config;
};
