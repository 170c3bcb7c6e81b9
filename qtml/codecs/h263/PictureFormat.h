// What the picture header says about size and time: one of the five standard source
// formats in PTYPE, or PLUSPTYPE with a custom format (CPFMT, square pixels) for any
// other size in multiples of 4; a custom picture clock (CPCFC) when the frame rate is
// an exact fraction of 1.8 MHz, else the standard 29.97 Hz clock for the temporal
// reference. Also the largest picture the format allows (BPPmaxKb).
#pragma once

#include <cstdint>

#include "qtml/codecs/h263/H263BitWriter.h"

class CPictureFormat {
public:
    // False for sizes H.263 cannot carry or a frame rate that is not positive.
    bool Open(int width, int height, double frameRate);

    bool IsStandard() const { return m_sourceFormat != kCustom; }
    bool HasCustomClock() const { return m_clockDivisor != 0; }
    uint32_t MaxPictureBits() const { return m_maxPictureBits; }
    void WriteHeader(CH263BitWriter& writer, bool intra, int qp, uint32_t frameNumber) const;

    static bool IsStandardSize(int width, int height);
    static bool IsCodableSize(int width, int height);

private:
    static constexpr int kCustom = 6;

    int m_width = 0;
    int m_height = 0;
    int m_sourceFormat = 0;         // 1..5 standard, 6 custom
    int m_clockDivisor = 0;         // custom clock: 1.8 MHz / (divisor * (1000 or 1001))
    int m_clockConversion = 0;      // 0: 1000, 1: 1001
    uint32_t m_ticksPerFrame = 1;   // with a custom clock
    double m_standardTicksPerFrame = 1.0;
    uint32_t m_maxPictureBits = 0;
};
