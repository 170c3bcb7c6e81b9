// What a coder keeps of each macroblock of the picture it coded last: how it was
// coded and its bits, for the intra refresh and the rate controller, and its vector
// as coded, which those after it are predicted from (zero for INTRA and skipped).
#pragma once

#include <cstdint>
#include <memory>

#include "qtml/codecs/h263/MotionEstimator.h"

class CCodedMacroblocks {
public:
    enum Mode : uint8_t { kSkipped, kInter, kIntra };

    bool Open(int count);
    void Record(int mb, Mode mode, uint64_t bits)
    {
        m_modes[mb] = mode;
        m_bits[mb] = static_cast<uint32_t>(bits);
    }
    Mode ModeAt(int mb) const { return m_modes[mb]; }
    const uint32_t* Bits() const { return m_bits.get(); }
    MotionVector* Vectors() { return m_vectors.get(); }

private:
    std::unique_ptr<Mode[]> m_modes;
    std::unique_ptr<uint32_t[]> m_bits;
    std::unique_ptr<MotionVector[]> m_vectors;
};
