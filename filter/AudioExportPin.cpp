#include "filter/AudioExportPin.h"

#include "engine/ExportEngine.h"
#include "filter/ExportFilter.h"
#include "filter/MediaFormats.h"
#include "utils/Trace.h"

CAudioExportPin::CAudioExportPin(CExportFilter* filter, CCritSec* lock, HRESULT* phr)
    : CExportInputPin(TEXT("Audio In"), filter, lock, phr, L"Audio In")
{
}

HRESULT CAudioExportPin::CheckMediaType(const CMediaType* type)
{
    AudioFormat format;
    CExportEngine* engine = m_filter->GetEngine();
    if (type == nullptr || engine == nullptr)
        return E_FAIL;
    const char* reason = AudioTypeRefusal(*type);
    if (reason == nullptr && AudioFormatOf(*type, format) && engine->IsAudioFormatSupported(format)) {
        if (KeepsTrack(*type))
            return S_OK;
        reason = "audio refused: a connected pin keeps its track's layout and size";
    }
    TraceMessage(reason != nullptr ? reason : "audio refused by the engine");
    return E_FAIL;
}

bool CAudioExportPin::SharesTrack(const CMediaType& current, const CMediaType& next) const
{
    return AudioTypesShareTrack(current, next);
}

void CAudioExportPin::ApplyFormat(const CMediaType& type)
{
    AudioFormat format;
    CExportEngine* engine = m_filter->GetEngine();
    if (engine != nullptr && AudioFormatOf(type, format))
        engine->SetAudioFormat(format);
}

bool CAudioExportPin::DeliverSample(const BYTE* bytes, long length, double start, double stop)
{
    CExportEngine* engine = m_filter->GetEngine();
    return engine != nullptr && length >= 0 &&
           engine->DeliverAudio(bytes, static_cast<uint32_t>(length), start, stop);
}

bool CAudioExportPin::EndStream()
{
    CExportEngine* engine = m_filter->GetEngine();
    return engine != nullptr && engine->EndAudio();
}

void CAudioExportPin::SetEngineFlushing(bool flushing)
{
    CExportEngine* engine = m_filter->GetEngine();
    if (engine != nullptr)
        engine->SetAudioFlushing(flushing);
}
