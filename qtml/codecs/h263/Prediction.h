// Motion-compensated prediction as H.263 defines it: bilinear interpolation at half
// sample positions with halves rounded up, and the chrominance vector derived from the
// luminance one.
#pragma once

#include <cstdint>

#include "qtml/codecs/h263/MotionEstimator.h"

// size x size samples (16 or 8) predicted from the plane at (x, y) moved by vector (half
// samples).
void PredictBlock(const uint8_t* plane, int stride, int x, int y, MotionVector vector, int size, uint8_t* out);
