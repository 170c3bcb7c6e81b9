// The video format a video data source works with. Pins and the host change it on
// their threads while the export thread reads it, so it is read and written as a whole
// under a lock of its own: a reader never sees half of a change.
#pragma once

#include <cstdint>

#include "engine/ExportStream.h"
#include "utils/SyncLock.h"

struct VideoFormat {
    int16_t width = 0;  // of the picture
    int16_t height = 0;
    bool topDown = true;
    double frameRate = 0.0;
    double aspect = 0.0;
    int32_t pixelFormat = 0;
    // The frame in a sample, when the picture is only part of it: its width in pixels
    // (which sets the row pitch) and height, and where the picture's top left corner
    // lies, counted from the top row. 0 in a size: as the picture.
    int32_t bufferWidth = 0;
    int32_t bufferHeight = 0;
    int32_t left = 0;
    int32_t top = 0;
};

class CVideoExportStream : public CExportStream {
public:
    VideoFormat Format() const;
    void SetFormat(const VideoFormat& format);

private:
    mutable CSyncLock m_formatLock;
    VideoFormat m_format;
};
