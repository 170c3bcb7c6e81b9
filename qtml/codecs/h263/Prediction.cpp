#include "qtml/codecs/h263/Prediction.h"

#include <cstddef>
#include <cstring>

void PredictBlock(const uint8_t* plane, int stride, int x, int y, MotionVector vector, int size, uint8_t* out)
{
    const uint8_t* source = plane + static_cast<ptrdiff_t>(y + (vector.y >> 1)) * stride + x + (vector.x >> 1);
    const int halfX = vector.x & 1;
    const int halfY = vector.y & 1;
    for (int row = 0; row < size; ++row, source += stride, out += size) {
        if (halfX == 0 && halfY == 0) {
            std::memcpy(out, source, size);
        } else if (halfY == 0) {
            for (int i = 0; i < size; ++i)
                out[i] = static_cast<uint8_t>((source[i] + source[i + 1] + 1) >> 1);
        } else if (halfX == 0) {
            for (int i = 0; i < size; ++i)
                out[i] = static_cast<uint8_t>((source[i] + source[i + stride] + 1) >> 1);
        } else {
            for (int i = 0; i < size; ++i) {
                int sum = source[i] + source[i + 1] + source[i + stride] + source[i + stride + 1];
                out[i] = static_cast<uint8_t>((sum + 2) >> 2);
            }
        }
    }
}
