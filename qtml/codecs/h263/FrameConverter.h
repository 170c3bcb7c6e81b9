// Turns the exporter's top-down frames into coded 4:2:0 pictures: scaled to the output
// size when it differs from the input size, edges repeated into the rest of the coded
// area. BGRA (and BGR, widened to it) is converted to BT.601 limited-range YCbCr after
// scaling, each chrominance sample centred on a 2x2 luminance area (the siting of
// H.263): the mean of each pair across, a cubic decimation down. YCbCr sources never
// pass through RGB: 4:2:0 planes are copied or scaled plane by plane, 4:2:2 has the two
// chrominance rows of each pair averaged first. Given the pixel aspect of the output,
// the frame keeps the shape of the source's square pixels: it fills the output's width
// or height, black bars the rest; a frame of the output's size is scaled so where the
// output's pixels are not square.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qtml/codecs/VideoFrame.h"
#include "qtml/codecs/h263/FrameScaler.h"
#include "qtml/codecs/h263/Picture.h"
#include "qtml/codecs/h263/PlaneScaler.h"

class CFrameConverter {
public:
    // Output sizes must be even. outputPixelAspect is width over height of an output
    // pixel; 0 stretches the frame to fill the output. False when a size is unusable or
    // memory is short.
    // Input sizes must suit the input format.
    bool Open(int inputWidth, int inputHeight, int outputWidth, int outputHeight, double outputPixelAspect = 0.0,
              VideoFrameFormat inputFormat = VideoFrameFormat::kBgra32);
    // picture must have been allocated at the output size. False for a frame of another
    // format or size than the converter was opened for.
    bool Convert(const CVideoFrame& frame, CPicture& picture);
    // A BGRA frame, stride bytes from one row to the next.
    void Convert(const uint8_t* bgra, ptrdiff_t stride, CPicture& picture);

private:
    void ConvertBgra(const uint8_t* bgra, ptrdiff_t stride, CPicture& picture);
    void ConvertFromBgra(const uint8_t* bgra, ptrdiff_t stride, CPicture& picture);
    // Planes of the input size into the picture: copied, or scaled into the picture's
    // area with black bars around it.
    void PlacePlanes(const uint8_t* const planes[3], const int32_t strides[3], CPicture& picture);

    VideoFrameFormat m_inputFormat = VideoFrameFormat::kBgra32;
    int m_inputWidth = 0;
    int m_inputHeight = 0;
    CFrameScaler m_scaler;
    CPlaneScaler m_lumaScaler;
    CPlaneScaler m_chromaScaler;
    bool m_scaling = false;
    bool m_bars = false;
    // A BGR frame widened to BGRA, or a 4:2:2 frame subsampled to 4:2:0, at the input size.
    std::unique_ptr<uint8_t[]> m_staged;
    // Of BGRA: eight rows of Cb, then eight of Cr, of each pair of pixels, before their
    // vertical decimation.
    std::unique_ptr<int32_t[]> m_chromaRows;
    // With bars: the output frame, black but for the scaled picture at the offset.
    std::unique_ptr<uint8_t[]> m_framed;
    int m_framedWidth = 0;
    int m_framedHeight = 0;
    int m_pictureX = 0;
    int m_pictureY = 0;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
};
