// An MPEG-4 Visual simple-profile encoder for the 3GPP exporter, on the H.263
// encoder's machinery: the same frame conversion, motion search, rate control, intra
// refresh and transforms, with MPEG-4's own headers and INTRA coding (CVopCoder). One
// VOP per frame, in video packets, an I-VOP at every key frame and P-VOPs between; any
// size in multiples of 4 up to the largest level's macroblocks, square pixels. With a
// data rate the quantiser follows the rate (a P-VOP repeats the last one when even the
// coarsest quantiser would run over) and no second passes the peak of the level of that
// rate; without one the spatial quality fixes the quantiser.
//
// Besides the VOPs it answers what the file needs: the decoder configuration (the
// stream headers, carrying the level the coded stream needs) and its bit rates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qtml/codecs/h263/FrameConverter.h"
#include "qtml/codecs/h263/H263Encoder.h"
#include "qtml/codecs/h263/Picture.h"
#include "qtml/codecs/h263/PictureSequence.h"
#include "qtml/codecs/h263/PreparedPictures.h"
#include "qtml/codecs/mpeg4/VideoObjectLayer.h"
#include "qtml/codecs/mpeg4/VopCoder.h"

// The settings are H.263's: size, rate, key frames, data rate, quality, aspect.
using Mpeg4Settings = H263Settings;

struct Mpeg4BitRates {
    uint32_t average;  // bits per second over the whole stream
    uint32_t maximum;  // bits per second over the busiest second
    uint32_t largestVopBytes;
};

class CMpeg4Encoder {
public:
    CMpeg4Encoder() = default;
    CMpeg4Encoder(const CMpeg4Encoder&) = delete;
    CMpeg4Encoder& operator=(const CMpeg4Encoder&) = delete;

    static bool IsSizeSupported(int width, int height);

    // False, leaving the encoder closed, for unusable settings or when memory is short.
    bool Open(const Mpeg4Settings& settings);
    void Close();
    bool IsOpen() const { return m_open; }
    int OutputWidth() const { return m_current.Width(); }
    int OutputHeight() const { return m_current.Height(); }

    // Codes the next frame, of the input size and format. out is replaced by the VOP;
    // keyFrame tells whether it is an I-VOP. False when the encoder is not open or the
    // frame is not of the input's shape.
    bool Encode(const CVideoFrame& frame, std::vector<uint8_t>& out, bool& keyFrame);

    // A frame converted ahead of its coding, as CH263Encoder::Prepare does: one thread
    // may prepare while another codes, as long as no more than kPreparedFrames wait.
    static constexpr int kPreparedFrames = CPreparedPictures::kCount;
    bool Prepare(const CVideoFrame& frame);
    // Codes the oldest prepared frame, as Encode codes a frame.
    bool EncodePrepared(std::vector<uint8_t>& out, bool& keyFrame);

    // The profile_and_level_indication the stream so far needs; ask after the last frame.
    uint8_t ProfileAndLevel() const;
    // The stream headers with that indication, appended to out.
    void DecoderSpecificInfo(std::vector<uint8_t>& out) const;
    Mpeg4BitRates BitRates() const;
    const CPicture& Reconstruction() const { return m_reference; }

private:
    // Whether the frame is of the settings' format and size.
    bool Takes(const CVideoFrame& frame) const;
    // Codes m_current, the next frame converted, or repeats the last picture when the
    // rate calls for it.
    void EncodeCurrent(std::vector<uint8_t>& out, bool& keyFrame);
    void RepeatPicture(std::vector<uint8_t>& out, bool& keyFrame);

    Mpeg4Settings m_settings;
    CFrameConverter m_converter;
    CVideoObjectLayer m_layer;
    CPicture m_current;
    CPreparedPictures m_prepared;
    CPicture m_reference;
    CPicture m_reconstruction;
    CPictureSequence m_sequence;  // its peak that of the level of the data rate
    CVopCoder m_coder;
    uint64_t m_largestVopBits = 0;
    uint64_t m_largestPacketBits = 0;
    bool m_open = false;
};
