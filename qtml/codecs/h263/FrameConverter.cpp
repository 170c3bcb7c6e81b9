#include "qtml/codecs/h263/FrameConverter.h"

#include <cstring>
#include <new>

#include <emmintrin.h>

namespace {

// BT.601 limited range: 219 luminance and 224 chrominance levels over 0..255 RGB, in
// units of 1/65536.
constexpr int32_t kYr = 16829, kYg = 33039, kYb = 6416;
constexpr int32_t kCbR = -9714, kCbG = -19070, kCbB = 28784;
constexpr int32_t kCrR = 28784, kCrG = -24103, kCrB = -4681;

inline __m128i Load16(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Of each pair of 32-bit sums in a and b, their total: [a0+a1, a2+a3, b0+b1, b2+b3].
inline __m128i AddPairs(__m128i a, __m128i b)
{
    const __m128 fa = _mm_castsi128_ps(a);
    const __m128 fb = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(even, odd);
}

// Luminance of four pixels as 32-bit values. kYg does not fit a signed 16-bit factor, so
// green weighs by kYg - 65536 in the multiply and the 65536 G are added as G << 16.
inline __m128i LumaOf4(__m128i pixels)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i factors = _mm_setr_epi16(kYb, kYg - 65536, kYr, 0, kYb, kYg - 65536, kYr, 0);
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), factors);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), factors);
    const __m128i green = _mm_slli_epi32(_mm_and_si128(pixels, _mm_set1_epi32(0xFF00)), 8);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(AddPairs(low, high), green), _mm_set1_epi32((16 << 16) + (1 << 15)));
    return _mm_srai_epi32(sum, 16);
}

void LumaOf8(const uint8_t* bgra, uint8_t* luma)
{
    const __m128i words = _mm_packs_epi32(LumaOf4(Load16(bgra)), LumaOf4(Load16(bgra + 16)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(luma), _mm_packus_epi16(words, words));
}

// One chrominance component of four 2x2 areas, from the areas' sums of B, G, R (and A,
// weighed 0) as 16-bit lanes, two areas per register.
inline __m128i ChromaOf4(__m128i areas01, __m128i areas23, __m128i factors)
{
    const __m128i sum = AddPairs(_mm_madd_epi16(areas01, factors), _mm_madd_epi16(areas23, factors));
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32((128 << 18) + (1 << 17))), 18);
}

// Sums of the four pixels of two 2x2 areas: p0, p1 of the top row and of the bottom.
inline __m128i AreaSums(__m128i top, __m128i bottom)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    return _mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
}

// Four Cb and four Cr samples from eight pixels of two rows.
void ChromaOf8x2(const uint8_t* top, const uint8_t* bottom, uint8_t* cb, uint8_t* cr)
{
    const __m128i areas01 = AreaSums(Load16(top), Load16(bottom));
    const __m128i areas23 = AreaSums(Load16(top + 16), Load16(bottom + 16));
    const __m128i cbFactors = _mm_setr_epi16(kCbB, kCbG, kCbR, 0, kCbB, kCbG, kCbR, 0);
    const __m128i crFactors = _mm_setr_epi16(kCrB, kCrG, kCrR, 0, kCrB, kCrG, kCrR, 0);
    const __m128i words = _mm_packs_epi32(ChromaOf4(areas01, areas23, cbFactors), ChromaOf4(areas01, areas23, crFactors));
    const __m128i bytes = _mm_packus_epi16(words, words);
    const int32_t both[2] = {_mm_cvtsi128_si32(bytes), _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4))};
    std::memcpy(cb, &both[0], 4);
    std::memcpy(cr, &both[1], 4);
}

} // namespace

