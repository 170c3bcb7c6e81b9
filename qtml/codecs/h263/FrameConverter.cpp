/*
 * Open settles the geometry, buffers and scalers for one input format and size; Convert then picks
 * a route by format. Packed RGB goes through ConvertFromBgra, which scales and frames in BGRA
 * before ConvertBgra computes Y, Cb and Cr. Subsampled YCbCr goes through Subsample422,
 * PlacePlanes or both, and is scaled plane by plane. Both routes write into the caller's CPicture
 * and end with PadEdges. The placement and the buffers are members that Open sets and Convert
 * relies on, so Open must have succeeded first.
 */
#include "qtml/codecs/h263/FrameConverter.h"

#include <cstring>
#include <new>

#include <emmintrin.h>

namespace {

// BT.601 limited range: 219 luminance and 224 chrominance levels over 0..255 RGB, in
// units of 1/65536.
constexpr int32_t kYr = 16829, kYg = 33039, kYb = 6416;
// The three Cb factors add up to 0, as do the three Cr factors, so a grey pixel gets exactly 128
// whatever its brightness. A change to one factor needs a matching change to another.
constexpr int32_t kCbR = -9714, kCbG = -19070, kCbB = 28784;
constexpr int32_t kCrR = 28784, kCrG = -24103, kCrB = -4681;

inline __m128i Load16(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Of each pair of 32-bit sums in a and b, their total: [a0+a1, a2+a3, b0+b1, b2+b3].
inline __m128i AddPairs(__m128i a, __m128i b)
{
    // The casts only relabel the bits: SSE2 offers this two-register shuffle of 32-bit lanes for
    // floats alone, and no value is converted.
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
    // The factors follow the byte order B, G, R, A, with alpha weighed 0. kYg - 65536 is -32497,
    // which a signed 16-bit lane can hold.
    const __m128i factors = _mm_setr_epi16(kYb, kYg - 65536, kYr, 0, kYb, kYg - 65536, kYr, 0);
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), factors);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), factors);
    // The mask leaves green in bits 8 to 15, so eight more bits of shift make it G << 16.
    const __m128i green = _mm_slli_epi32(_mm_and_si128(pixels, _mm_set1_epi32(0xFF00)), 8);
    // 16 << 16 lifts black to level 16 and 1 << 15 rounds to nearest. White gives 56284 * 255 +
    // 1048576 + 32768 = 15433764, which shifted by 16 is 235.
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(AddPairs(low, high), green), _mm_set1_epi32((16 << 16) + (1 << 15)));
    return _mm_srai_epi32(sum, 16);
}

void LumaOf8(const uint8_t* bgra, uint8_t* luma)
{
    // The values lie in 16..235, so neither saturating pack changes one.
    const __m128i words = _mm_packs_epi32(LumaOf4(Load16(bgra)), LumaOf4(Load16(bgra + 16)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(luma), _mm_packus_epi16(words, words));
}

// One chrominance component of four 2x2 areas, from the areas' sums of B, G, R (and A,
// weighed 0) as 16-bit lanes, two areas per register.
inline __m128i ChromaOf4(__m128i areas01, __m128i areas23, __m128i factors)
{
    // An area sum reaches at most 4 * 255 = 1020, so it fits the signed 16-bit lanes the multiply
    // takes.
    const __m128i sum = AddPairs(_mm_madd_epi16(areas01, factors), _mm_madd_epi16(areas23, factors));
    // The shift is 18, not 16, because it also divides the four-pixel sum by 4. Pure blue gives
    // 28784 * 1020 + (128 << 18) + (1 << 17) = 63045184, which comes to 240; the offset keeps even
    // the lowest sum, for pure yellow, positive at level 16.
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32((128 << 18) + (1 << 17))), 18);
}

// Sums of the four pixels of two 2x2 areas: p0, p1 of the top row and of the bottom.
inline __m128i AreaSums(__m128i top, __m128i bottom)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    // low holds the two column sums of the first area and high those of the second. Regrouping the
    // 64-bit halves lines up the left columns against the right ones, so one addition finishes
    // both areas.
    return _mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
}

