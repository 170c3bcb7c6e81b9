// AAC-LC encoder: interleaved PCM in, raw access units (1024 samples each, no ADTS
// headers) out, for an MP4/3GP writer to put in 'mdat' with the AudioSpecificConfig in
// its 'esds'. Long windows only (sine), per-band mid/side for stereo, a bit reservoir for
// constant or variable rate, resampling to the output rate when it differs.
//
// Timing: the first access unit decodes to EncoderDelay() samples of priming before the
// input's first sample; SourceSamples() says how many output-rate samples after that carry
// input, so a writer's edit list starts at EncoderDelay() and lasts SourceSamples().
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "qtml/codecs/aac/ElementCoder.h"
#include "qtml/codecs/aac/Mdct.h"
#include "qtml/codecs/aac/RateControl.h"
#include "qtml/codecs/pcm/PcmConverter.h"
#include "qtml/codecs/pcm/Resampler.h"

struct AacSettings {
    uint32_t inputRate = 44100;
    uint32_t inputChannels = 2;   // 1 or 2
    uint32_t bitsPerSample = 16;  // 16 (signed, little-endian) or 8 (unsigned)
    uint32_t outputRate = 0;      // one of 8000..48000 with an AAC index; 0: nearest the input's
    uint32_t outputChannels = 0;  // 1 or 2; 0: as the input
    uint32_t bitRate = 0;         // bits per second; 0: 64000 for stereo, 32000 for mono
    bool variableRate = false;
};

class CAacEncoder {
public:
    static constexpr uint32_t kFrameSamples = 1024;

    CAacEncoder() = default;
    CAacEncoder(const CAacEncoder&) = delete;
    CAacEncoder& operator=(const CAacEncoder&) = delete;

    // False for settings it cannot encode; the encoder is then closed.
    bool Open(const AacSettings& settings);
    bool IsOpen() const { return m_open; }
    // frames: sample frames (one sample of every channel). False when closed, flushed or
    // given no data for a non-zero count.
    bool Encode(const void* pcm, size_t frames);
    // Ends the input: codes what is buffered, padded with silence. Encode then refuses.
    bool Flush();

    size_t PendingAccessUnits() const { return m_units.size(); }
    // Moves the oldest access unit into unit; false when there is none.
    bool PopAccessUnit(std::vector<uint8_t>& unit);

    // Object type 2 (AAC-LC), sampling frequency index, channel configuration.
    const std::vector<uint8_t>& AudioSpecificConfig() const { return m_config; }
    uint32_t EncoderDelay() const { return kFrameSamples; }
    uint64_t SourceSamples() const { return m_sourceSamples; }
    uint32_t SampleRate() const { return m_sampleRate; }
    uint32_t Channels() const { return m_channels; }
    uint32_t BitRate() const { return m_bitRate; }
    // The decoder buffer an 'esds' announces: 6144 bits a channel.
    uint32_t BufferSizeBytes() const { return CRateControl::kMaxBitsPerChannel / 8 * m_channels; }

private:
    void Resample(bool finishing);
    void EncodeReadyFrames();
    void EncodeFrame(const float* const* windows);
    // Finds the finest level whose bits fit the target, starting from a level that
    // needed bits; leaves the coder at that level and its bits in bits.
    double SearchLevel(int target, double start, int& bits);
    void BuildConfig();

    CPcmConverter m_converter;
    CResampler m_resamplers[2];
    CMdct m_mdct;
    CElementCoder m_coder;
    CRateControl m_rate;
    CBitWriter m_writer;
    std::vector<float> m_converted[2];  // input rate, not yet resampled
    std::vector<float> m_pending[2];    // output rate, from the current frame's first sample
    float m_spectrum[2][kFrameSamples] = {};
    std::deque<std::vector<uint8_t>> m_units;
    std::vector<uint8_t> m_config;
    uint64_t m_sourceSamples = 0;
    uint64_t m_framesCoded = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_channels = 0;
    uint32_t m_bitRate = 0;
    bool m_resampling = false;
    bool m_variable = false;
    bool m_open = false;
    bool m_flushed = false;
};
