// Turns the exporter's top-down BGRA frames into coded 4:2:0 pictures: scaled to the
// output size when it differs from the input size, then converted to BT.601
// limited-range YCbCr, each chrominance sample the mean of a 2x2 luminance area (the
// siting of H.263), edges repeated into the rest of the coded area. Given the pixel
// aspect of the output, a scaled frame keeps the shape of the source's square pixels:
// it fills the output's width or height, black bars the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qtml/codecs/h263/FrameScaler.h"
#include "qtml/codecs/h263/Picture.h"

class CFrameConverter {
public:
    // Output sizes must be even. outputPixelAspect is width over height of an output
    // pixel; 0 stretches the frame to fill the output. False when a size is unusable or
    // memory is short.
    bool Open(int inputWidth, int inputHeight, int outputWidth, int outputHeight, double outputPixelAspect = 0.0);
    // picture must have been allocated at the output size.
    void Convert(const uint8_t* bgra, ptrdiff_t stride, CPicture& picture);

private:
    static void ConvertBgra(const uint8_t* bgra, ptrdiff_t stride, CPicture& picture);

    CFrameScaler m_scaler;
    bool m_scaling = false;
    // With bars: the output frame, black but for the scaled picture at the offset.
    std::unique_ptr<uint8_t[]> m_framed;
    int m_framedWidth = 0;
    int m_framedHeight = 0;
    int m_pictureX = 0;
    int m_pictureY = 0;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
};