// Four Cb and four Cr samples from eight pixels of two rows.
void ChromaOf8x2(const uint8_t* top, const uint8_t* bottom, uint8_t* cb, uint8_t* cr)
{
    // Reads 32 bytes of each row, so the caller must have eight whole pixels left there.
    const __m128i areas01 = AreaSums(Load16(top), Load16(bottom));
    const __m128i areas23 = AreaSums(Load16(top + 16), Load16(bottom + 16));
    const __m128i cbFactors = _mm_setr_epi16(kCbB, kCbG, kCbR, 0, kCbB, kCbG, kCbR, 0);
    const __m128i crFactors = _mm_setr_epi16(kCrB, kCrG, kCrR, 0, kCrB, kCrG, kCrR, 0);
    const __m128i words = _mm_packs_epi32(ChromaOf4(areas01, areas23, cbFactors), ChromaOf4(areas01, areas23, crFactors));
    const __m128i bytes = _mm_packus_epi16(words, words);
    // After packing, bytes 0 to 3 are Cb and 4 to 7 are Cr. They are stored four at a time because
    // a wider store would run past the four samples this call owns.
    const int32_t both[2] = {_mm_cvtsi128_si32(bytes), _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4))};
    std::memcpy(cb, &both[0], 4);
    std::memcpy(cr, &both[1], 4);
}

void WidenBgr(const CVideoFrame& frame, uint8_t* bgra)
{
    for (int32_t y = 0; y < frame.height; ++y) {
        const uint8_t* source = frame.planes[0] + static_cast<ptrdiff_t>(y) * frame.strides[0];
        // Target rows follow one another without gaps, which is the stride of m_inputWidth * 4
        // that Convert passes on.
        uint8_t* target = bgra + static_cast<size_t>(y) * frame.width * 4;
        for (int32_t x = 0; x < frame.width; ++x) {
            target[4 * x] = source[3 * x];
            target[4 * x + 1] = source[3 * x + 1];
            target[4 * x + 2] = source[3 * x + 2];
            target[4 * x + 3] = 0xFF;
        }
    }
}

// 4:2:2 to 4:2:0: luminance taken as it is, each chrominance sample the mean of the two
// rows of a pair (the last row of an odd height alone).
void Subsample422(const CVideoFrame& frame, uint8_t* luma, ptrdiff_t lumaStride, uint8_t* cb, uint8_t* cr,
                  ptrdiff_t chromaStride)
{
    // Two pixels share four bytes: Y Cb Y Cr in YUY2, Cb Y Cr Y in UYVY. The offsets pick the
    // first luminance byte and the two chrominance bytes of such a group.
    const bool yuy2 = frame.format == VideoFrameFormat::kYuy2;
    const int lumaAt = yuy2 ? 0 : 1;
    const int cbAt = yuy2 ? 1 : 0;
    const int crAt = yuy2 ? 3 : 2;
    for (int32_t y = 0; y < frame.height; ++y) {
        const uint8_t* source = frame.planes[0] + static_cast<ptrdiff_t>(y) * frame.strides[0];
        uint8_t* target = luma + y * lumaStride;
        for (int32_t x = 0; x < frame.width; ++x)
            target[x] = source[2 * x + lumaAt];
    }
    for (int32_t y = 0; y < frame.height; y += 2) {
        const uint8_t* top = frame.planes[0] + static_cast<ptrdiff_t>(y) * frame.strides[0];
        // A last row without a partner is paired with itself, and (a + a + 1) >> 1 gives a back
        // unchanged.
        const uint8_t* bottom = y + 1 < frame.height ? top + frame.strides[0] : top;
        uint8_t* cbRow = cb + (y / 2) * chromaStride;
        uint8_t* crRow = cr + (y / 2) * chromaStride;
        for (int32_t x = 0; x < frame.width / 2; ++x) {
            cbRow[x] = static_cast<uint8_t>((top[4 * x + cbAt] + bottom[4 * x + cbAt] + 1) >> 1);
            crRow[x] = static_cast<uint8_t>((top[4 * x + crAt] + bottom[4 * x + crAt] + 1) >> 1);
        }
    }
}

} // namespace

