#include "engine/VideoExportStream.h"

#include "engine/PixelFormat.h"

VideoFormat CVideoExportStream::Format() const
{
    CSyncGuard guard(m_formatLock);
    return m_format;
}

void CVideoExportStream::SetFormat(const VideoFormat& format)
{
    CSyncGuard guard(m_formatLock);
    if (format.width != m_format.width || format.pixelFormat != m_format.pixelFormat)
        m_rowBytes = 0;
    m_format = format;
}

int32_t CVideoExportStream::RowBytes() const
{
    CSyncGuard guard(m_formatLock);
    if (m_rowBytes == 0)
        m_rowBytes = BytesPerRow(m_format.pixelFormat, m_format.width);
    return m_rowBytes;
}