bool CFrameConverter::Open(int inputWidth, int inputHeight, int outputWidth, int outputHeight,
                           double outputPixelAspect)
{
    if (inputWidth <= 0 || inputHeight <= 0 || outputWidth <= 0 || outputHeight <= 0)
        return false;
    if (outputWidth % 2 != 0 || outputHeight % 2 != 0)
        return false;
    m_scaling = inputWidth != outputWidth || inputHeight != outputHeight;
    m_framed.reset();
    m_pictureWidth = outputWidth;
    m_pictureHeight = outputHeight;
    if (m_scaling && outputPixelAspect > 0.0) {
        // Bars narrower than this share of the side are not worth the picture they take.
        constexpr double kTolerance = 1.0 / 16;
        const double source = static_cast<double>(inputWidth) / inputHeight;
        const double output = outputWidth * outputPixelAspect / outputHeight;
        if (source > output * (1 + kTolerance))
            m_pictureHeight = static_cast<int>(outputWidth * outputPixelAspect / source / 2 + 0.5) * 2;
        else if (source * (1 + kTolerance) < output)
            m_pictureWidth = static_cast<int>(outputHeight * source / outputPixelAspect / 2 + 0.5) * 2;
    }
    if (m_pictureWidth < 2 || m_pictureHeight < 2)
        return false;
    if (m_pictureWidth != outputWidth || m_pictureHeight != outputHeight) {
        const size_t bytes = static_cast<size_t>(outputWidth) * outputHeight * 4;
        m_framed.reset(new (std::nothrow) uint8_t[bytes]);
        if (!m_framed)
            return false;
        std::memset(m_framed.get(), 0, bytes);
        m_framedWidth = outputWidth;
        m_framedHeight = outputHeight;
        m_pictureX = (outputWidth - m_pictureWidth) / 4 * 2;
        m_pictureY = (outputHeight - m_pictureHeight) / 4 * 2;
    }
    return !m_scaling || m_scaler.Open(inputWidth, inputHeight, m_pictureWidth, m_pictureHeight);
}

void CFrameConverter::Convert(const uint8_t* bgra, ptrdiff_t stride, CPicture& picture)
{
    if (m_framed) {
        const uint8_t* scaled = m_scaler.Scale(bgra, stride);
        const size_t rowBytes = static_cast<size_t>(m_pictureWidth) * 4;
        const ptrdiff_t framedStride = static_cast<ptrdiff_t>(m_framedWidth) * 4;
        for (int y = 0; y < m_pictureHeight; ++y)
            std::memcpy(m_framed.get() + (m_pictureY + y) * framedStride + m_pictureX * 4,
                        scaled + y * m_scaler.OutputStride(), rowBytes);
        ConvertBgra(m_framed.get(), framedStride, picture);
    } else if (m_scaling) {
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
    // Eight pixels at a time in SSE2, the rest of a row one by one; both give the same values.
    const int vectorWidth = width / 8 * 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = bgra + y * stride;
        uint8_t* luma = picture.Plane(kPlaneY) + static_cast<size_t>(y) * lumaStride;
        for (int x = 0; x < vectorWidth; x += 8)
            LumaOf8(source + x * 4, luma + x);
        for (int x = vectorWidth; x < width; ++x) {
            int32_t sum = kYr * source[x * 4 + 2] + kYg * source[x * 4 + 1] + kYb * source[x * 4];
            luma[x] = static_cast<uint8_t>((sum + (16 << 16) + (1 << 15)) >> 16);
        }
    }
    for (int y = 0; y < height; y += 2) {
        const uint8_t* top = bgra + y * stride;
        const uint8_t* bottom = top + stride;
        uint8_t* cb = picture.Plane(kPlaneCb) + static_cast<size_t>(y / 2) * chromaStride;
        uint8_t* cr = picture.Plane(kPlaneCr) + static_cast<size_t>(y / 2) * chromaStride;
        for (int x = 0; x < vectorWidth / 2; x += 4)
            ChromaOf8x2(top + x * 8, bottom + x * 8, cb + x, cr + x);
        for (int x = vectorWidth / 2; x < width / 2; ++x) {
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
