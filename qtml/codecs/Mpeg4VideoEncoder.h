// MPEG-4 Visual simple profile, 'mp4v': CMpeg4Encoder behind the video encoder hook. An
// I-VOP is a sync sample; samples hold VOPs only, and the sample entry's 'esds' carries
// the stream headers as the decoder's specific info (object type 0x20, the level the
// coded stream needs) with the busiest-second and average bit rates, known once the
// track is complete.
#pragma once

#include <vector>

#include "qtml/codecs/CodedVideoEncoder.h"
#include "qtml/codecs/mpeg4/Mpeg4Encoder.h"

class CMpeg4VideoEncoder : public CCodedVideoEncoder {
public:
    explicit CMpeg4VideoEncoder(const CVideoEncoderConfig& config) : CCodedVideoEncoder(config) {}

    // False for a frame size or rate the encoder cannot take, or when memory is short.
    bool Open();
    bool EncodeFrame(const CVideoFrame& frame, ISampleWriter& out) override;
    int PreparedFrames() const override { return CMpeg4Encoder::kPreparedFrames; }
    bool PrepareFrame(const CVideoFrame& frame) override { return m_encoder.Prepare(frame); }
    bool EncodePrepared(ISampleWriter& out) override;
    bool WriteSampleEntry(CAtomWriter& atoms) const override;

private:
    CMpeg4Encoder m_encoder;
    std::vector<uint8_t> m_vop;
};
