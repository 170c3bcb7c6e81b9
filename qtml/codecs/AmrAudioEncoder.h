// AMR-NB speech, 'samr': CAmrNbEncoder behind the audio encoder hook, one 20 ms frame per
// sample, every one a sync sample. Whatever the source, the track is 8 kHz mono: more
// than two channels are mixed down to stereo (CChannelDownmix), stereo to mono, and
// other rates resampled. The sample entry's 'damr' names the one mode the track uses.
#pragma once

#include <vector>

#include "qtml/codecs/AudioEncoder.h"
#include "qtml/codecs/ChannelDownmix.h"
#include "qtml/codecs/Encoders.h"
#include "qtml/codecs/aac/PcmConverter.h"
#include "qtml/codecs/aac/Resampler.h"
#include "qtml/codecs/amr/AmrNbEncoder.h"
#include "qtml/file/GrowArray.h"

class CAmrNbAudioEncoder : public IAudioEncoder {
public:
    explicit CAmrNbAudioEncoder(const CAudioEncoderConfig& config) : m_config(config) {}

    // False for a shape the encoder cannot take.
    bool Open();
    bool Encode(const uint8_t* pcm, uint32_t frames, ISampleWriter& out) override;
    bool Flush(ISampleWriter& out) override;
    TimeScale MediaTimeScale() const override { return CAmrNbEncoder::kSampleRate; }
    bool PlayedMedia(uint64_t&, uint64_t&) const override { return false; }
    bool WriteSampleEntry(CAtomWriter& atoms) const override;
    bool IsThreeGppCodec() const override { return true; }

private:
    // Codes every whole frame of m_speech.
    bool CodeFrames(ISampleWriter& out);

    CAudioEncoderConfig m_config;
    CAmrNbEncoder m_encoder;
    CGrowArray<uint8_t> m_converted;  // 16-bit PCM of sources with other sample sizes
    bool m_downmixed = false;
    CChannelDownmix m_downmix;
    CGrowArray<uint8_t> m_mixed;  // stereo PCM of sources with more channels
    CPcmConverter m_converter;
    bool m_resampling = false;
    CResampler m_resampler;
    std::vector<float> m_mono;    // the source's rate
    std::vector<float> m_speech;  // 8 kHz, not yet coded
};
