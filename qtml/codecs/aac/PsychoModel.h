// Where quantisation noise may go. Each band may carry noise in proportion to a power of
// its own energy (loud bands hide more), spread a little from loud neighbours, and never
// needs less noise than 16-bit input already carries. Mid/side is chosen per band where
// it makes the pair cheaper to code.
#pragma once

class CPsychoModel {
public:
    // energies: mean energy per coefficient of each band. log2Shape: log2 of the noise per
    // coefficient each band may carry, relative to the frame's overall noise level.
    static void NoiseShape(const double* energies, int bands, float* log2Shape);
    // log2 of the noise per coefficient below which finer quantisation is of no use.
    static float Log2NoiseFloor();
    // Band energies (sums) of left, right, mid and side; floor: energy coded as silence.
    static bool PreferMidSide(double left, double right, double mid, double side, double floor);
};