// Checks the sizes, places the picture inside the output, then allocates and opens only what the
// chosen route will use. After a false return the members may be partly set, so the converter must
// be opened again before use.
bool CFrameConverter::Open(int inputWidth, int inputHeight, int outputWidth, int outputHeight,
                           double outputPixelAspect, VideoFrameFormat inputFormat)
{
    if (inputWidth <= 0 || inputHeight <= 0 || outputWidth <= 0 || outputHeight <= 0)
        return false;
    // One chrominance sample covers a 2x2 area, so ConvertBgra reads rows in pairs and would leave
    // an odd last row or column without chrominance.
    if (outputWidth % 2 != 0 || outputHeight % 2 != 0)
        return false;
    const bool subsampled = inputFormat == VideoFrameFormat::kUyvy || inputFormat == VideoFrameFormat::kYuy2 ||
                            inputFormat == VideoFrameFormat::kI420;
    // A 4:2:2 row holds whole pairs of pixels, but its height may be odd, since Subsample422
    // handles a lone last row. Planar 4:2:0 needs both sizes even.
    if (subsampled && (inputWidth % 2 != 0 || (inputFormat == VideoFrameFormat::kI420 && inputHeight % 2 != 0)))
        return false;
    m_inputFormat = inputFormat;
    m_inputWidth = inputWidth;
    m_inputHeight = inputHeight;
    m_scaling = inputWidth != outputWidth || inputHeight != outputHeight;
    // ConvertFromBgra takes the framed route whenever m_framed is set, so a buffer left from an
    // earlier Open has to go.
    m_framed.reset();
    m_staged.reset();
    m_pictureWidth = outputWidth;
    m_pictureHeight = outputHeight;
    m_pictureX = 0;
    m_pictureY = 0;
    // A frame already at the output size is taken as it is, whatever the pixel aspect.
    if (m_scaling && outputPixelAspect > 0.0) {
        // Bars narrower than this share of the side are not worth the picture they take.
        constexpr double kTolerance = 1.0 / 16;
        // Both shapes are width over height as displayed. For 1920x1080 into 352x288 with 12:11
        // pixels, source is 1.78 and output 1.33, so the height shrinks to 384 / 1.78 = 216,
        // rounded to an even number.
        const double source = static_cast<double>(inputWidth) / inputHeight;
        const double output = outputWidth * outputPixelAspect / outputHeight;
        if (source > output * (1 + kTolerance))
            m_pictureHeight = static_cast<int>(outputWidth * outputPixelAspect / source / 2 + 0.5) * 2;
        else if (source * (1 + kTolerance) < output)
            m_pictureWidth = static_cast<int>(outputHeight * source / outputPixelAspect / 2 + 0.5) * 2;
    }
    // Rounding to even can reach 0 for an extreme shape: 1000x1 into the same output would be 0.4
    // rows high.
    if (m_pictureWidth < 2 || m_pictureHeight < 2)
        return false;
    m_bars = m_pictureWidth != outputWidth || m_pictureHeight != outputHeight;
    if (m_bars) {
        // Half the spare space, rounded down to even so that the chrominance offset is a whole
        // sample. 72 spare rows put the picture at row 36; 70 would put it at 34, with 36 below.
        m_pictureX = (outputWidth - m_pictureWidth) / 4 * 2;
        m_pictureY = (outputHeight - m_pictureHeight) / 4 * 2;
    }
    const size_t inputPixels = static_cast<size_t>(inputWidth) * inputHeight;
    // BGR is widened at the input size whether or not it is scaled, so this buffer is needed in
    // both cases.
    if (inputFormat == VideoFrameFormat::kBgr24) {
        m_staged.reset(new (std::nothrow) uint8_t[inputPixels * 4]);
        if (!m_staged)
            return false;
    } else if (subsampled && inputFormat != VideoFrameFormat::kI420 && m_scaling) {
        // One luminance plane and two chrominance planes, with the halved height rounded up for an
        // odd row. Unscaled 4:2:2 needs no buffer because it is subsampled straight into the
        // picture.
        m_staged.reset(new (std::nothrow) uint8_t[inputPixels + static_cast<size_t>(inputWidth / 2) * ((inputHeight + 1) / 2) * 2]);
        if (!m_staged)
            return false;
    }
    // The YCbCr formats leave here: PlacePlanes draws their bars in the picture itself, so neither
    // m_framed nor m_scaler is set up for them.
    if (subsampled) {
        return !m_scaling || (m_lumaScaler.Open(inputWidth, inputHeight, m_pictureWidth, m_pictureHeight) &&
                              m_chromaScaler.Open(inputWidth / 2, (inputHeight + 1) / 2, m_pictureWidth / 2,
                                                  m_pictureHeight / 2));
    }
    if (m_bars) {
        const size_t bytes = static_cast<size_t>(outputWidth) * outputHeight * 4;
        m_framed.reset(new (std::nothrow) uint8_t[bytes]);
        if (!m_framed)
            return false;
        // Cleared once only: later frames overwrite the same picture rectangle and leave the bars
        // alone. Zero BGRA codes as luminance 16 and chrominance 128.
        std::memset(m_framed.get(), 0, bytes);
        m_framedWidth = outputWidth;
        m_framedHeight = outputHeight;
    }
    return !m_scaling || m_scaler.Open(inputWidth, inputHeight, m_pictureWidth, m_pictureHeight);
}

