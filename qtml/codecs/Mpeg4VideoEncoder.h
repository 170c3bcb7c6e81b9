// MPEG-4 Visual simple profile, 'mp4v': CMpeg4Encoder behind the video encoder hook. An
// I-VOP is a sync sample; samples hold VOPs only, and the sample entry's 'esds' carries
// the stream headers as the decoder's specific info (object type 0x20, the level the
// coded stream needs) with the busiest-second and average bit rates, known once the
// track is complete.
#pragma once

#include <vector>

#include "qtml/codecs/VideoEncoder.h"
#include "qtml/codecs/mpeg4/Mpeg4Encoder.h"

class CMpeg4VideoEncoder : public IVideoEncoder {
public:
    explicit CMpeg4VideoEncoder(const CVideoEncoderConfig& config) : m_config(config) {}

    // False for a frame size or rate the encoder cannot take, or when memory is short.
    bool Open();
    bool EncodeFrame(const CVideoFrame& frame, ISampleWriter& out) override;
    bool WriteSampleEntry(CAtomWriter& atoms) const override;
    bool IsThreeGppCodec() const override { return true; }

private:
    CVideoEncoderConfig m_config;
    CMpeg4Encoder m_encoder;
    std::vector<uint8_t> m_vop;
};
