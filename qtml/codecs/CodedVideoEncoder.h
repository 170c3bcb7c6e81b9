// What the coded video encoders ('s263', 'avc1', 'mp4v') share: the config they were made
// with, the frame rate and quality they code at, and the sample entry's visual fields
// before each codec's own boxes. Each commits a coded picture as one sample, a sync
// sample when it is a key frame, handing over the buffer it was coded in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qtml/codecs/CodecTypes.h"
#include "qtml/codecs/VideoEncoder.h"

class CCodedVideoEncoder : public IVideoEncoder {
public:
    // H.263, MPEG-4 Visual: the first 3GP files; H.264: Release 6.
    int ThreeGppRelease() const override { return m_config.codecType == kH264CodecType ? 6 : 4; }

protected:
    explicit CCodedVideoEncoder(const CVideoEncoderConfig& config) : m_config(config) {}

    // The config's frames per second, or H.263's own clock rate when it names none.
    double FrameRate() const;
    // Frames between key frames; 0 leaves it to the encoder.
    int32_t KeyFrameInterval() const { return m_config.keyFrameRate > 0 ? m_config.keyFrameRate : 0; }
    // The config's spatial quality, at most the highest.
    int Quality() const;
    // The config's data rate in bits per second; 0 when it sets none.
    uint32_t DataRateBits() const;
    // The fields the settings of the encoders on H.263's machinery share; dataRate is 0
    // when the config sets none.
    template <class TSettings>
    void FillPictureSettings(TSettings& settings) const
    {
        settings.inputWidth = m_config.width;
        settings.inputHeight = m_config.height;
        settings.inputFormat = m_config.frameFormat;
        settings.outputWidth = m_config.outputWidth;
        settings.outputHeight = m_config.outputHeight;
        settings.frameRate = FrameRate();
        settings.keyFrameInterval = KeyFrameInterval();
        settings.keepAspect = true;
        settings.quality = Quality();
        settings.dataRate = DataRateBits();
    }
    // Begins the sample entry of type at the output size, with the fields every visual
    // entry has up to its colour table, and answers what CAtomWriter::Begin answers.
    size_t BeginSampleEntry(CAtomWriter& atoms, OSType type, const char* compressorName) const;

    const CVideoEncoderConfig m_config;
};
