#include "qtml/codecs/h263/FrameConverter.h"

#include <algorithm>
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

// Vertically, chrominance is decimated with a cubic (Keys, a = -0.6) stretched over two
// rows: eight taps, in 4096ths, sharper than the mean of a pair and without its aliasing.
// ffmpeg's scaler decimates alike, so pictures compare with its conversion to within
// rounding. Horizontally each sample is the mean of its pair.
constexpr int kChromaTaps = 8;
constexpr int32_t kChromaWeights[kChromaTaps] = {-58, -173, 493, 1786, 1786, 493, -173, -58};

// The channels of each pair of pixels among four, summed: b g r a of the first pair, then
// of the second, as 16-bit values.
inline __m128i PairSums(__m128i pixels)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(pixels, zero);
    const __m128i high = _mm_unpackhi_epi8(pixels, zero);
    return _mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
}

// Of four pairs' channel sums, one chrominance component as the loop below works it out.
inline __m128i ChromaOf4(__m128i first, __m128i second, __m128i factors)
{
    const __m128i sums = AddPairs(_mm_madd_epi16(first, factors), _mm_madd_epi16(second, factors));
    return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(1 << 6)), 7);
}

// Cb and Cr of each pair of pixels of a row, in 1024ths of a level about 128. Four pairs
// at a time in SSE2, the rest one by one; both give the same values.
void ChromaOfPairs(const uint8_t* bgra, int pairs, int32_t* cb, int32_t* cr)
{
    const __m128i cbFactors = _mm_setr_epi16(kCbB, kCbG, kCbR, 0, kCbB, kCbG, kCbR, 0);
    const __m128i crFactors = _mm_setr_epi16(kCrB, kCrG, kCrR, 0, kCrB, kCrG, kCrR, 0);
    const int vectorPairs = pairs / 4 * 4;
    for (int x = 0; x < vectorPairs; x += 4) {
        const __m128i first = PairSums(Load16(bgra + x * 8));
        const __m128i second = PairSums(Load16(bgra + x * 8 + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x), ChromaOf4(first, second, cbFactors));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x), ChromaOf4(first, second, crFactors));
    }
    for (int x = vectorPairs; x < pairs; ++x) {
        const uint8_t* p = bgra + x * 8;
        const int32_t b = p[0] + p[4];
        const int32_t g = p[1] + p[5];
        const int32_t r = p[2] + p[6];
        // Two pixels summed at 65536ths: 131072 to a level.
        cb[x] = (kCbR * r + kCbG * g + kCbB * b + (1 << 6)) >> 7;
        cr[x] = (kCrR * r + kCrG * g + kCrB * b + (1 << 6)) >> 7;
    }
}

// Of four samples of rows a and b, wa * a + wb * b as the loop below sums them. SSE2 has
// no 32-bit multiply, and the samples (under 2^17 either way) do not fit 16 bits: each is
// split into its low 15 bits and the rest, weighed apart and put together after.
struct WeighedPair {
    __m128i low;
    __m128i high;
};

inline WeighedPair WeighPair(const int32_t* a, const int32_t* b, __m128i weights)
{
    const __m128i lowBits = _mm_set1_epi32(0x7FFF);
    const __m128i word = _mm_set1_epi32(0xFFFF);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i lows = _mm_or_si128(_mm_and_si128(first, lowBits), _mm_slli_epi32(_mm_and_si128(second, lowBits), 16));
    const __m128i highs =
        _mm_or_si128(_mm_and_si128(_mm_srai_epi32(first, 15), word), _mm_slli_epi32(_mm_srai_epi32(second, 15), 16));
    return {_mm_madd_epi16(lows, weights), _mm_madd_epi16(highs, weights)};
}

