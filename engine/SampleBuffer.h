// One queued copy of a media sample: its bytes and its times in seconds.
#pragma once

#include "utils/ByteBuffer.h"

class CSampleBuffer : public CByteBuffer {
public:
    double Start() const { return m_start; }
    double Duration() const { return m_duration; }
    void SetStart(double seconds) { m_start = seconds; }
    void SetDuration(double seconds) { m_duration = seconds; }

private:
    double m_start = 0.0;
    double m_duration = 0.0;
};
