#include "engine/VideoExportStream.h"

VideoFormat CVideoExportStream::Format() const
{
    CSyncGuard guard(m_formatLock);
    return m_format;
}

VideoFormat CVideoExportStream::Format(CVideoFrameLayout& layout) const
{
    CSyncGuard guard(m_formatLock);
    layout = m_layout;
    return m_format;
}

CVideoFrameLayout CVideoExportStream::Layout() const
{
    CSyncGuard guard(m_formatLock);
    return m_layout;
}

void CVideoExportStream::SetFormat(const VideoFormat& format)
{
    CVideoFrameLayout layout;
    layout.Set(format);
    CSyncGuard guard(m_formatLock);
    m_format = format;
    m_layout = layout;
}
