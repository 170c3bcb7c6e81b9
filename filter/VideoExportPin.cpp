#include "filter/VideoExportPin.h"

#include "engine/ExportEngine.h"
#include "filter/ExportFilter.h"
#include "filter/MediaFormats.h"
#include "utils/Trace.h"

CVideoExportPin::CVideoExportPin(CExportFilter* filter, CCritSec* lock, HRESULT* phr)
    : CExportInputPin(TEXT("Video In"), filter, lock, phr, L"Video In")
{
}

HRESULT CVideoExportPin::CheckMediaType(const CMediaType* type)
{
    VideoFormat format;
    CExportEngine* engine = m_filter->GetEngine();
    if (type == nullptr || engine == nullptr)
        return E_FAIL;
    const char* reason = VideoTypeRefusal(*type);
    if (reason == nullptr && VideoFormatOf(*type, format) && engine->IsVideoFormatSupported(format)) {
        if (KeepsTrack(*type))
            return S_OK;
        reason = "video refused: a connected pin keeps its track's layout and size";
    }
    TraceMessage(reason != nullptr ? reason : "video refused by the engine");
    return E_FAIL;
}

bool CVideoExportPin::SharesTrack(const CMediaType& current, const CMediaType& next) const
{
    return VideoTypesShareTrack(current, next);
}

void CVideoExportPin::ApplyFormat(const CMediaType& type)
{
    VideoFormat format;
    CExportEngine* engine = m_filter->GetEngine();
    if (engine != nullptr && VideoFormatOf(type, format))
        engine->SetVideoFormat(format);
}

bool CVideoExportPin::DeliverSample(const BYTE* bytes, long length, double start, double stop)
{
    CExportEngine* engine = m_filter->GetEngine();
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    return engine != nullptr && length >= 0 &&
           engine->DeliverVideo(bytes, static_cast<uint32_t>(length), start, stop);
}

bool CVideoExportPin::EndStream()
{
    CExportEngine* engine = m_filter->GetEngine();
    return engine != nullptr && engine->EndVideo();
}

void CVideoExportPin::SetEngineFlushing(bool flushing)
{
    CExportEngine* engine = m_filter->GetEngine();
    if (engine != nullptr)
        engine->SetVideoFlushing(flushing);
}
