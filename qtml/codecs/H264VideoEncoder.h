// H.264 constrained baseline video, 'avc1': CH264Encoder behind the video encoder hook.
// Frames are scaled to the output size with their shape kept (black bars where they do
// not fill it) and converted to 4:2:0; 4:2:0 frames of the output size go to the
// library as they are. An IDR picture is a sync sample; the sample entry
// carries 'avcC' with the encoder's parameter sets, the level in them the lowest that
// holds the picture size, macroblock rate and busiest second coded, and 'btrt' with the
// largest sample and the stream's busiest-second and average bit rates, known once the
// track is complete.
#pragma once

#include <vector>

#include "qtml/codecs/CodedVideoEncoder.h"
#include "qtml/codecs/h263/BitRateMeter.h"
#include "qtml/codecs/h263/FrameConverter.h"
#include "qtml/codecs/h263/Picture.h"
#include "qtml/codecs/h264/H264Encoder.h"

class CH264VideoEncoder : public CCodedVideoEncoder {
public:
    explicit CH264VideoEncoder(const CVideoEncoderConfig& config) : CCodedVideoEncoder(config) {}

    // The quantiser a spatial quality stands for: 12 at the highest, 45 at the lowest.
    static int QuantiserForQuality(CodecQ quality);
    // The rate an export takes when none is set: 128 kbit/s for QCIF at 15 Hz, in
    // proportion to the macroblocks and the picture rate.
    static uint32_t DefaultBitRate(int width, int height, double frameRate);

    // False for a frame size or rate the encoder cannot take, or when memory is short.
    bool Open();
    bool EncodeFrame(const CVideoFrame& frame, ISampleWriter& out) override;
    bool WriteSampleEntry(CAtomWriter& atoms) const override;

private:
    CFrameConverter m_converter;
    CPicture m_picture;
    CH264Encoder m_encoder;
    CBitRateMeter m_meter;
    uint32_t m_largestSample = 0;
    std::vector<uint8_t> m_sample;
};
