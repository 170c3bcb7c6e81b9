#include "qtml/codecs/h263/PlaneScaler.h"

#include <algorithm>
#include <cmath>
#include <new>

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
    return m_rows && BuildAxis(m_horizontal, inputWidth, outputWidth) && BuildAxis(m_vertical, inputHeight, outputHeight);
}

void CPlaneScaler::Scale(const uint8_t* input, ptrdiff_t inputStride, uint8_t* output, ptrdiff_t outputStride)
{
    for (int y = 0; y < m_inputHeight; ++y) {
        const uint8_t* source = input + y * inputStride;
        uint16_t* target = &m_rows[static_cast<size_t>(y) * m_outputWidth];
        for (int x = 0; x < m_outputWidth; ++x) {
            const Taps& taps = m_horizontal.taps[x];
            const int32_t* weights = &m_horizontal.weights[static_cast<size_t>(x) * m_horizontal.maxTaps];
            uint32_t sum = 0;
            for (int t = 0; t < taps.count; ++t)
                sum += source[taps.first + t] * static_cast<uint32_t>(weights[t]);
            target[x] = static_cast<uint16_t>((sum + (1u << 5)) >> 6);
        }
    }
    for (int y = 0; y < m_outputHeight; ++y) {
        const Taps& taps = m_vertical.taps[y];
        const int32_t* weights = &m_vertical.weights[static_cast<size_t>(y) * m_vertical.maxTaps];
        const uint16_t* rows = &m_rows[static_cast<size_t>(taps.first) * m_outputWidth];
        uint8_t* target = output + y * outputStride;
        for (int x = 0; x < m_outputWidth; ++x) {
            uint32_t sum = 0;
            for (int t = 0; t < taps.count; ++t)
                sum += rows[static_cast<size_t>(t) * m_outputWidth + x] * static_cast<uint32_t>(weights[t]);
            target[x] = static_cast<uint8_t>((sum + (1u << 21)) >> 22);
        }
    }
}