// Does no check of its own: the frame must have the input size given to Open, and the converter
// must have been opened for a packed RGB format if it scales.
void CFrameConverter::Convert(const uint8_t* bgra, ptrdiff_t stride, CPicture& picture)
{
    ConvertFromBgra(bgra, stride, picture);
    picture.PadEdges();
}

bool CFrameConverter::Convert(const CVideoFrame& frame, CPicture& picture)
{
    // The staging buffer and the scalers are sized for the opened input, so any other frame is
    // turned away before they are touched.
    if (frame.format != m_inputFormat || frame.width != m_inputWidth || frame.height != m_inputHeight)
        return false;
    switch (frame.format) {
    case VideoFrameFormat::kBgra32:
        ConvertFromBgra(frame.planes[0], frame.strides[0], picture);
        break;
    case VideoFrameFormat::kBgr24:
        WidenBgr(frame, m_staged.get());
        ConvertFromBgra(m_staged.get(), static_cast<ptrdiff_t>(m_inputWidth) * 4, picture);
        break;
    case VideoFrameFormat::kUyvy:
    case VideoFrameFormat::kYuy2:
        if (!m_scaling) {
            const int chromaStride = picture.PlaneWidth(kPlaneCb);
            Subsample422(frame, picture.Plane(kPlaneY), picture.PlaneWidth(kPlaneY), picture.Plane(kPlaneCb),
                         picture.Plane(kPlaneCr), chromaStride);
        } else {
            const size_t luma = static_cast<size_t>(m_inputWidth) * m_inputHeight;
            const size_t chroma = static_cast<size_t>(m_inputWidth / 2) * ((m_inputHeight + 1) / 2);
            // Luminance, Cb and Cr lie one after another in m_staged, in the sizes Open added up.
            uint8_t* const staged[3] = {m_staged.get(), m_staged.get() + luma, m_staged.get() + luma + chroma};
            Subsample422(frame, staged[0], m_inputWidth, staged[1], staged[2], m_inputWidth / 2);
            const uint8_t* const planes[3] = {staged[0], staged[1], staged[2]};
            const int32_t strides[3] = {m_inputWidth, m_inputWidth / 2, m_inputWidth / 2};
            PlacePlanes(planes, strides, picture);
        }
        break;
    case VideoFrameFormat::kI420:
        PlacePlanes(frame.planes, frame.strides, picture);
        break;
    }
    // Comes last because the padding repeats the edge samples that the routes above have just
    // written.
    picture.PadEdges();
    return true;
}

