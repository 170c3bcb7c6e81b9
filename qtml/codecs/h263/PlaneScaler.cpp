#include "qtml/codecs/h263/PlaneScaler.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <emmintrin.h>

namespace {

constexpr int kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;

}  // namespace

bool CPlaneScaler::BuildAxis(Axis& axis, int input, int output)
{
    const double step = static_cast<double>(input) / output;
    axis.maxTaps = step > 1.0 ? static_cast<int>(std::ceil(step)) + 1 : 2;
    axis.taps.reset(new (std::nothrow) Taps[output]);
    axis.weights.reset(new (std::nothrow) int32_t[static_cast<size_t>(output) * axis.maxTaps]);
    if (!axis.taps || !axis.weights)
        return false;
    for (int i = 0; i < output; ++i) {
        Taps& taps = axis.taps[i];
        int32_t* weights = &axis.weights[static_cast<size_t>(i) * axis.maxTaps];
        if (step > 1.0) {
            // Each input sample weighs by the share of its width the output sample covers.
            const double begin = i * step;
            const double end = std::min((i + 1) * step, static_cast<double>(input));
            taps.first = static_cast<int>(begin);
            taps.count = 0;
            for (int k = taps.first; k < end && taps.count < axis.maxTaps; ++k) {
                const double overlap = std::min(k + 1.0, end) - std::max(static_cast<double>(k), begin);
                weights[taps.count++] = static_cast<int32_t>(std::lround(overlap / step * kWeightOne));
            }
        } else {
            // Sample centres line up: output i sits at input (i + 0.5) * step - 0.5.
            const double position = std::max(0.0, (i + 0.5) * step - 0.5);
            const int k = static_cast<int>(position);
            taps.first = k;
            if (k >= input - 1) {
                taps.first = input - 1;
                taps.count = 1;
                weights[0] = kWeightOne;
            } else {
                taps.count = 2;
                weights[1] = static_cast<int32_t>(std::lround((position - k) * kWeightOne));
                weights[0] = kWeightOne - weights[1];
            }
        }
        // Rounding must not lighten or darken: the largest weight takes the remainder.
        int32_t sum = 0;
        int largest = 0;
        for (int t = 0; t < taps.count; ++t) {
            sum += weights[t];
            if (weights[t] > weights[largest])
                largest = t;
        }
        weights[largest] += kWeightOne - sum;
    }
    return true;
}

bool CPlaneScaler::Open(int inputWidth, int inputHeight, int outputWidth, int outputHeight)
{
    if (inputWidth <= 0 || inputHeight <= 0 || outputWidth <= 0 || outputHeight <= 0)
        return false;
    m_inputHeight = inputHeight;
    m_outputWidth = outputWidth;
    m_outputHeight = outputHeight;
    m_rows.reset(new (std::nothrow) uint16_t[static_cast<size_t>(inputHeight) * outputWidth]);
    m_sums.reset(new (std::nothrow) uint32_t[outputWidth]);
    if (!m_rows || !m_sums || !BuildAxis(m_horizontal, inputWidth, outputWidth) ||
        !BuildAxis(m_vertical, inputHeight, outputHeight))
        return false;
    // Up to eight taps go in one multiply-add; the outputs are in order of their first
    // tap, so those whose eight samples stay inside the row come first.
    m_laneOutputs = 0;
    m_lanes.reset();
    if (m_horizontal.maxTaps > 8)
        return true;
    m_lanes.reset(new (std::nothrow) int16_t[static_cast<size_t>(outputWidth) * 8]);
    if (!m_lanes)
        return false;
    while (m_laneOutputs < outputWidth && m_horizontal.taps[m_laneOutputs].first + 8 <= inputWidth) {
        const Taps& taps = m_horizontal.taps[m_laneOutputs];
        int16_t* lanes = &m_lanes[static_cast<size_t>(m_laneOutputs) * 8];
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
            const __m128i pairs = _mm_add_epi32(products, _mm_srli_si128(products, 8));
            const uint32_t sum = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_srli_si128(pairs, 4))));
            target[x] = static_cast<uint16_t>((sum + (1u << 5)) >> 6);
        }
        for (int x = m_laneOutputs; x < m_outputWidth; ++x) {
            const Taps& taps = m_horizontal.taps[x];
            const int32_t* weights = &m_horizontal.weights[static_cast<size_t>(x) * m_horizontal.maxTaps];
            uint32_t sum = 0;
            for (int t = 0; t < taps.count; ++t)
                sum += source[taps.first + t] * static_cast<uint32_t>(weights[t]);
            target[x] = static_cast<uint16_t>((sum + (1u << 5)) >> 6);
        }
    }
    uint32_t* sums = m_sums.get();
    for (int y = 0; y < m_outputHeight; ++y) {
        const Taps& taps = m_vertical.taps[y];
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
        for (int x = 0; x < m_outputWidth; ++x)
            target[x] = static_cast<uint8_t>((sums[x] + (1u << 21)) >> 22);
    }
}
