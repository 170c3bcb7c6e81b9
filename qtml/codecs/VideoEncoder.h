// The video encoder hook: one class per codec ('raw ', 'h263', 'mp4v'; others plug in through
// CEncoders). The exporter hands it frames in presentation order and writes the
// sample entry it describes once the track is complete.
#pragma once

#include <cstdint>

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/codecs/VideoFrame.h"
#include "qtml/file/SampleEntry.h"
#include "qtml/file/SampleWriter.h"

struct CVideoEncoderConfig {
    int16_t width;  // of the source's frames
    int16_t height;
    int16_t outputWidth;  // of the frames written; CEncoders::OutputFrameSize settles it
    int16_t outputHeight;
    CodecType codecType;
    int16_t depth;  // 24 or 32 for 'raw '
    CodecQ spatialQuality;
    CodecQ temporalQuality;
    Fixed frameRate;       // 16.16 frames per second; 0 when neither the source nor its frames say
    int32_t keyFrameRate;  // frames between key frames; 0 leaves it to the codec
    int32_t dataRate;      // bytes per second; 0 leaves it to the codec
    TimeScale timeScale;   // of the track's media
    VideoFrameFormat frameFormat = VideoFrameFormat::kBgra32;  // of the frames EncodeFrame takes
};

class IVideoEncoder : public ISampleEntry {
public:
    // One frame of width x height in the config's frame format. Commits at most one
    // sample; a frame that commits none is dropped, and the sample before it lasts until
    // the next one. False for a frame of another format or size, or when memory is short.
    virtual bool EncodeFrame(const CVideoFrame& frame, ISampleWriter& out) = 0;

    // The shape of a coded pixel, width to height, in lowest terms; a picture shown at
    // its output size times that keeps the source's shape.
    virtual void PixelAspect(uint32_t& horizontal, uint32_t& vertical) const
    {
        horizontal = 1;
        vertical = 1;
    }

    // Encoders that take a frame in ahead of coding it: PrepareFrame reads the frame
    // (which need not outlive the call) into the next of PreparedFrames() pictures of
    // their own, EncodePrepared codes the oldest of them as EncodeFrame would have. Two
    // threads may do the two while no more than PreparedFrames() wait. 0: EncodeFrame
    // only.
    virtual int PreparedFrames() const { return 0; }
    virtual bool PrepareFrame(const CVideoFrame&) { return false; }
    virtual bool EncodePrepared(ISampleWriter&) { return false; }
};