void CFrameConverter::ConvertFromBgra(const uint8_t* bgra, ptrdiff_t stride, CPicture& picture)
{
    if (m_framed) {
        const uint8_t* scaled = m_scaler.Scale(bgra, stride);
        const size_t rowBytes = static_cast<size_t>(m_pictureWidth) * 4;
        const ptrdiff_t framedStride = static_cast<ptrdiff_t>(m_framedWidth) * 4;
        // Copies the scaled rows into the rectangle at m_pictureX, m_pictureY. The two strides
        // differ, since the scaler's rows are only as wide as the picture.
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
}

void CFrameConverter::PlacePlanes(const uint8_t* const planes[3], const int32_t strides[3], CPicture& picture)
{
    const int lumaStride = picture.PlaneWidth(kPlaneY);
    const int chromaStride = picture.PlaneWidth(kPlaneCb);
    if (!m_scaling) {
        for (int plane = 0; plane < 3; ++plane) {
            const int shift = plane == kPlaneY ? 0 : 1;
            const int stride = plane == kPlaneY ? lumaStride : chromaStride;
            // Copies row by row because the source stride may differ from the plane width. Halving
            // is exact here, as Open accepts this format only with even sizes.
            for (int y = 0; y < m_inputHeight >> shift; ++y)
                std::memcpy(picture.Plane(plane) + static_cast<size_t>(y) * stride,
                            planes[plane] + static_cast<ptrdiff_t>(y) * strides[plane],
                            static_cast<size_t>(m_inputWidth >> shift));
        }
        return;
    }
    // The bars are painted for every frame, since the caller may pass a different picture each
    // time. The fill covers the picture area too, so it must come before the scaling.
    if (m_bars) {
        // Black, as the BGRA route codes it.
        for (int y = 0; y < picture.Height(); ++y)
            std::memset(picture.Plane(kPlaneY) + static_cast<size_t>(y) * lumaStride, 16, picture.Width());
        for (int y = 0; y < picture.Height() / 2; ++y) {
            std::memset(picture.Plane(kPlaneCb) + static_cast<size_t>(y) * chromaStride, 128, picture.Width() / 2);
            std::memset(picture.Plane(kPlaneCr) + static_cast<size_t>(y) * chromaStride, 128, picture.Width() / 2);
        }
    }
    m_lumaScaler.Scale(planes[0], strides[0],
                       picture.Plane(kPlaneY) + static_cast<size_t>(m_pictureY) * lumaStride + m_pictureX, lumaStride);
    // m_pictureX and m_pictureY are even, so halving them keeps chrominance aligned with
    // luminance.
    const size_t chromaAt = static_cast<size_t>(m_pictureY / 2) * chromaStride + m_pictureX / 2;
    m_chromaScaler.Scale(planes[1], strides[1], picture.Plane(kPlaneCb) + chromaAt, chromaStride);
    m_chromaScaler.Scale(planes[2], strides[2], picture.Plane(kPlaneCr) + chromaAt, chromaStride);
}

// Reads as many pixels as the picture's display size, so bgra must already be scaled and framed to
// it.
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
            // Same factors, offset and rounding as LumaOf4, with the full kYg because 32-bit
            // products have room for it. The two must change together.
            int32_t sum = kYr * source[x * 4 + 2] + kYg * source[x * 4 + 1] + kYb * source[x * 4];
            luma[x] = static_cast<uint8_t>((sum + (16 << 16) + (1 << 15)) >> 16);
        }
    }
    for (int y = 0; y < height; y += 2) {
        const uint8_t* top = bgra + y * stride;
        const uint8_t* bottom = top + stride;
        uint8_t* cb = picture.Plane(kPlaneCb) + static_cast<size_t>(y / 2) * chromaStride;
        uint8_t* cr = picture.Plane(kPlaneCr) + static_cast<size_t>(y / 2) * chromaStride;
        // x counts chrominance samples. One stands for two pixels, or 8 bytes, so a step of 4
        // samples moves 32 bytes along both rows.
        for (int x = 0; x < vectorWidth / 2; x += 4)
            ChromaOf8x2(top + x * 8, bottom + x * 8, cb + x, cr + x);
        for (int x = vectorWidth / 2; x < width / 2; ++x) {
            const uint8_t* p0 = top + x * 8;
            const uint8_t* p1 = bottom + x * 8;
            // Index 4 is the same channel of the next pixel, so this sums blue over the 2x2 area.
            int32_t b = p0[0] + p0[4] + p1[0] + p1[4];
            int32_t g = p0[1] + p0[5] + p1[1] + p1[5];
            int32_t r = p0[2] + p0[6] + p1[2] + p1[6];
            // Four samples summed: two more bits of scale.
            cb[x] = static_cast<uint8_t>((kCbR * r + kCbG * g + kCbB * b + (128 << 18) + (1 << 17)) >> 18);
            cr[x] = static_cast<uint8_t>((kCrR * r + kCrG * g + kCrB * b + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}
