// H.263 video, 's263': CH263Encoder behind the video encoder hook. A key frame is a sync
// sample; the sample entry carries 'd263' (vendor, decoder version, level, profile)
// with a 'bitr' box of the stream's average and busiest-second bit rates, known once
// the track is complete.
#pragma once

#include <vector>

#include "qtml/codecs/VideoEncoder.h"
#include "qtml/codecs/h263/H263Encoder.h"

class CH263VideoEncoder : public IVideoEncoder {
public:
    explicit CH263VideoEncoder(const CVideoEncoderConfig& config) : m_config(config) {}

    // False for a frame size or rate the encoder cannot take, or when memory is short.
    bool Open();
    bool EncodeFrame(const CVideoFrame& frame, ISampleWriter& out) override;
    int PreparedFrames() const override { return CH263Encoder::kPreparedFrames; }
    bool PrepareFrame(const CVideoFrame& frame) override { return m_encoder.Prepare(frame); }
    bool EncodePrepared(ISampleWriter& out) override;
    bool WriteSampleEntry(CAtomWriter& atoms) const override;
    bool IsThreeGppCodec() const override { return true; }

private:
    // The coded picture in m_picture, as one sample.
    bool CommitPicture(bool keyFrame, ISampleWriter& out);

    CVideoEncoderConfig m_config;
    CH263Encoder m_encoder;
    std::vector<uint8_t> m_picture;
};
