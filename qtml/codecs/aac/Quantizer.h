// AAC's non-uniform quantiser: q = int((|x| * 2^(-(sf - 100) / 4))^(3/4) + 0.4054), with
// the sign of x; the decoder reconstructs q^(4/3) * 2^((sf - 100) / 4). Works on
// |x|^(3/4), computed once per frame, so trying another scalefactor costs one
// multiplication per value.
#pragma once

constexpr int kScalefactorOffset = 100;
constexpr int kLargestScalefactor = 255;

class CQuantizer {
public:
    // magnitudes34[i] = |spectrum[i]|^(3/4)
    static void Magnitudes34(const float* spectrum, int count, float* magnitudes34);
    // Quantises count values with one scalefactor; answers the largest magnitude.
    static int Quantize(const float* spectrum, const float* magnitudes34, int count, int scalefactor, int* quantized);
    // True when no value up to largestMagnitude34 survives the scalefactor.
    static bool QuantizesToZero(float largestMagnitude34, int scalefactor);
    // The finest scalefactor whose values all stay within the escape book's range.
    static int FinestScalefactor(float largestMagnitude34);
};
