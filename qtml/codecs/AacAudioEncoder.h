// AAC-LC audio, 'mp4a': CAacEncoder behind the audio encoder hook, one raw access unit
// of 1024 samples per sample, every one a sync sample. The sample entry carries an
// 'esds' whose decoder configuration holds the AudioSpecificConfig and the stream's
// average and busiest-second bit rates, known once the track is complete. The media
// starts with the encoder's priming; PlayedMedia skips it. Sources of more than two
// channels are mixed down to stereo first (CChannelDownmix).
#pragma once

#include <vector>

#include "qtml/codecs/AudioEncoder.h"
#include "qtml/codecs/CodedPcm.h"
#include "qtml/file/GrowArray.h"
#include "qtml/codecs/aac/AacEncoder.h"

class CAacAudioEncoder : public IAudioEncoder {
public:
    explicit CAacAudioEncoder(const CAudioEncoderConfig& config) : m_config(config) {}

    // False for a shape the encoder cannot take (a channel count without a downmix, say).
    bool Open();
    bool Encode(const uint8_t* pcm, uint32_t frames, ISampleWriter& out) override;
    bool Flush(ISampleWriter& out) override;
    TimeScale MediaTimeScale() const override { return static_cast<TimeScale>(m_encoder.SampleRate()); }
    bool PlayedMedia(uint64_t& start, uint64_t& duration) const override;
    bool WriteSampleEntry(CAtomWriter& atoms) const override;
    int ThreeGppRelease() const override { return 4; }

private:
    // Commits every access unit the encoder has finished.
    bool CommitUnits(ISampleWriter& out);
    void Measure(uint32_t unitBytes);

    CAudioEncoderConfig m_config;
    CAacEncoder m_encoder;
    std::vector<uint8_t> m_unit;
    CCodedPcm m_input;

    // For the bit rates of the decoder configuration: all units, and the last second's.
    uint64_t m_units = 0;
    uint64_t m_bytes = 0;
    CGrowArray<uint32_t> m_window;  // sizes of the last second's units, a ring
    size_t m_windowNext = 0;
    uint64_t m_windowBytes = 0;
    uint64_t m_busiestBytes = 0;
};
