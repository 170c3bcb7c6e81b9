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
    m_rows.reset(new (std::nothrow) uint16_t[static_cast<size_t>(inputHeight) * outputWidth * 4]);
    m_output.reset(new (std::nothrow) uint8_t[static_cast<size_t>(outputHeight) * outputWidth * 4]);
    if (!m_rows || !m_output || !m_horizontal.Build(inputWidth, outputWidth)
        || !m_vertical.Build(inputHeight, outputHeight))
        return false;
    // The outputs are in order of their first tap: those whose four pixels stay inside
    // the row come first.
    m_laneOutputs = 0;
    m_lanes.reset();
    if (m_horizontal.maxTaps > 4)
        return true;
    m_lanes.reset(new (std::nothrow) int32_t[static_cast<size_t>(outputWidth) * 2]);
    if (!m_lanes)
        return false;
    while (m_laneOutputs < outputWidth && m_horizontal.taps[m_laneOutputs].first + 4 <= inputWidth) {
        const ScaleAxis::Taps& taps = m_horizontal.taps[m_laneOutputs];
        const int32_t* weights = &m_horizontal.weights[static_cast<size_t>(m_laneOutputs) * m_horizontal.maxTaps];
        int32_t four[4] = {};
        for (int t = 0; t < taps.count; ++t)
            four[t] = weights[t];
        m_lanes[static_cast<size_t>(m_laneOutputs) * 2] = four[1] << 16 | four[0];
        m_lanes[static_cast<size_t>(m_laneOutputs) * 2 + 1] = four[3] << 16 | four[2];
        ++m_laneOutputs;
    }
    return true;
}

namespace {

// One output pixel's 8.8 samples from the four pixels at `pixel`, weighed by its lanes.
inline __m128i LaneSamples(const uint8_t* pixel, const int32_t* lanes)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
    const __m128i first = _mm_unpacklo_epi8(four, zero);
    const __m128i second = _mm_unpackhi_epi8(four, zero);
    const __m128i sums =
        _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(first, _mm_srli_si128(first, 8)), _mm_set1_epi32(lanes[0])),
                      _mm_madd_epi16(_mm_unpacklo_epi16(second, _mm_srli_si128(second, 8)), _mm_set1_epi32(lanes[1])));
    return _mm_srli_epi32(_mm_add_epi32(sums, _mm_set1_epi32(1 << 5)), 6);
}

} // namespace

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
    const __m128i sampleHalf = _mm_set1_epi32(1 << 7);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Rows of the output's height are the rows of the horizontal pass: the vertical pass
    // would weigh each alone by 1 << 14, so its rounding is done here.
    const bool sameHeight = m_inputHeight == m_outputHeight;
    for (int y = 0; y < m_inputHeight; ++y) {
        const uint8_t* source = bgra + y * stride;
        uint16_t* target = &m_rows[static_cast<size_t>(y) * rowSamples];
        uint8_t* output = &m_output[static_cast<size_t>(y) * rowSamples];
        int x = 0;
        // Two pixels a step while both have lanes; taps of zero weight add nothing, so the
        // sums are those of the loop after.
        for (; x + 1 < m_laneOutputs; x += 2) {
            const __m128i first =
                LaneSamples(source + static_cast<ptrdiff_t>(m_horizontal.taps[x].first) * 4, &m_lanes[2 * x]);
            const __m128i second =
                LaneSamples(source + static_cast<ptrdiff_t>(m_horizontal.taps[x + 1].first) * 4, &m_lanes[2 * x + 2]);
            if (sameHeight) {
                const __m128i words = _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(first, sampleHalf), 8),
                                                      _mm_srli_epi32(_mm_add_epi32(second, sampleHalf), 8));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(output + x * 4),
                                 _mm_or_si128(_mm_packus_epi16(words, zero), opaque));
            } else {
                const __m128i packed =
                    _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(first, bias), _mm_sub_epi32(second, bias)), unbias);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x * 4), packed);
            }
        }
        for (; x < m_outputWidth; ++x) {
            const ScaleAxis::Taps& taps = m_horizontal.taps[x];
            const int32_t* weights = &m_horizontal.weights[static_cast<size_t>(x) * maxTaps];
            const uint8_t* pixel = source + static_cast<ptrdiff_t>(taps.first) * 4;
            __m128i sums = zero;
            int t = 0;
            for (; t + 1 < taps.count; t += 2, pixel += 8) {
                const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel)), zero);
                const __m128i pairs = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
                sums = _mm_add_epi32(sums, _mm_madd_epi16(pairs, _mm_set1_epi32(weights[t + 1] << 16 | weights[t])));
            }
            if (t < taps.count) {
                int32_t last;
                std::memcpy(&last, pixel, 4);
                const __m128i one = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(last), zero), zero);
                sums = _mm_add_epi32(sums, _mm_madd_epi16(one, _mm_set1_epi32(weights[t])));
            }
            // 8.8 samples reach 65280: packed as signed around 32768.
            const __m128i samples = _mm_srli_epi32(_mm_add_epi32(sums, rowHalf), 6);
            if (sameHeight) {
                const __m128i levels = _mm_srli_epi32(_mm_add_epi32(samples, sampleHalf), 8);
                const __m128i words = _mm_packs_epi32(levels, zero);
                const int32_t bytes = _mm_cvtsi128_si32(_mm_or_si128(_mm_packus_epi16(words, zero), opaque));
                std::memcpy(output + x * 4, &bytes, 4);
                continue;
            }
            const __m128i packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(samples, bias), zero), unbias);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(target + x * 4), packed);
        }
    }
    if (sameHeight)
        return m_output.get();
    const __m128i columnHalf = _mm_set1_epi32(1 << 21);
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
                const __m128i productLow = _mm_mullo_epi16(samples, weight);
                const __m128i productHigh = _mm_mulhi_epu16(samples, weight);
                low = _mm_add_epi32(low, _mm_unpacklo_epi16(productLow, productHigh));
                high = _mm_add_epi32(high, _mm_unpackhi_epi16(productLow, productHigh));
            }
            low = _mm_srli_epi32(_mm_add_epi32(low, columnHalf), 22);
            high = _mm_srli_epi32(_mm_add_epi32(high, columnHalf), 22);
            const __m128i pixels = _mm_packus_epi16(_mm_packs_epi32(low, high), zero);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(target + x), _mm_or_si128(pixels, opaque));
        }
        for (int x = vectorSamples; x < rowSamples; ++x) {
            uint32_t sum = 0;
            for (int t = 0; t < taps.count; ++t)
                sum += rows[t * rowSamples + x] * static_cast<uint32_t>(weights[t]);
            target[x] = x % 4 == 3 ? 0xFF : static_cast<uint8_t>((sum + (1u << 21)) >> 22);
        }
    }
    return m_output.get();
}
