#include "qtml/codecs/h263/BlockCoding.h"

#include <emmintrin.h>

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

// Bit i set where levels[i] is non-zero, from `first` on.
uint64_t NonZeroMask(const int16_t levels[64], int first)
{
    uint64_t mask = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i)), zero);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i + 8)), zero);
        const uint32_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
        mask |= static_cast<uint64_t>(~zeros & 0xFFFF) << i;
    }
    return mask & (~uint64_t{0} << first);
}

inline void Clear(int16_t values[64])
{
    for (int i = 0; i < 64; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), _mm_setzero_si128());
}

// Position in the scan of each raster position.
constexpr ZigzagScan BuildRasterToZigzag()
{
    ZigzagScan inverse{};
    for (int i = 0; i < 64; ++i)
        inverse.order[kZigzag.order[i]] = static_cast<uint8_t>(i);
    return inverse;
}

constexpr ZigzagScan kRasterToZigzag = BuildRasterToZigzag();

// Blocks have few non-zero levels: only those are moved.
void Scan(const int16_t raster[64], int16_t levels[64])
{
    Clear(levels);
    for (uint64_t mask = NonZeroMask(raster, 0); mask != 0; mask &= mask - 1) {
        const int p = __builtin_ctzll(mask);
        levels[kRasterToZigzag.order[p]] = raster[p];
    }
}

// The INTRADC level from the exact DC coefficient, the block sum over 8.
int16_t IntraDcLevel(int32_t coefficient)
{
    int32_t dc = (coefficient + 4) >> 3;
    return static_cast<int16_t>(dc < 1 ? 1 : (dc > 254 ? 254 : dc));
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

// In raster order, eight at a time: qp (2 |level| + 1), less one for an even qp, signed
// and limited to -2048..2047; zero levels stay zero.
void Dequantise(const int16_t levels[64], int qp, bool intra, int16_t coefficients[64])
{
    int16_t raster[64];
    Clear(raster);
    for (uint64_t mask = NonZeroMask(levels, 0); mask != 0; mask &= mask - 1) {
        const int i = __builtin_ctzll(mask);
        raster[kZigzag.order[i]] = levels[i];
    }
    const __m128i step = _mm_set1_epi16(static_cast<short>(2 * qp));
    const __m128i offset = _mm_set1_epi16(static_cast<short>(qp - (qp % 2 == 0 ? 1 : 0)));
    const __m128i low = _mm_set1_epi16(-2048), high = _mm_set1_epi16(2047);
    for (int i = 0; i < 64; i += 8) {
        const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raster + i));
        const __m128i sign = _mm_srai_epi16(level, 15);
        const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(level, sign), sign);
        __m128i value = _mm_add_epi16(_mm_mullo_epi16(magnitude, step), offset);
        value = _mm_andnot_si128(_mm_cmpeq_epi16(level, _mm_setzero_si128()), value);
        value = _mm_sub_epi16(_mm_xor_si128(value, sign), sign);
        value = _mm_max_epi16(low, _mm_min_epi16(high, value));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + i), value);
    }
    if (intra)
        coefficients[0] = static_cast<int16_t>(levels[0] * 8);
}

void ReconstructBlock(const int16_t levels[64], int qp, bool intra, const uint8_t* predicted, int predictedStride,
                      uint8_t* target, int stride)
{
    int16_t coefficients[64];
    int16_t samples[64];
    Dequantise(levels, qp, intra, coefficients);
    InverseDct(coefficients, samples);
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + y * 8));
        if (predicted != nullptr) {
            const __m128i prediction = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(predicted + y * predictedStride));
            row = _mm_add_epi16(row, _mm_unpacklo_epi8(prediction, zero));
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target + y * stride), _mm_packus_epi16(row, zero));
    }
}

void WriteIntraDc(CH263BitWriter& writer, const int16_t levels[64])
{
    // 128 is sent as 255: the codes 0 and 128 are not used.
    writer.Put(levels[0] == 128 ? 255 : static_cast<uint32_t>(levels[0]), 8);
}

// Events go from one non-zero level to the next: the run is the gap between them.
void WriteCoefficients(CH263BitWriter& writer, const int16_t levels[64], bool intra)
{
    uint64_t mask = NonZeroMask(levels, intra ? 1 : 0);
    int previous = intra ? 0 : -1;
    while (mask != 0) {
        const int i = __builtin_ctzll(mask);
        mask &= mask - 1;
        const int run = i - previous - 1;
        previous = i;
        const int level = levels[i];
        const int isLast = mask == 0 ? 1 : 0;
        const uint32_t negative = level < 0 ? 1 : 0;
        VlcCode vlc = TcoefCode(isLast, run, level < 0 ? -level : level);
        if (vlc.length != 0) {
            writer.Put(static_cast<uint32_t>(vlc.code) << 1 | negative, vlc.length + 1);
        } else {
            writer.Put(kTcoefEscape.code, kTcoefEscape.length);
            writer.Put(static_cast<uint32_t>(isLast) << 14 | static_cast<uint32_t>(run) << 8
                           | (static_cast<uint32_t>(level) & 0xFF),
                       15);
        }
    }
}

int CoefficientBits(const int16_t levels[64], bool intra)
{
    uint64_t mask = NonZeroMask(levels, intra ? 1 : 0);
    int previous = intra ? 0 : -1;
    int bits = 0;
    while (mask != 0) {
        const int i = __builtin_ctzll(mask);
        mask &= mask - 1;
        bits += TcoefBits(mask == 0 ? 1 : 0, i - previous - 1, levels[i]);
        previous = i;
    }
    return bits;
}
