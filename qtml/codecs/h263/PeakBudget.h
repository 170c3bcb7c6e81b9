// Plans pictures under a level's peak rate: no second of pictures may carry more bits
// than the peak allows. Shared by the H.263 and MPEG-4 encoders, which plan alike.
#pragma once

#include <cstdint>

#include "qtml/codecs/h263/BitRateMeter.h"

class CPeakBudget {
public:
    // peakRate: bits per second a second of pictures holds at most; 0: no limit.
    void Open(uint32_t peakRate, int keyFrameInterval);
    // The most bits the next picture may take for no second to pass the peak.
    uint64_t Room(const CBitRateMeter& meter) const;
    // The bits picture frameNumber is planned to take at most under the peak, leaving
    // the pictures after it their shares of every second it is part of; INTRA pictures
    // weigh intraWeight times a P picture.
    double Share(const CBitRateMeter& meter, uint32_t frameNumber, bool intra, double intraWeight) const;

private:
    uint32_t m_peakRate = 0;
    int m_keyFrameInterval = 0;
};
