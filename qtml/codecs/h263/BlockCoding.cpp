#include "qtml/codecs/h263/BlockCoding.h"

#include <algorithm>

#include "qtml/codecs/h263/BlockSad.h"
#include "qtml/codecs/h263/Dct.h"
#include "qtml/codecs/h263/VlcTables.h"

namespace {

constexpr int kMaxLevel = 127;

// Levels of a block in raster order: floor((|c| - offset) / (2 qp)), limited, signed.
// Written without branches so that it vectorises; m + 0.5 keeps the float division
// exact for the integers m a block can hold. Answers whether a level from `first` on
// is non-zero.
bool QuantiseRaster(const int32_t coefficients[64], int first, int offset, int qp, int16_t raster[64])
{
    const float inverse = 1.0f / (2 * qp);
    for (int i = 0; i < 64; ++i) {
        int32_t c = coefficients[i];
        int32_t sign = c >> 31;
        int32_t magnitude = ((c ^ sign) - sign) - offset;
        magnitude = magnitude < 0 ? 0 : magnitude;
        int32_t level = static_cast<int32_t>((static_cast<float>(magnitude) + 0.5f) * inverse);
        level = level > kMaxLevel ? kMaxLevel : level;
        raster[i] = static_cast<int16_t>((level ^ sign) - sign);
    }
    int16_t any = 0;
    for (int i = first; i < 64; ++i)
        any |= raster[i];
    return any != 0;
}

void Scan(const int16_t raster[64], int16_t levels[64])
{
    for (int i = 0; i < 64; ++i)
        levels[i] = raster[kZigzag.order[i]];
}

// The INTRADC level from the exact DC coefficient, the block sum over 8.
int16_t IntraDcLevel(int32_t coefficient)
{
    int32_t dc = (coefficient + 4) >> 3;
    return static_cast<int16_t>(dc < 1 ? 1 : (dc > 254 ? 254 : dc));
}

int LastNonZero(const int16_t levels[64], int first)
{
    for (int i = 63; i >= first; --i) {
        if (levels[i] != 0)
            return i;
    }
    return -1;
}

} // namespace

bool QuantiseIntra(const int32_t coefficients[64], int qp, int16_t levels[64])
{
    int16_t raster[64];
    bool coded = QuantiseRaster(coefficients, 1, 0, qp, raster);
    if (coded)
        Scan(raster, levels);
    else
        std::fill(levels + 1, levels + 64, int16_t{0});
    levels[0] = IntraDcLevel(coefficients[0]);
    return coded;
}

bool QuantiseIntraBlock(const uint8_t* source, int stride, int qp, int16_t levels[64])
{
    static const uint8_t kZeros[8] = {};
    int16_t raster[64];
    bool coded = ForwardDctQuantise(source, stride, nullptr, 0, qp, 0, 1, raster);
    if (coded)
        Scan(raster, levels);
    else
        std::fill(levels + 1, levels + 64, int16_t{0});
    levels[0] = IntraDcLevel((Sad8(source, stride, kZeros, 0) + 4) >> 3);
    return coded;
}

// TMN's dead zones: none for INTRA, half a step size for INTER, whose residuals are
// cheaper to drop.
bool QuantiseInter(const int32_t coefficients[64], int qp, int16_t levels[64])
{
    int16_t raster[64];
    bool coded = QuantiseRaster(coefficients, 0, qp / 2, qp, raster);
    if (coded)
        Scan(raster, levels);
    else
        std::fill(levels, levels + 64, int16_t{0});
    return coded;
}

bool QuantiseInterBlock(const uint8_t* source, int stride, const uint8_t* predicted, int predictedStride, int qp,
                        int16_t levels[64])
{
    int16_t raster[64];
    bool coded = ForwardDctQuantise(source, stride, predicted, predictedStride, qp, qp / 2, 0, raster);
    if (coded)
        Scan(raster, levels);
    else
        std::fill(levels, levels + 64, int16_t{0});
    return coded;
}

void Dequantise(const int16_t levels[64], int qp, bool intra, int16_t coefficients[64])
{
    int first = 0;
    if (intra) {
        coefficients[0] = static_cast<int16_t>(levels[0] * 8);
        first = 1;
    }
    const int evenCorrection = qp % 2 == 0 ? 1 : 0;
    for (int i = first; i < 64; ++i) {
        int level = levels[i];
        int value = 0;
        if (level != 0) {
            int magnitude = qp * (2 * (level < 0 ? -level : level) + 1) - evenCorrection;
            value = level < 0 ? -magnitude : magnitude;
            value = value < -2048 ? -2048 : (value > 2047 ? 2047 : value);
        }
        coefficients[kZigzag.order[i]] = static_cast<int16_t>(value);
    }
}

void WriteIntraDc(CH263BitWriter& writer, const int16_t levels[64])
{
    // 128 is sent as 255: the codes 0 and 128 are not used.
    writer.Put(levels[0] == 128 ? 255 : static_cast<uint32_t>(levels[0]), 8);
}

void WriteCoefficients(CH263BitWriter& writer, const int16_t levels[64], bool intra)
{
    const int first = intra ? 1 : 0;
    const int last = LastNonZero(levels, first);
    int run = 0;
    for (int i = first; i <= last; ++i) {
        int level = levels[i];
        if (level == 0) {
            ++run;
            continue;
        }
        int isLast = i == last ? 1 : 0;
        int magnitude = level < 0 ? -level : level;
        VlcCode vlc = TcoefCode(isLast, run, magnitude);
        if (vlc.length != 0) {
            writer.Put(vlc.code, vlc.length);
            writer.Put(level < 0 ? 1 : 0, 1);
        } else {
            writer.Put(kTcoefEscape.code, kTcoefEscape.length);
            writer.Put(static_cast<uint32_t>(isLast), 1);
            writer.Put(static_cast<uint32_t>(run), 6);
            writer.Put(static_cast<uint32_t>(level) & 0xFF, 8);
        }
        run = 0;
    }
}

int CoefficientBits(const int16_t levels[64], bool intra)
{
    const int first = intra ? 1 : 0;
    const int last = LastNonZero(levels, first);
    int bits = 0;
    int run = 0;
    for (int i = first; i <= last; ++i) {
        if (levels[i] == 0) {
            ++run;
            continue;
        }
        bits += TcoefBits(i == last ? 1 : 0, run, levels[i]);
        run = 0;
    }
    return bits;
}
