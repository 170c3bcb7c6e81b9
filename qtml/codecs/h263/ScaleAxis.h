// The fixed-point weights along one axis of a resize, worked out once per size: area
// averaging where the axis shrinks, bilinear interpolation where it grows. The BGRA
// frame scaler and the plane scaler share them, so that a YCbCr source scales as its
// RGB form does.
#pragma once

#include <cstdint>
#include <memory>

struct ScaleAxis {
    // The input samples [first, first + count) weigh into one output sample.
    struct Taps {
        int first;
        int count;
    };
    // False when memory could not be had.
    bool Build(int input, int output);

    std::unique_ptr<Taps[]> taps;
    std::unique_ptr<int32_t[]> weights;  // maxTaps per output sample, summing to 1 << 14
    int maxTaps = 0;
};
