// AMR speech behind the audio encoder hook: AMR-NB ('samr', CAmrNbEncoder, 8 kHz) or
// AMR-WB ('sawb', CAmrWbEncoder, 16 kHz), one 20 ms frame per sample, every one a sync
// sample. Whatever the source, the track is mono at the codec's rate: more than two
// channels are mixed down to stereo (CChannelDownmix), stereo to mono, and other rates
// resampled. The sample entry's 'damr' names the one mode the track uses. The speech
// decodes the codec's delay late: the edit list starts the media after it, and the last
// frames carry the delay's worth of silence past the source so that all of it plays.
#pragma once

#include <vector>

#include "qtml/codecs/AudioEncoder.h"
#include "qtml/codecs/CodecTypes.h"
#include "qtml/codecs/CodedPcm.h"
#include "qtml/codecs/amr/AmrNbEncoder.h"
#include "qtml/codecs/amr/AmrWbEncoder.h"
#include "qtml/codecs/pcm/PcmConverter.h"
#include "qtml/codecs/pcm/Resampler.h"

class CAmrAudioEncoder : public IAudioEncoder {
public:
    explicit CAmrAudioEncoder(const CAudioEncoderConfig& config) : m_config(config) {}

    // False for a shape the encoder cannot take.
    bool Open();
    bool Encode(const uint8_t* pcm, uint32_t frames, ISampleWriter& out) override;
    bool Flush(ISampleWriter& out) override;
    TimeScale MediaTimeScale() const override { return static_cast<TimeScale>(m_encoder->SampleRate()); }
    // The codec's delay comes first; the media plays from there for as long as the source.
    bool PlayedMedia(uint64_t& start, uint64_t& duration) const override;
    bool WriteSampleEntry(CAtomWriter& atoms) const override { return WriteEntry(atoms, 2); }
    // AMR-NB came with the first 3GP files, AMR-WB with Release 5's.
    int ThreeGppRelease() const override { return m_config.format == kAmrWbAudioFormat ? 5 : 4; }
    // QuickTime reads the channel count; 3GPP's entry holds a fixed 2 there.
    bool WriteMovieSampleEntry(CAtomWriter& atoms) const override { return WriteEntry(atoms, 1); }

private:
    bool WriteEntry(CAtomWriter& atoms, uint16_t channelCount) const;
    // Codes every whole frame of m_speech.
    bool CodeFrames(ISampleWriter& out);

    CAudioEncoderConfig m_config;
    CAmrNbEncoder m_narrowband;
    CAmrWbEncoder m_wideband;
    ISpeechEncoder* m_encoder = &m_narrowband;
    CCodedPcm m_input;
    CPcmConverter m_converter;
    bool m_resampling = false;
    CResampler m_resampler;
    std::vector<float> m_mono;    // the source's rate
    std::vector<float> m_speech;  // the codec's rate, not yet coded
    uint64_t m_sourceSamples = 0; // at the codec's rate, all that came in
};
