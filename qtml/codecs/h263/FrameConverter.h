// Turns the exporter's top-down BGRA frames into coded 4:2:0 pictures: scaled to the
// output size when it differs from the input size, then converted to BT.601
// limited-range YCbCr, each chrominance sample the mean of a 2x2 luminance area (the
// siting of H.263), edges repeated into the rest of the coded area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qtml/codecs/h263/FrameScaler.h"
#include "qtml/codecs/h263/Picture.h"

class CFrameConverter {
public:
    // Output sizes must be even. False when a size is unusable or memory is short.
    bool Open(int inputWidth, int inputHeight, int outputWidth, int outputHeight);
    // picture must have been allocated at the output size.
    void Convert(const uint8_t* bgra, ptrdiff_t stride, CPicture& picture);

private:
    static void ConvertBgra(const uint8_t* bgra, ptrdiff_t stride, CPicture& picture);

    CFrameScaler m_scaler;
    bool m_scaling = false;
};
