// AAC's non-uniform quantiser: q = int((|x| * 2^(-(sf - 100) / 4))^(3/4) + 0.4054), with
// the sign of x, and the inverse the decoder applies. Works on |x|^(3/4), computed once
// per frame, so trying another scalefactor costs one multiplication per value.
#pragma once

constexpr int kScalefactorOffset = 100;
constexpr int kLargestScalefactor = 255;

class CQuantizer {
public:
    // magnitudes34[i] = |spectrum[i]|^(3/4)
    static void Magnitudes34(const float* spectrum, int count, float* magnitudes34);
    // Quantises count values with one scalefactor; answers the largest magnitude.
    static int Quantize(const float* spectrum, const float* magnitudes34, int count, int scalefactor, int* quantized);
    // The finest scalefactor whose values all stay within the escape book's range.
    static int FinestScalefactor(float largestMagnitude34);
    // 2^(-3 (sf - 100) / 16): the factor that maps |x|^(3/4) to quantiser steps.
    static float StepFactor(int scalefactor);
    // What the decoder reconstructs for a magnitude, before the scalefactor's gain.
    static float Reconstructed(int magnitude);
    // 2^((sf - 100) / 4): the decoder's gain of a scalefactor.
    static float Gain(int scalefactor);
};
