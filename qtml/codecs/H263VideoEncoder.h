// H.263 video, 's263': CH263Encoder behind the video encoder hook. A key frame is a sync
// sample; the sample entry carries 'd263' (vendor, decoder version, level, profile)
// with a 'bitr' box of the stream's average and busiest-second bit rates, known once
// the track is complete, and at the standard sizes, whose pixels are 12:11, a 'pasp' box
// that says so to readers of the file as the picture header says it to decoders.
#pragma once

#include <vector>

#include "qtml/codecs/CodedVideoEncoder.h"
#include "qtml/codecs/h263/H263Encoder.h"

class CH263VideoEncoder : public CCodedVideoEncoder {
public:
    explicit CH263VideoEncoder(const CVideoEncoderConfig& config) : CCodedVideoEncoder(config) {}

    // False for a frame size or rate the encoder cannot take, or when memory is short.
    bool Open();
    bool EncodeFrame(const CVideoFrame& frame, ISampleWriter& out) override;
    int PreparedFrames() const override { return CH263Encoder::kPreparedFrames; }
    bool PrepareFrame(const CVideoFrame& frame) override { return m_encoder.Prepare(frame); }
    bool EncodePrepared(ISampleWriter& out) override;
    void PixelAspect(uint32_t& horizontal, uint32_t& vertical) const override;
    bool WriteSampleEntry(CAtomWriter& atoms) const override;

private:
    CH263Encoder m_encoder;
    std::vector<uint8_t> m_picture;
};
