/*
 * Scales in two passes: each input row is first resampled to the output width into m_rows, then
 * each output row is a weighted sum of rows from there. Open allocates both buffers and has the
 * two ScaleAxis tables built; Scale only reads the tables and may be called once per frame. The
 * intermediate keeps eight fraction bits, so rounding to bytes happens once, at the end. The
 * result stays in m_output, which the scaler owns.
 */
#include "qtml/codecs/h263/FrameScaler.h"

#include <emmintrin.h>

#include <cstring>
#include <new>

bool CFrameScaler::Open(int inputWidth, int inputHeight, int outputWidth, int outputHeight)
{
    if (inputWidth <= 0 || inputHeight <= 0 || outputWidth <= 0 || outputHeight <= 0)
        return false;
    m_inputWidth = inputWidth;
    m_inputHeight = inputHeight;
    m_outputWidth = outputWidth;
    m_outputHeight = outputHeight;
    // As many rows as the input has, at the output's width, because the horizontal pass runs over
    // the whole frame first.
    m_rows.reset(new (std::nothrow) uint16_t[static_cast<size_t>(inputHeight) * outputWidth * 4]);
    m_output.reset(new (std::nothrow) uint8_t[static_cast<size_t>(outputHeight) * outputWidth * 4]);
    return m_rows && m_output && m_horizontal.Build(inputWidth, outputWidth)
        && m_vertical.Build(inputHeight, outputHeight);
}

// Both passes in SSE2 with the integer arithmetic of the plain loops, so the same
// frame scales to the same bytes: a horizontal sum per pixel, two taps per
// _mm_madd_epi16 over the four channels, and a vertical sum over eight 16-bit samples at
// a time with full 32-bit products.
const uint8_t* CFrameScaler::Scale(const uint8_t* bgra, ptrdiff_t stride)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i rowHalf = _mm_set1_epi32(1 << 5);
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i unbias = _mm_set1_epi16(static_cast<short>(0x8000));
    const int rowSamples = m_outputWidth * 4;
    const int maxTaps = m_horizontal.maxTaps;
    for (int y = 0; y < m_inputHeight; ++y) {
        const uint8_t* source = bgra + y * stride;
        uint16_t* target = &m_rows[static_cast<size_t>(y) * rowSamples];
        for (int x = 0; x < m_outputWidth; ++x) {
            const ScaleAxis::Taps& taps = m_horizontal.taps[x];
            const int32_t* weights = &m_horizontal.weights[static_cast<size_t>(x) * maxTaps];
            const uint8_t* pixel = source + static_cast<ptrdiff_t>(taps.first) * 4;
            __m128i sums = zero;
            int t = 0;
            for (; t + 1 < taps.count; t += 2, pixel += 8) {
                // Interleaving the two pixels puts the same channel side by side: B0 B1 G0 G1 and
                // so on. One multiply-add then gives B0 * w0 + B1 * w1 in each 32-bit lane.
                const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel)), zero);
                const __m128i pairs = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
                sums = _mm_add_epi32(sums, _mm_madd_epi16(pairs, _mm_set1_epi32(weights[t + 1] << 16 | weights[t])));
            }
            // An odd last tap loads just four bytes; loading eight could read past the end of the
            // row.
            if (t < taps.count) {
                int32_t last;
                std::memcpy(&last, pixel, 4);
                const __m128i one = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(last), zero), zero);
                sums = _mm_add_epi32(sums, _mm_madd_epi16(one, _mm_set1_epi32(weights[t])));
            }
            // 8.8 samples reach 65280: packed as signed around 32768.
            const __m128i samples = _mm_srli_epi32(_mm_add_epi32(sums, rowHalf), 6);
            // SSE2 has no unsigned pack from 32 to 16 bits. 65280 - 32768 = 32512 passes the
            // signed pack unclipped, and flipping the top bit makes it 65280 again.
            const __m128i packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(samples, bias), zero), unbias);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(target + x * 4), packed);
        }
    }
    const __m128i columnHalf = _mm_set1_epi32(1 << 21);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const int vectorSamples = rowSamples / 8 * 8;
    for (int y = 0; y < m_outputHeight; ++y) {
        const ScaleAxis::Taps& taps = m_vertical.taps[y];
        const int32_t* weights = &m_vertical.weights[static_cast<size_t>(y) * m_vertical.maxTaps];
        const uint16_t* rows = &m_rows[static_cast<size_t>(taps.first) * rowSamples];
        uint8_t* target = &m_output[static_cast<size_t>(y) * rowSamples];
        for (int x = 0; x < vectorSamples; x += 8) {
            __m128i low = zero;
            __m128i high = zero;
            for (int t = 0; t < taps.count; ++t) {
                const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + t * rowSamples + x));
                const __m128i weight = _mm_set1_epi16(static_cast<short>(weights[t]));
                // The low and high halves of the unsigned product are interleaved into 32 bits. A
                // signed multiply-add would misread samples above 32767.
                const __m128i productLow = _mm_mullo_epi16(samples, weight);
                const __m128i productHigh = _mm_mulhi_epu16(samples, weight);
                low = _mm_add_epi32(low, _mm_unpacklo_epi16(productLow, productHigh));
                high = _mm_add_epi32(high, _mm_unpackhi_epi16(productLow, productHigh));
            }
            // Drops 14 bits of weight and the 8 fraction bits together, after adding half a unit:
            // 65280 * 16384 >> 22 = 255.
            low = _mm_srli_epi32(_mm_add_epi32(low, columnHalf), 22);
            high = _mm_srli_epi32(_mm_add_epi32(high, columnHalf), 22);
            const __m128i pixels = _mm_packus_epi16(_mm_packs_epi32(low, high), zero);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(target + x), _mm_or_si128(pixels, opaque));
        }
        // Only an odd output width gets here, with one pixel of four samples left over. The
        // arithmetic matches the vector loop, and the fourth byte is set opaque.
        for (int x = vectorSamples; x < rowSamples; ++x) {
            uint32_t sum = 0;
            for (int t = 0; t < taps.count; ++t)
                sum += rows[t * rowSamples + x] * static_cast<uint32_t>(weights[t]);
            target[x] = x % 4 == 3 ? 0xFF : static_cast<uint8_t>((sum + (1u << 21)) >> 22);
        }
    }
    return m_output.get();
}
