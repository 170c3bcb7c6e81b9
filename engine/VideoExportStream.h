// The video format a video data source works with. Pins and the host change it on
// their threads while the export thread reads it, so it is read and written as a whole
// under a lock of its own: a reader never sees half of a change.
#pragma once

#include <cstdint>

#include "engine/ExportStream.h"
#include "utils/SyncLock.h"

struct VideoFormat {
    int16_t width = 0;
    int16_t height = 0;
    bool topDown = true;
    double frameRate = 0.0;
    double aspect = 0.0;
    int32_t pixelFormat = 0;
};

class CVideoExportStream : public CExportStream {
public:
    VideoFormat Format() const;
    void SetFormat(const VideoFormat& format);
    // Bytes per row of the current format, computed again after width or pixel format change.
    int32_t RowBytes() const;

private:
    mutable CSyncLock m_formatLock;
    VideoFormat m_format;
    mutable int32_t m_rowBytes = 0;
};
