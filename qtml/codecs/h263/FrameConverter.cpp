#include "qtml/codecs/h263/FrameConverter.h"

namespace {

// BT.601 limited range: 219 luminance and 224 chrominance levels over 0..255 RGB, in
// units of 1/65536.
constexpr int32_t kYr = 16829, kYg = 33039, kYb = 6416;
constexpr int32_t kCbR = -9714, kCbG = -19070, kCbB = 28784;
constexpr int32_t kCrR = 28784, kCrG = -24103, kCrB = -4681;

} // namespace

bool CFrameConverter::Open(int inputWidth, int inputHeight, int outputWidth, int outputHeight)
{
    if (inputWidth <= 0 || inputHeight <= 0 || outputWidth <= 0 || outputHeight <= 0)
        return false;
    if (outputWidth % 2 != 0 || outputHeight % 2 != 0)
        return false;
    m_scaling = inputWidth != outputWidth || inputHeight != outputHeight;
    return !m_scaling || m_scaler.Open(inputWidth, inputHeight, outputWidth, outputHeight);
}

void CFrameConverter::Convert(const uint8_t* bgra, ptrdiff_t stride, CPicture& picture)
{
    if (m_scaling) {
        const uint8_t* scaled = m_scaler.Scale(bgra, stride);
        ConvertBgra(scaled, m_scaler.OutputStride(), picture);
    } else {
        ConvertBgra(bgra, stride, picture);
    }
    picture.PadEdges();
}

void CFrameConverter::ConvertBgra(const uint8_t* bgra, ptrdiff_t stride, CPicture& picture)
{
    const int width = picture.Width();
    const int height = picture.Height();
    const int lumaStride = picture.PlaneWidth(kPlaneY);
    const int chromaStride = picture.PlaneWidth(kPlaneCb);
    // Simple loops over whole rows: the compiler vectorises them.
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = bgra + y * stride;
        uint8_t* luma = picture.Plane(kPlaneY) + static_cast<size_t>(y) * lumaStride;
        for (int x = 0; x < width; ++x) {
            int32_t sum = kYr * source[x * 4 + 2] + kYg * source[x * 4 + 1] + kYb * source[x * 4];
            luma[x] = static_cast<uint8_t>((sum + (16 << 16) + (1 << 15)) >> 16);
        }
    }
    for (int y = 0; y < height; y += 2) {
        const uint8_t* top = bgra + y * stride;
        const uint8_t* bottom = top + stride;
        uint8_t* cb = picture.Plane(kPlaneCb) + static_cast<size_t>(y / 2) * chromaStride;
        uint8_t* cr = picture.Plane(kPlaneCr) + static_cast<size_t>(y / 2) * chromaStride;
        for (int x = 0; x < width / 2; ++x) {
            const uint8_t* p0 = top + x * 8;
            const uint8_t* p1 = bottom + x * 8;
            int32_t b = p0[0] + p0[4] + p1[0] + p1[4];
            int32_t g = p0[1] + p0[5] + p1[1] + p1[5];
            int32_t r = p0[2] + p0[6] + p1[2] + p1[6];
            // Four samples summed: two more bits of scale.
            cb[x] = static_cast<uint8_t>((kCbR * r + kCbG * g + kCbB * b + (128 << 18) + (1 << 17)) >> 18);
            cr[x] = static_cast<uint8_t>((kCrR * r + kCrG * g + kCrB * b + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}
