// Uncompressed video, each frame stored with the pixels it came with. RGB sources as
// 'raw ': 32-bit frames at depth 32, A, R, G, B (each pixel's bytes reversed), whatever
// depth the settings name, since 24 bits would cost a conversion and drop nothing but
// the fourth byte; 24-bit frames at the settings' depth, R, G, B at 24, A, R, G, B with
// A 255 at 32. YCbCr sources as '2vuy', 4:2:2 Cb Y0 Cr Y1 at depth 24: 4:2:2 as it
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
