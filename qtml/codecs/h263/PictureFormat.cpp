/*
 * Settles how a size and frame rate are expressed in an H.263 picture header, and writes that
 * header. Open chooses the source format, the bit limit and the clock; WriteHeader only reads
 * them, so a successful Open comes first. Standard sizes get the short header and the standard
 * clock, others the extended header and, where one fits, a custom clock.
 */
#include "qtml/codecs/h263/PictureFormat.h"

#include <cmath>

namespace {

struct StandardFormat {
    int width;
    int height;
    int code;
    uint32_t maxKbits;
};

constexpr StandardFormat kStandardFormats[] = {
    {128, 96, 1, 64}, {176, 144, 2, 64}, {352, 288, 3, 256}, {704, 576, 4, 512}, {1408, 1152, 5, 1024},
};

constexpr double kStandardClock = 30000.0 / 1001.0;
constexpr int kPsc = 0x20; // 0000 0000 0000 0000 1 00000
constexpr int kPscBits = 22;

const StandardFormat* FindStandard(int width, int height)
{
    for (const StandardFormat& format : kStandardFormats) {
        if (format.width == width && format.height == height)
            return &format;
    }
    return nullptr;
}

} // namespace

bool CPictureFormat::IsStandardSize(int width, int height)
{
    return FindStandard(width, height) != nullptr;
}

bool CPictureFormat::IsCodableSize(int width, int height)
{
    if (IsStandardSize(width, height))
        return true;
    // The upper bounds fit the 9-bit size fields of WriteHeader: width 2048 is sent as 511, height
    // 1152 as 288.
    return width >= 4 && width <= 2048 && height >= 4 && height <= 1152 && width % 4 == 0 && height % 4 == 0;
}

bool CPictureFormat::Open(int width, int height, double frameRate)
{
    // Written as a negation so that a NaN frame rate is refused as well.
    if (!IsCodableSize(width, height) || !(frameRate > 0.0))
        return false;
    m_width = width;
    m_height = height;
    m_clockDivisor = 0;
    m_clockConversion = 0;
    m_ticksPerFrame = 1;
    // At 25 pictures a second this is about 1.2 ticks a picture.
    m_standardTicksPerFrame = kStandardClock / frameRate;
    const StandardFormat* standard = FindStandard(width, height);
    if (standard != nullptr) {
        m_sourceFormat = standard->code;
        m_maxPictureBits = standard->maxKbits * 1024;
        return true;
    }
    m_sourceFormat = kCustom;
    const long pixels = static_cast<long>(width) * height;
    // Other sizes take the limit of the smallest standard area that holds them: 320x240 has 76800
    // pixels and gets 256 * 1024 bits.
    m_maxPictureBits = (pixels <= 25344 ? 64u : pixels <= 101376 ? 256u : pixels <= 405504 ? 512u : 1024u) * 1024;
    // The smallest clock that is a whole multiple of the frame rate and that the
    // 7-bit divisor can express gives exact temporal references.
    for (uint32_t ticks = 1; ticks <= 8 && m_clockDivisor == 0; ++ticks) {
        for (int conversion = 0; conversion <= 1; ++conversion) {
            // At 25 pictures a second the divisor is 72 with one tick. At 10 it would be 180, too
            // large for 7 bits, so two ticks with 90 are taken.
            double divisor = 1800000.0 / ((1000.0 + conversion) * frameRate * ticks);
            long rounded = std::lround(divisor);
            if (rounded >= 1 && rounded <= 127 && std::fabs(divisor - rounded) < 1e-3 * rounded) {
                m_clockDivisor = static_cast<int>(rounded);
                m_clockConversion = conversion;
                m_ticksPerFrame = ticks;
                break;
            }
        }
    }
    // If nothing fitted, the divisor is still 0 and the header falls back to the standard clock.
    return true;
}

void CPictureFormat::WriteHeader(CH263BitWriter& writer, bool intra, int qp, uint32_t frameNumber) const
{
    writer.Put(kPsc, kPscBits);
    // The product is rounded, not the step, so errors do not add up: at 25 pictures a second,
    // frames 0 to 5 get 0, 1, 2, 4, 5, 6.
    uint32_t reference = HasCustomClock()
        ? frameNumber * m_ticksPerFrame
        : static_cast<uint32_t>(std::llround(frameNumber * m_standardTicksPerFrame));
    writer.Put(reference & 0xFF, 8);
    // PTYPE: marker, H.261 distinction, split screen, document camera, freeze release.
    writer.Put(0x10, 5);
    if (IsStandard()) {
        writer.Put(static_cast<uint32_t>(m_sourceFormat), 3);
        writer.Put(intra ? 0 : 1, 1);
        writer.Put(0, 4); // no unrestricted vectors, arithmetic coding, advanced prediction, PB-frames
        writer.Put(static_cast<uint32_t>(qp), 5);
        writer.Put(0, 1); // CPM
        writer.Put(0, 1); // PEI
        return;
    }
    writer.Put(7, 3); // extended PTYPE
    writer.Put(1, 3); // UFEP: OPPTYPE follows
    writer.Put(static_cast<uint32_t>(m_sourceFormat), 3);
    writer.Put(HasCustomClock() ? 1 : 0, 1);
    writer.Put(0, 10); // none of the optional modes
    writer.Put(0x8, 4); // 1 0 0 0
    writer.Put(intra ? 0 : 1, 3);
    writer.Put(0, 3); // no RPR, RRU; rounding type 0
    writer.Put(1, 3); // 0 0 1
    writer.Put(0, 1); // CPM
    writer.Put(1, 4); // square pixels
    // Width is sent less one, height is not: 320x240 gives 79 and 60, with a marker bit between.
    writer.Put(static_cast<uint32_t>(m_width / 4 - 1), 9);
    writer.Put(1, 1);
    writer.Put(static_cast<uint32_t>(m_height / 4), 9);
    if (HasCustomClock()) {
        writer.Put(static_cast<uint32_t>(m_clockConversion), 1);
        writer.Put(static_cast<uint32_t>(m_clockDivisor), 7);
        // Extends the reference to 10 bits: tick 600 is sent as 88 above and 2 here.
        writer.Put((reference >> 8) & 0x3, 2); // ETR
    }
    writer.Put(static_cast<uint32_t>(qp), 5);
    writer.Put(0, 1); // PEI
}
