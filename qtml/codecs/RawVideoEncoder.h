// Uncompressed video. RGB sources as 'raw ': depth 24 stores R, G, B bytes per pixel,
// depth 32 stores A, R, G, B (A 255 from a source without alpha). YCbCr sources as
// '2vuy', 4:2:2 Cb Y0 Cr Y1 at depth 24, whatever depth the settings name: 4:2:2 as it
// came, 4:2:0 with each chrominance row serving both rows it was taken from. Rows top
// first, no padding. The exact samples of the source, reordered.
#pragma once

#include "qtml/codecs/VideoEncoder.h"

class CRawVideoEncoder : public IVideoEncoder {
public:
    explicit CRawVideoEncoder(const CVideoEncoderConfig& config) : m_config(config) {}

    bool EncodeFrame(const CVideoFrame& frame, ISampleWriter& out) override;
    bool WriteSampleEntry(CAtomWriter& atoms) const override;
    int ThreeGppRelease() const override { return 0; }

    // The sample entry type frames of this format are stored as.
    static CodecType StoredType(VideoFrameFormat format);

private:
    int16_t StoredDepth() const;

    CVideoEncoderConfig m_config;
};
