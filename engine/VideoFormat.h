// An uncompressed video format as the pins read it from a media type: the picture's size
// and shape, the pixel format code, and where the picture lies in a sample's frame.
#pragma once

#include <cstdint>

struct VideoFormat {
    int16_t width = 0;  // of the picture
    int16_t height = 0;
    bool topDown = true;
    double frameRate = 0.0;
    double aspect = 0.0;
    int32_t pixelFormat = 0;
    // The frame in a sample, when the picture is only part of it: its width in pixels
    // (which sets the row pitch) and height, and where the picture's top left corner
    // lies, counted from the top row. 0 in a size: as the picture.
    int32_t bufferWidth = 0;
    int32_t bufferHeight = 0;
    int32_t left = 0;
    int32_t top = 0;
};
