// Quantisation, reconstruction and coefficient coding of one 8x8 block. Levels are
// held in zigzag order: levels[0] is the DC term. An INTRA block's DC level is the
// INTRADC value (1..254, reconstructed as 8 times itself); every other level is
// limited to -127..127, the range of the escape code.
#pragma once

#include <cstdint>

#include "qtml/codecs/h263/H263BitWriter.h"

struct ZigzagScan {
    uint8_t order[64]; // raster position of the i-th coefficient sent
};

// Walks the anti-diagonals alternately, starting to the right of the DC term.
constexpr ZigzagScan BuildZigzagScan()
{
    ZigzagScan scan{};
    int index = 0;
    for (int diagonal = 0; diagonal < 15; ++diagonal) {
        for (int step = 0; step <= diagonal; ++step) {
            int row = diagonal % 2 == 0 ? diagonal - step : step;
            int column = diagonal - row;
            if (row < 8 && column < 8)
                scan.order[index++] = static_cast<uint8_t>(row * 8 + column);
        }
    }
    return scan;
}

inline constexpr ZigzagScan kZigzag = BuildZigzagScan();

// No coefficient of a residual block exceeds a quarter of its SAD (no basis function
// weighs a sample by more than 1/2 in either direction), so a block with at most this
// SAD quantises to nothing as INTER, and its transform need not be run.
inline int32_t InterZeroSad(int qp)
{
    return 4 * (2 * qp - 1 + qp / 2) + 1;
}

// Both answer whether any level other than an INTRA block's DC is non-zero. The block
// forms transform and quantise in one fixed-point pass, straight from the samples (and
// the prediction); the others quantise coefficients ForwardDct made.
bool QuantiseIntraBlock(const uint8_t* source, int stride, int qp, int16_t levels[64]);
bool QuantiseInterBlock(const uint8_t* source, int stride, const uint8_t* predicted, int predictedStride, int qp,
                        int16_t levels[64]);
bool QuantiseIntra(const int32_t coefficients[64], int qp, int16_t levels[64]);
bool QuantiseInter(const int32_t coefficients[64], int qp, int16_t levels[64]);
// Reconstructed coefficients in raster order, as a decoder forms them.
void Dequantise(const int16_t levels[64], int qp, bool intra, int16_t coefficients[64]);
// A block as a decoder reconstructs it, into target: the INTRA samples, or the INTER
// residual added to the prediction (predicted not null), clipped to 0..255.
void ReconstructBlock(const int16_t levels[64], int qp, bool intra, const uint8_t* predicted, int predictedStride,
                      uint8_t* target, int stride);
// The INTRADC byte of an INTRA block.
void WriteIntraDc(CH263BitWriter& writer, const int16_t levels[64]);
// The coefficient events of a block; an INTRA block's start after its DC.
void WriteCoefficients(CH263BitWriter& writer, const int16_t levels[64], bool intra);
int CoefficientBits(const int16_t levels[64], bool intra);
