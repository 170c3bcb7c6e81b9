// Uncompressed video, 'raw ': depth 24 stores R, G, B bytes per pixel, depth 32 stores
// A, R, G, B; rows top first, no padding. The exact pixels of the source, reordered.
#pragma once

#include "qtml/codecs/VideoEncoder.h"

class CRawVideoEncoder : public IVideoEncoder {
public:
    explicit CRawVideoEncoder(const CVideoEncoderConfig& config) : m_config(config) {}

    bool EncodeFrame(const uint8_t* bgra, int32_t rowBytes, ISampleWriter& out) override;
    bool WriteSampleEntry(CAtomWriter& atoms) const override;
    bool IsThreeGppCodec() const override { return false; }

private:
    CVideoEncoderConfig m_config;
};
