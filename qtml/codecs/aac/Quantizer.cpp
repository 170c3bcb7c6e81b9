/*
 * Turns spectral values into integers coarse enough for a scalefactor. Callers first compute
 * |x|^(3/4) with Magnitudes34, then pass those magnitudes, or their largest, to the other methods,
 * which share one table of step factors. Scalefactors index that table unchecked, so they must lie
 * in 0 to 255.
 */
#include "qtml/codecs/aac/Quantizer.h"

#include <cmath>

#include "qtml/codecs/aac/HuffmanTables.h"

namespace {

constexpr float kRounding = 0.4054f;

// 2^(-3 (sf - 100) / 16): the factor that maps |x|^(3/4) to quantiser steps.
struct Tables {
    float stepFactor[kLargestScalefactor + 1];

    Tables()
    {
        // Offset 100 gives factor 1; each 16 steps up divide it by 8, so 116 gives 0.125.
        for (int sf = 0; sf <= kLargestScalefactor; ++sf)
            stepFactor[sf] = static_cast<float>(std::pow(2.0, -3.0 * (sf - kScalefactorOffset) / 16.0));
    }
};

const Tables& Shared()
{
    static const Tables tables;
    return tables;
}

}  // namespace

void CQuantizer::Magnitudes34(const float* spectrum, int count, float* magnitudes34)
{
    for (int i = 0; i < count; ++i) {
        const float magnitude = std::fabs(spectrum[i]);
        // Two square roots replace a pow call: 16 gives sqrt(16 * 4) = 8.
        magnitudes34[i] = std::sqrt(magnitude * std::sqrt(magnitude));
    }
}

int CQuantizer::Quantize(const float* spectrum, const float* magnitudes34, int count, int scalefactor, int* quantized)
{
    const float factor = Shared().stepFactor[scalefactor];
    int largest = 0;
    for (int i = 0; i < count; ++i) {
        int q = static_cast<int>(magnitudes34[i] * factor + kRounding);
        if (q > kLargestQuantizedValue)
            q = kLargestQuantizedValue;
        if (q > largest)
            largest = q;
        quantized[i] = spectrum[i] < 0.0f ? -q : q;
    }
    return largest;
}

bool CQuantizer::QuantizesToZero(float largestMagnitude34, int scalefactor)
{
    // Matches the truncation in Quantize: at factor 1, 0.59 gives 0.9954 and becomes zero, while
    // 0.6 becomes 1.
    return largestMagnitude34 * Shared().stepFactor[scalefactor] + kRounding < 1.0f;
}

int CQuantizer::FinestScalefactor(float largestMagnitude34)
{
    const Tables& tables = Shared();
    const float limit = kLargestQuantizedValue + 1;
    // Silence returns here too, which keeps zero out of the logarithm below.
    if (largestMagnitude34 * tables.stepFactor[0] + kRounding < limit)
        return 0;
    // Start from the closed form and settle the rounding by trying neighbours.
    const double estimate = kScalefactorOffset + 16.0 / 3.0 * std::log2(largestMagnitude34 / (limit - kRounding));
    int sf = static_cast<int>(std::ceil(estimate));
    sf = sf < 1 ? 1 : (sf > kLargestScalefactor ? kLargestScalefactor : sf);
    // If even 255 is too fine the loop stops there, and Quantize clamps the values.
    while (sf < kLargestScalefactor && largestMagnitude34 * tables.stepFactor[sf] + kRounding >= limit)
        ++sf;
    while (sf > 0 && largestMagnitude34 * tables.stepFactor[sf - 1] + kRounding < limit)
        --sf;
    return sf;
}
