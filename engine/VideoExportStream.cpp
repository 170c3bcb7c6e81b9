/*
 * Passes the format in and out as a copy made under the lock.
 */
#include "engine/VideoExportStream.h"

VideoFormat CVideoExportStream::Format() const
{
    CSyncGuard guard(m_formatLock);
    return m_format;
}

void CVideoExportStream::SetFormat(const VideoFormat& format)
{
    CSyncGuard guard(m_formatLock);
    m_format = format;
}
