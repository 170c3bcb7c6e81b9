/*
 * Works out which input samples make up each output sample and with what 14-bit weights. Build
 * picks area averaging or bilinear interpolation by the ratio of the sizes, then corrects each set
 * of weights to an exact sum. Both sizes must be positive, since the ratio divides by one and
 * indexes by the other.
 */
#include "qtml/codecs/h263/ScaleAxis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace {

constexpr int kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;

}  // namespace

bool ScaleAxis::Build(int input, int output)
{
    const double step = static_cast<double>(input) / output;
    // A span can cut a sample at both ends, hence the extra tap. From 8 samples to 5 the step is
    // 1.6, and output 1 covers 1.6 to 3.2: three samples weighing 4096, 10240 and 2048.
    maxTaps = step > 1.0 ? static_cast<int>(std::ceil(step)) + 1 : 2;
    taps.reset(new (std::nothrow) Taps[output]);
    weights.reset(new (std::nothrow) int32_t[static_cast<size_t>(output) * maxTaps]);
    if (!taps || !weights)
        return false;
    for (int i = 0; i < output; ++i) {
        Taps& sample = taps[i];
        int32_t* sampleWeights = &weights[static_cast<size_t>(i) * maxTaps];
        if (step > 1.0) {
            // Each input sample weighs by the share of its width the output sample covers.
            const double begin = i * step;
            const double end = std::min((i + 1) * step, static_cast<double>(input));
            sample.first = static_cast<int>(begin);
            sample.count = 0;
            for (int k = sample.first; k < end && sample.count < maxTaps; ++k) {
                const double overlap = std::min(k + 1.0, end) - std::max(static_cast<double>(k), begin);
                sampleWeights[sample.count++] = static_cast<int32_t>(std::lround(overlap / step * kWeightOne));
            }
        } else {
            // Sample centres line up: output i sits at input (i + 0.5) * step - 0.5.
            const double position = std::max(0.0, (i + 0.5) * step - 0.5);
            const int k = static_cast<int>(position);
            sample.first = k;
            // At or past the last sample's centre there is no right neighbour to blend with.
            if (k >= input - 1) {
                sample.first = input - 1;
                sample.count = 1;
                sampleWeights[0] = kWeightOne;
            } else {
                sample.count = 2;
                sampleWeights[1] = static_cast<int32_t>(std::lround((position - k) * kWeightOne));
                sampleWeights[0] = kWeightOne - sampleWeights[1];
            }
        }
        // Rounding must not lighten or darken: the largest weight takes the remainder.
        int32_t sum = 0;
        int largest = 0;
        for (int t = 0; t < sample.count; ++t) {
            sum += sampleWeights[t];
            if (sampleWeights[t] > sampleWeights[largest])
                largest = t;
        }
        sampleWeights[largest] += kWeightOne - sum;
    }
    return true;
}
