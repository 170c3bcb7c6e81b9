/*
 * Turns the 64 DCT coefficients of a block into quantised levels and back, and writes levels as
 * variable-length codes or counts their bits. Levels are kept in zigzag order and coefficients in
 * block order; kZigzag converts between them in both directions. The INTRA DC has its own fixed
 * scale and its own 8-bit code, so the coefficient routines start at index 1 for INTRA blocks.
 */
#include "qtml/h263/BlockCoding.h"

#include "qtml/h263/VlcTables.h"

namespace {

// The largest magnitude that fits the escape code's 8-bit signed level both ways.
constexpr int kMaxLevel = 127;
constexpr int kReciprocalBits = 20;

// floor(n / (2 qp)) as a multiplication, exact for every n a block can hold.
struct Reciprocals {
    uint32_t ofDoubleQp[32];
    constexpr Reciprocals() : ofDoubleQp{}
    {
        // Rounded up, since rounding down would miss exact multiples. For qp 5 the entry is
        // 104858, and 50 * 104858 >> 20 is 5; with 104857 it would be 4. Entry 0 stays 0, so qp
        // must be 1 to 31.
        for (int qp = 1; qp < 32; ++qp)
            ofDoubleQp[qp] = ((1u << kReciprocalBits) + 2 * qp - 1) / (2 * qp);
    }
};

constexpr Reciprocals kReciprocals;

// Magnitudes below `offset` fall into the dead zone; TMN's choices: none for INTRA,
// half a step size for INTER, whose residuals are cheaper to drop.
inline int16_t Quantise(int32_t coefficient, int offset, uint32_t reciprocal)
{
    int32_t magnitude = (coefficient < 0 ? -coefficient : coefficient) - offset;
    if (magnitude <= 0)
        return 0;
    // The product must fit 32 bits: at qp 1 the reciprocal is 2^19, which allows magnitudes up to
    // 8191.
    int32_t level = static_cast<int32_t>((static_cast<uint32_t>(magnitude) * reciprocal) >> kReciprocalBits);
    if (level > kMaxLevel)
        level = kMaxLevel;
    return static_cast<int16_t>(coefficient < 0 ? -level : level);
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
    // The DC step is 8 whatever qp is, and the clamp keeps out 0 and 255: a coefficient of 1024
    // gives 128.
    int32_t dc = (coefficients[0] + 4) >> 3;
    levels[0] = static_cast<int16_t>(dc < 1 ? 1 : (dc > 254 ? 254 : dc));
    uint32_t reciprocal = kReciprocals.ofDoubleQp[qp];
    bool coded = false;
    for (int i = 1; i < 64; ++i) {
        levels[i] = Quantise(coefficients[kZigzag.order[i]], 0, reciprocal);
        coded |= levels[i] != 0;
    }
    // Tells whether there is an AC level to send; the DC does not count, as it is written
    // separately.
    return coded;
}

bool QuantiseInter(const int32_t coefficients[64], int qp, int16_t levels[64])
{
    uint32_t reciprocal = kReciprocals.ofDoubleQp[qp];
    // At qp 10 the offset is 5, so a coefficient of 24 gives (24 - 5) / 20 = 0 and 25 gives 1.
    int offset = qp / 2;
    bool coded = false;
    for (int i = 0; i < 64; ++i) {
        levels[i] = Quantise(coefficients[kZigzag.order[i]], offset, reciprocal);
        coded |= levels[i] != 0;
    }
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
            // Rebuilds to the middle of the step, made odd for even qp: level 2 gives 49 at qp 10
            // and 25 at qp 5.
            int magnitude = qp * (2 * (level < 0 ? -level : level) + 1) - evenCorrection;
            value = level < 0 ? -magnitude : magnitude;
            value = value < -2048 ? -2048 : (value > 2047 ? 2047 : value);
        }
        coefficients[kZigzag.order[i]] = static_cast<int16_t>(value);
    }
}

void WriteIntraDc(CBitWriter& writer, const int16_t levels[64])
{
    // 128 is sent as 255: the codes 0 and 128 are not used.
    writer.Put(levels[0] == 128 ? 255 : static_cast<uint32_t>(levels[0]), 8);
}

void WriteCoefficients(CBitWriter& writer, const int16_t levels[64], bool intra)
{
    const int first = intra ? 1 : 0;
    // With no level set this is -1 and the loop writes nothing. Zeros after the last level are not
    // sent; its last flag ends the block.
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
            // Combinations without a code of their own are spelled out as last flag, run and level
            // in two's complement, so -3 goes as 253 and needs no sign bit.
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
        // Runs and the last flag must be formed just as in WriteCoefficients, or the count would
        // not match what is written.
        bits += TcoefBits(i == last ? 1 : 0, run, levels[i]);
        run = 0;
    }
    return bits;
}
