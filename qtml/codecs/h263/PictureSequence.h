// What the H.263 and MPEG-4 encoders keep from one picture to the next around their
// coders: the motion search, the rate control with its peak budget, the intra refresh
// and the meter of the bits sent. Both plan, re-code and repeat pictures alike; only
// the coding of a picture differs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "qtml/codecs/h263/BitRateMeter.h"
#include "qtml/codecs/h263/CodedMacroblocks.h"
#include "qtml/codecs/h263/IntraRefresh.h"
#include "qtml/codecs/h263/MotionEstimator.h"
#include "qtml/codecs/h263/PeakBudget.h"
#include "qtml/codecs/h263/Picture.h"
#include "qtml/codecs/h263/RateController.h"

class CPictureSequence {
public:
    // dataRate 0: every picture at fixedQp. qualityBoundsRate: with a data rate, fixedQp
    // is the finest quantiser a picture takes. peakRate 0: no peak.
    bool Open(int mbColumns, int mbRows, double frameRate, int keyFrameInterval, uint32_t dataRate, int fixedQp,
              bool qualityBoundsRate, uint32_t peakRate);

    // Whether the next picture is INTRA, a key frame.
    bool IntraIsDue() const;
    // Whether the next picture, a P picture, should repeat the last.
    bool ShouldRepeat() const { return m_rate.ShouldRepeatPicture(); }

    // Searches current's motion against reference and plans its bits: answers the
    // quantiser of its first pass.
    int StartPicture(bool intra, const CPicture& current, const CPicture& reference);
    // The most bits the picture may take: maxBits, or less under the peak.
    uint64_t Room(uint64_t maxBits) const { return std::min<uint64_t>(maxBits, m_peak.Room(m_meter)); }
    // Codes the picture by code(qp, bitLimit), which answers a result with its bits, and
    // again at a coarser quantiser while it passes room. Answers the last pass.
    template <class Code>
    auto CodeWithin(uint64_t room, int qp, Code code);
    // After a picture coded in bits at meanQp; coded tells which macroblocks went INTRA.
    void EndPicture(bool intra, uint64_t bits, uint64_t textureBits, double meanQp,
                    const CCodedMacroblocks& coded);
    // After the last picture was repeated in bits.
    void PictureRepeated(uint64_t bits);

    uint32_t FrameNumber() const { return m_frameNumber; }
    int LastQp() const { return m_lastQp; }
    const CMotionEstimator& Motion() const { return m_motion; }
    const CIntraRefresh& Refresh() const { return m_refresh; }
    const CRateController& Rate() const { return m_rate; }
    const CBitRateMeter& Meter() const { return m_meter; }

private:
    // The quantiser of the next pass after one of bits over room at qp.
    int CoarserQp(int qp, uint64_t bits, uint64_t room);

    CMotionEstimator m_motion;
    CIntraRefresh m_refresh;
    CRateController m_rate;
    CBitRateMeter m_meter;
    CPeakBudget m_peak;
    std::unique_ptr<int32_t[]> m_complexity;
    int m_macroblocks = 0;
    int m_keyFrameInterval = 0;
    bool m_qualityBoundsRate = false;
    uint32_t m_frameNumber = 0;
    int m_lastQp = 0;
    int m_qualityQp = 0;
};

template <class Code>
auto CPictureSequence::CodeWithin(uint64_t room, int qp, Code code)
{
    for (;;) {
        // Only the coarsest pass must be whole: any other over the room is coded again.
        const uint64_t limit = qp == CRateController::kMaxQp ? UINT64_MAX : room;
        auto result = code(qp, limit);
        if (result.bits <= room || qp == CRateController::kMaxQp)
            return result;
        qp = CoarserQp(qp, result.bits, room);
    }
}
