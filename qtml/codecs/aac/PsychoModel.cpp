#include "qtml/codecs/aac/PsychoModel.h"

#include <algorithm>
#include <cmath>

namespace {

// 0 would spread noise evenly (best signal-to-noise ratio), 1 would keep every band at the
// same signal-to-noise ratio.
constexpr double kEnergyExponent = 0.25;
// How much of a neighbouring band's energy counts towards a band's masking: masking
// reaches further up in frequency than down.
constexpr double kSpreadUpward = 0.25;   // from the band below
constexpr double kSpreadDownward = 0.12; // from the band above
// A 16-bit sample's rounding noise (variance 1/12) in one MDCT coefficient: the
// transform's factor 2 squared, times 2048 windowed cosines with a mean square of 1/4.
constexpr double kInputNoise = 4.0 * 2048.0 / 4.0 / 12.0;
// Quantising finer than 6 dB below the input's own noise buys nothing.
constexpr double kUsefulNoise = kInputNoise / 4.0;

}  // namespace

void CPsychoModel::NoiseShape(const double* energies, int bands, float* log2Shape)
{
    for (int band = 0; band < bands; ++band) {
        double masking = energies[band];
        if (band > 0)
            masking = std::max(masking, energies[band - 1] * kSpreadUpward);
        if (band + 1 < bands)
            masking = std::max(masking, energies[band + 1] * kSpreadDownward);
        log2Shape[band] = static_cast<float>(kEnergyExponent * std::log2(masking + 1.0));
    }
}

float CPsychoModel::Log2NoiseFloor()
{
    return static_cast<float>(std::log2(kUsefulNoise));
}

bool CPsychoModel::PreferMidSide(double left, double right, double mid, double side, double floor)
{
    // Bits grow with the log of energy over noise; mid and side each take half the noise
    // of a left or right channel, hence the factor 4.
    left = std::max(left, floor);
    right = std::max(right, floor);
    mid = std::max(mid, floor / 2);
    side = std::max(side, floor / 2);
    return 4.0 * mid * side < left * right;
}
