// The PCM format an audio data source works with, read and written as a whole under a
// lock of its own for the same reason as the video format. Integer samples of 8 bits
// are unsigned, wider ones signed, little-endian.
#pragma once

#include <cstdint>

#include "engine/ExportStream.h"
#include "utils/SyncLock.h"

struct AudioFormat {
    int32_t sampleRate = 0;
    int16_t channels = 0;
    int16_t bitsPerSample = 0;
    bool floatingPoint = false;  // IEEE samples of bitsPerSample; otherwise integers
};

class CAudioExportStream : public CExportStream {
public:
    AudioFormat Format() const
    {
        CSyncGuard guard(m_formatLock);
        return m_format;
    }
    void SetFormat(const AudioFormat& format)
    {
        CSyncGuard guard(m_formatLock);
        m_format = format;
    }

private:
    mutable CSyncLock m_formatLock;
    AudioFormat m_format;
};
