// The video format a video data source works with, and the layout of its frames, settled
// once when the format is set rather than for every frame. Pins and the host change the
// format on their threads while the streaming and export threads read it, so both are
// read and written together under a lock of their own: a reader never sees half of a
// change, and holds the lock only for the copy of a few fields.
#pragma once

#include "engine/ExportStream.h"
#include "engine/VideoFormat.h"
#include "engine/VideoFrameLayout.h"
#include "utils/SyncLock.h"

class CVideoExportStream : public CExportStream {
public:
    VideoFormat Format() const;
    // The format, and the layout settled for it (empty for a format it refuses).
    VideoFormat Format(CVideoFrameLayout& layout) const;
    CVideoFrameLayout Layout() const;
    void SetFormat(const VideoFormat& format);

private:
    mutable CSyncLock m_formatLock;
    VideoFormat m_format;
    CVideoFrameLayout m_layout;
};
