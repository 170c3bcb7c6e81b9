/*
 * Keeps an encoder's running state from picture to picture. StartPicture plans a picture and
 * answers its first quantiser, CodeWithin in the header codes it and asks CoarserQp for the next
 * quantiser after a pass over the room, and EndPicture books the final result. A repeated picture
 * goes through PictureRepeated instead. Both closing calls advance the frame number, on which the
 * key-frame test rests.
 */
#include "qtml/codecs/h263/PictureSequence.h"

#include <algorithm>
#include <cmath>
#include <new>

bool CPictureSequence::Open(int mbColumns, int mbRows, double frameRate, int keyFrameInterval, uint32_t dataRate,
                            int fixedQp, bool qualityBoundsRate, uint32_t peakRate)
{
    m_macroblocks = mbColumns * mbRows;
    m_keyFrameInterval = keyFrameInterval;
    m_qualityBoundsRate = qualityBoundsRate;
    m_complexity.reset(new (std::nothrow) int32_t[m_macroblocks]);
    if (!m_complexity || !m_motion.Open(mbColumns, mbRows) || !m_refresh.Open(m_macroblocks)
        || !m_meter.Open(frameRate))
        return false;
    if (!m_rate.Open(dataRate, frameRate, keyFrameInterval, m_macroblocks, fixedQp))
        return false;
    m_lastQp = fixedQp;
    m_qualityQp = fixedQp;
    m_peak.Open(peakRate, keyFrameInterval);
    m_frameNumber = 0;
    return true;
}

bool CPictureSequence::IntraIsDue() const
{
    // With an interval of 12, frames 0, 12 and 24 are due; with 0, just the first. Repeated
    // pictures count as frames too.
    return m_frameNumber == 0 || (m_keyFrameInterval > 0 && m_frameNumber % m_keyFrameInterval == 0);
}

int CPictureSequence::StartPicture(bool intra, const CPicture& current, const CPicture& reference)
{
    // The search must use the last picture's quantiser, since this picture's is planned from the
    // complexity measured after it.
    if (intra)
        m_motion.Reset();
    else
        m_motion.Estimate(current, reference, m_lastQp);
    m_motion.MeasureComplexity(current, intra, m_complexity.get());
    const double peakShare = m_peak.Share(m_meter, m_frameNumber, intra, m_rate.IntraWeight());
    int qp = m_rate.StartPicture(intra, m_complexity.get(), peakShare);
    // The rate control must hear of the raised quantiser, because it keeps its macroblock
    // quantisers within a range around the picture's.
    if (m_qualityBoundsRate && !m_rate.IsFixed() && qp < m_qualityQp) {
        qp = m_qualityQp;
        m_rate.RaisePictureQp(qp);
    }
    return qp;
}

int CPictureSequence::CoarserQp(int qp, uint64_t bits, uint64_t room)
{
    // Texture bits go about as 1 / qp; a pass cut short has fewer bits than the
    // picture would, so this undershoots the step rather than overshoots it.
    const int predicted = static_cast<int>(std::ceil(qp * static_cast<double>(bits) / std::max<uint64_t>(1, room)));
    // At qp 10, 30000 bits over a room of 20000 give 15. The step of at least one makes the passes
    // end at kMaxQp.
    qp = std::min(CRateController::kMaxQp, std::max(qp + 1, predicted));
    m_rate.RaisePictureQp(qp);
    return qp;
}

void CPictureSequence::EndPicture(bool intra, uint64_t bits, uint64_t textureBits, double meanQp,
                                  const CCodedMacroblocks& coded)
{
    m_rate.EndPicture(intra, bits, textureBits, meanQp, coded.Bits());
    if (intra) {
        m_refresh.Reset();
    } else {
        for (int mb = 0; mb < m_macroblocks; ++mb)
            m_refresh.Update(mb, coded.ModeAt(mb) == CCodedMacroblocks::kIntra);
    }
    m_meter.Add(bits);
    m_lastQp = static_cast<int>(std::lround(meanQp));
    ++m_frameNumber;
}

void CPictureSequence::PictureRepeated(uint64_t bits)
{
    m_rate.PictureRepeated(bits);
    for (int mb = 0; mb < m_macroblocks; ++mb)
        m_refresh.Update(mb, false);
    m_meter.Add(bits);
    ++m_frameNumber;
}
