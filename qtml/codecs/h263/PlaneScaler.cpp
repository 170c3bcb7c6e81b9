/*
 * Resizes a plane in two passes through fixed-point rows. Open builds the weights of both axes and
 * must succeed before Scale, which first scales every input row across into m_rows and then sums
 * those rows down into the output. Outputs whose eight samples lie inside the row take an SSE2
 * path and the rest a plain loop, with the same results.
 */
#include "qtml/codecs/h263/PlaneScaler.h"

#include <new>

#include <emmintrin.h>

bool CPlaneScaler::Open(int inputWidth, int inputHeight, int outputWidth, int outputHeight)
{
    if (inputWidth <= 0 || inputHeight <= 0 || outputWidth <= 0 || outputHeight <= 0)
        return false;
    m_inputHeight = inputHeight;
    m_outputWidth = outputWidth;
    m_outputHeight = outputHeight;
    // All the input rows are held at the output width, so the vertical pass can take any of them.
    m_rows.reset(new (std::nothrow) uint16_t[static_cast<size_t>(inputHeight) * outputWidth]);
    m_sums.reset(new (std::nothrow) uint32_t[outputWidth]);
    if (!m_rows || !m_sums || !m_horizontal.Build(inputWidth, outputWidth) ||
        !m_vertical.Build(inputHeight, outputHeight))
        return false;
    // Up to eight taps go in one multiply-add; the outputs are in order of their first
    // tap, so those whose eight samples stay inside the row come first.
    m_laneOutputs = 0;
    // Lanes of an earlier Open are dropped. With more than eight taps no output has lanes, and
    // Scale uses the plain loop throughout.
    m_lanes.reset();
    if (m_horizontal.maxTaps > 8)
        return true;
    m_lanes.reset(new (std::nothrow) int16_t[static_cast<size_t>(outputWidth) * 8]);
    if (!m_lanes)
        return false;
    // Scale loads eight bytes from the first tap even where fewer count, so they must not pass the
    // row's end. From 16 samples to 8 the first taps are 0, 2, 4 and so on; those up to 8 qualify,
    // which gives m_laneOutputs = 5.
    while (m_laneOutputs < outputWidth && m_horizontal.taps[m_laneOutputs].first + 8 <= inputWidth) {
        const ScaleAxis::Taps& taps = m_horizontal.taps[m_laneOutputs];
        int16_t* lanes = &m_lanes[static_cast<size_t>(m_laneOutputs) * 8];
        // Unused lanes must be zero, since the multiply-add takes all eight. The largest weight,
        // 16384, fits 16 bits.
        for (int t = 0; t < 8; ++t)
            lanes[t] = static_cast<int16_t>(
                t < taps.count ? m_horizontal.weights[static_cast<size_t>(m_laneOutputs) * m_horizontal.maxTaps + t] : 0);
        ++m_laneOutputs;
    }
    return true;
}

void CPlaneScaler::Scale(const uint8_t* input, ptrdiff_t inputStride, uint8_t* output, ptrdiff_t outputStride)
{
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < m_inputHeight; ++y) {
        const uint8_t* source = input + y * inputStride;
        uint16_t* target = &m_rows[static_cast<size_t>(y) * m_outputWidth];
        // Weights of at most 1 << 14 and samples of at most 255: the products and their
        // sums are the plain loop's exactly.
        for (int x = 0; x < m_laneOutputs; ++x) {
            const __m128i samples =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + m_horizontal.taps[x].first)), zero);
            const __m128i products =
                _mm_madd_epi16(samples, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m_lanes[static_cast<size_t>(x) * 8])));
            // The multiply-add leaves four 32-bit sums; two folds bring them into the lowest lane.
            const __m128i pairs = _mm_add_epi32(products, _mm_srli_si128(products, 8));
            const uint32_t sum = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_srli_si128(pairs, 4))));
            // The weights have 14 fraction bits and the rows keep 8, so 6 are rounded off. A white
            // sample becomes 255 * 256 = 65280, which fits 16 bits.
            target[x] = static_cast<uint16_t>((sum + (1u << 5)) >> 6);
        }
        for (int x = m_laneOutputs; x < m_outputWidth; ++x) {
            const ScaleAxis::Taps& taps = m_horizontal.taps[x];
            const int32_t* weights = &m_horizontal.weights[static_cast<size_t>(x) * m_horizontal.maxTaps];
            uint32_t sum = 0;
            for (int t = 0; t < taps.count; ++t)
                sum += source[taps.first + t] * static_cast<uint32_t>(weights[t]);
            target[x] = static_cast<uint16_t>((sum + (1u << 5)) >> 6);
        }
    }
    uint32_t* sums = m_sums.get();
    for (int y = 0; y < m_outputHeight; ++y) {
        const ScaleAxis::Taps& taps = m_vertical.taps[y];
        const int32_t* weights = &m_vertical.weights[static_cast<size_t>(y) * m_vertical.maxTaps];
        // Row by row over the taps, so that the sums run along the row.
        for (int x = 0; x < m_outputWidth; ++x)
            sums[x] = 0;
        for (int t = 0; t < taps.count; ++t) {
            const uint16_t* rows = &m_rows[static_cast<size_t>(taps.first + t) * m_outputWidth];
            const uint32_t weight = static_cast<uint32_t>(weights[t]);
            for (int x = 0; x < m_outputWidth; ++x)
                sums[x] += rows[x] * weight;
        }
        uint8_t* target = output + y * outputStride;
        // The 8 fraction bits of the rows and the 14 of the weights go together. White sums to 255
        // << 22, which with the rounding half still fits 32 bits.
        for (int x = 0; x < m_outputWidth; ++x)
            target[x] = static_cast<uint8_t>((sums[x] + (1u << 21)) >> 22);
    }
}