// One output row from the eight rows of pairs around it: four samples at a time in SSE2,
// the rest one by one; both give the same values.
void DecimateChroma(const int32_t* const rows[kChromaTaps], int samples, uint8_t* out)
{
    const int vectorSamples = samples / 4 * 4;
    for (int x = 0; x < vectorSamples; x += 4) {
        __m128i low = _mm_setzero_si128();
        __m128i high = _mm_setzero_si128();
        for (int t = 0; t < kChromaTaps; t += 2) {
            const __m128i weights = _mm_setr_epi16(kChromaWeights[t], kChromaWeights[t + 1], kChromaWeights[t],
                                                   kChromaWeights[t + 1], kChromaWeights[t], kChromaWeights[t + 1],
                                                   kChromaWeights[t], kChromaWeights[t + 1]);
            const WeighedPair pair = WeighPair(rows[t] + x, rows[t + 1] + x, weights);
            low = _mm_add_epi32(low, pair.low);
            high = _mm_add_epi32(high, pair.high);
        }
        // The sum fits 32 bits, so the wrapping shift and add give it exactly.
        const __m128i sum = _mm_add_epi32(low, _mm_slli_epi32(high, 15));
        const __m128i values = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32((128 << 22) + (1 << 21))), 22);
        const __m128i words = _mm_packs_epi32(values, values);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(out + x, &bytes, 4);
    }
    for (int x = vectorSamples; x < samples; ++x) {
        int32_t sum = 0;
        for (int t = 0; t < kChromaTaps; ++t)
            sum += kChromaWeights[t] * rows[t][x];
        const int32_t value = (sum + (128 << 22) + (1 << 21)) >> 22;
        out[x] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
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

bool CFrameConverter::Open(int inputWidth, int inputHeight, int outputWidth, int outputHeight,
                           double outputPixelAspect, VideoFrameFormat inputFormat)
{
    if (inputWidth <= 0 || inputHeight <= 0 || outputWidth <= 0 || outputHeight <= 0)
        return false;
    if (outputWidth % 2 != 0 || outputHeight % 2 != 0)
        return false;
    const bool subsampled = inputFormat == VideoFrameFormat::kUyvy || inputFormat == VideoFrameFormat::kYuy2 ||
                            inputFormat == VideoFrameFormat::kI420;
    if (subsampled && (inputWidth % 2 != 0 || (inputFormat == VideoFrameFormat::kI420 && inputHeight % 2 != 0)))
        return false;
    m_inputFormat = inputFormat;
    m_inputWidth = inputWidth;
    m_inputHeight = inputHeight;
    m_framed.reset();
    m_staged.reset();
    m_pictureWidth = outputWidth;
    m_pictureHeight = outputHeight;
    m_pictureX = 0;
    m_pictureY = 0;
    if (outputPixelAspect > 0.0) {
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
    m_bars = m_pictureWidth != outputWidth || m_pictureHeight != outputHeight;
    // A frame of the output size on pixels of another shape is scaled between bars too.
    m_scaling = inputWidth != outputWidth || inputHeight != outputHeight || m_bars;
    if (m_bars) {
        m_pictureX = (outputWidth - m_pictureWidth) / 4 * 2;
        m_pictureY = (outputHeight - m_pictureHeight) / 4 * 2;
    }
    m_chromaRows.reset(new (std::nothrow) int32_t[static_cast<size_t>(kChromaTaps) * 2 * (outputWidth / 2)]);
    if (!m_chromaRows)
        return false;
    const size_t inputPixels = static_cast<size_t>(inputWidth) * inputHeight;
    if (inputFormat == VideoFrameFormat::kBgr24) {
        m_staged.reset(new (std::nothrow) uint8_t[inputPixels * 4]);
        if (!m_staged)
            return false;
    } else if (subsampled && inputFormat != VideoFrameFormat::kI420 && m_scaling) {
        m_staged.reset(new (std::nothrow) uint8_t[inputPixels + static_cast<size_t>(inputWidth / 2) * ((inputHeight + 1) / 2) * 2]);
        if (!m_staged)
            return false;
    }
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
    // The rows of pairs in a ring of eight, each worked out once; rows past the picture's
    // edges are its edge rows.
    const int pairs = width / 2;
    int32_t* const cbRows = m_chromaRows.get();
    int32_t* const crRows = cbRows + static_cast<size_t>(kChromaTaps) * pairs;
    int next = 0;
    for (int y = 0; y < height / 2; ++y) {
        const int last = std::min(2 * y + kChromaTaps / 2, height - 1);
        for (; next <= last; ++next) {
            const size_t slot = static_cast<size_t>(next % kChromaTaps) * pairs;
            ChromaOfPairs(bgra + next * stride, pairs, cbRows + slot, crRows + slot);
        }
        const int32_t* cb[kChromaTaps];
        const int32_t* cr[kChromaTaps];
        for (int t = 0; t < kChromaTaps; ++t) {
            const int row = std::clamp(2 * y - kChromaTaps / 2 + 1 + t, 0, height - 1);
            const size_t slot = static_cast<size_t>(row % kChromaTaps) * pairs;
            cb[t] = cbRows + slot;
            cr[t] = crRows + slot;
        }
        DecimateChroma(cb, pairs, picture.Plane(kPlaneCb) + static_cast<size_t>(y) * chromaStride);
        DecimateChroma(cr, pairs, picture.Plane(kPlaneCr) + static_cast<size_t>(y) * chromaStride);
    }
}
