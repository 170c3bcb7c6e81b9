// An H.263 baseline (profile 0) video encoder for the 3GPP exporter: top-down frames
// (BGRA, BGR, 4:2:2 or 4:2:0) in, one coded picture per frame out, INTRA at every key frame and P pictures
// between. The five standard sizes use the plain picture header; other sizes (multiples
// of 4, up to 2048x1152) the extended one with a custom picture format. With a data
// rate the quantiser follows the rate (and a P picture repeats the last one when even
// the coarsest quantiser would run over), and no second of pictures carries more than
// the level of that rate allows; without one it is fixed by the spatial quality.
//
// Besides the pictures it answers what the file needs: the values of the 'd263' box
// and the average and maximum bit rates of a 'bitr' box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qtml/codecs/h263/FrameConverter.h"
#include "qtml/codecs/h263/Picture.h"
#include "qtml/codecs/h263/PictureCoder.h"
#include "qtml/codecs/h263/PictureFormat.h"
#include "qtml/codecs/h263/PictureSequence.h"
#include "qtml/codecs/h263/PreparedPictures.h"

struct H263Settings {
    int inputWidth = 0;
    int inputHeight = 0;
    VideoFrameFormat inputFormat = VideoFrameFormat::kBgra32;
    int outputWidth = 0;       // 0: as the input
    int outputHeight = 0;      // 0: as the input
    double frameRate = 0.0;    // pictures per second
    int keyFrameInterval = 0;  // a key frame every that many frames; 0: the first only
    uint32_t dataRate = 0;     // bits per second; 0: fixed quantiser from quality
    int quality = 512;         // spatial quality, 0 (lowest) to 1023 (highest)
    // With a data rate: the quality's quantiser is the finest a picture takes, so that
    // the rate is the most a stream spends rather than what it must.
    bool qualityBoundsRate = false;
    // A scaled source keeps its shape (square pixels), with black bars where it does not
    // fill the picture.
    bool keepAspect = false;
};

// The fields of the 'd263' box.
struct H263DecoderConfig {
    uint32_t vendor;           // four-character code, first character in the high byte
    uint8_t decoderVersion;
    uint8_t level;
    uint8_t profile;
};

struct H263BitRates {
    uint32_t average;          // bits per second over the whole stream
    uint32_t maximum;          // bits per second over the busiest second
};

class CH263Encoder {
public:
    static constexpr uint32_t kVendor = 0x564C4D52; // 'VLMR'
    static constexpr uint8_t kDecoderVersion = 1;
    static constexpr uint8_t kProfile = 0;

    CH263Encoder() = default;
    CH263Encoder(const CH263Encoder&) = delete;
    CH263Encoder& operator=(const CH263Encoder&) = delete;

    // Whether frames of this output size can be coded.
    static bool IsSizeSupported(int width, int height);
    // The quantiser a spatial quality stands for: 2 at 1023, 31 at 0.
    static int QuantiserForQuality(int quality);

    // False, leaving the encoder closed, for unusable settings or when memory is short.
    bool Open(const H263Settings& settings);
    void Close();
    bool IsOpen() const { return m_open; }
    int OutputWidth() const { return m_current.Width(); }
    int OutputHeight() const { return m_current.Height(); }

    // Codes the next frame, inputWidth x inputHeight in the input format. out is
    // replaced by the coded picture; keyFrame tells whether it is INTRA (a sync sample).
    // False when the encoder is not open or the frame is not of the settings' format
    // and size.
    bool Encode(const CVideoFrame& frame, std::vector<uint8_t>& out, bool& keyFrame);

    // A frame converted ahead of its coding, into the next of kPreparedFrames pictures
    // of the encoder's own, so that the frame need not outlive the call. One thread may
    // prepare while another codes, as long as no more than kPreparedFrames wait.
    static constexpr int kPreparedFrames = CPreparedPictures::kCount;
    bool Prepare(const CVideoFrame& frame);
    // Codes the oldest prepared frame, as Encode codes a frame.
    bool EncodePrepared(std::vector<uint8_t>& out, bool& keyFrame);

    // Valid once open; the level is the lowest that holds the busiest second coded so
    // far, so ask after the last frame.
    H263DecoderConfig DecoderConfig() const;
    // The five standard formats have pixels of 12:11, the custom format square ones.
    bool HasSquarePixels() const { return !m_format.IsStandard(); }
    H263BitRates BitRates() const;
    // The last coded picture as a decoder reconstructs it, at the coded size.
    const CPicture& Reconstruction() const { return m_reference; }

private:
    // Whether the frame is of the settings' format and size.
    bool Takes(const CVideoFrame& frame) const;
    // Codes m_current, the next frame converted, or repeats the last picture when the
    // rate calls for it.
    void EncodeCurrent(std::vector<uint8_t>& out, bool& keyFrame);
    // The last picture shown again: every macroblock skipped, the reference unchanged.
    void RepeatPicture(std::vector<uint8_t>& out, bool& keyFrame);

    H263Settings m_settings;
    CFrameConverter m_converter;
    CPictureFormat m_format;
    CPicture m_current;
    CPreparedPictures m_prepared;
    CPicture m_reference;
    CPicture m_reconstruction;
    CPictureSequence m_sequence;  // its peak that of the level of the data rate
    CPictureCoder m_coder;
    bool m_open = false;
};
