#include "filter/QuickTimeExportFilter.h"

#include <cstring>
#include <new>

#include "filter/AudioExportPin.h"
#include "filter/VideoExportPin.h"

CQuickTimeExportFilter::CQuickTimeExportFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid)
    : CExportFilter(name, outer, clsid)
{
}

CQuickTimeExportFilter::~CQuickTimeExportFilter()
{
    EndEngineUse();
    ReleasePins();
    delete m_engine.load();
}

void CQuickTimeExportFilter::EndEngineUse()
{
    CQuickTimeExportEngine* engine = m_engine;
    if (engine == nullptr)
        return;
    engine->Detach(&m_engineObserver);
    engine->CloseRun();
}

STDMETHODIMP CQuickTimeExportFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    CAutoLock guard(&m_filterLock);
    if (riid == IID_IQuickTimeExporterSettings)
        return GetInterface(static_cast<IQuickTimeExporterSettings*>(this), ppv);
    // The three IIDs name the same method table, so one pointer answers them all.
    if (riid == IID_IQuickTimeExportControl || riid == IID_IQuickTimeExportControl2 ||
        riid == IID_IQuickTimeExportControl3)
        return GetInterface(static_cast<IQuickTimeExportControl*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CExportFilter::NonDelegatingQueryInterface(riid, ppv);
}

CExportEngine* CQuickTimeExportFilter::GetEngine()
{
    return QuickTimeEngine();
}

CQuickTimeExportEngine* CQuickTimeExportFilter::QuickTimeEngine()
{
    // Every sample asks for the engine: once it is there, no lock.
    CQuickTimeExportEngine* engine = m_engine;
    if (engine != nullptr)
        return engine;
    // A pin's media-type check and a control call may race here: one engine only.
    CAutoLock guard(&m_engineCreation);
    engine = m_engine;
    if (engine == nullptr) {
        engine = new (std::nothrow) CQuickTimeExportEngine;
        if (engine == nullptr)
            return nullptr;
        engine->Attach(&m_engineObserver);
        engine->SetExporterSubtype(m_exporterSubtype);
        // The same content as the registered catalogue, for when that one's filter is gone.
        engine->SetTagCatalogue(Catalogue());
        m_engine = engine;
    }
    return engine;
}

bool CQuickTimeExportFilter::CEngineObserver::OnEvent(int32_t event, void* data, int32_t extra)
{
    if (event == CQuickTimeExportEngine::kExportFailedEvent) {
        m_filter.ReportFailure();
        return true;
    }
    if (event == CQuickTimeExportEngine::kSamplesLeftOutEvent) {
        const QTMLLeftOutSamples leftOut = m_filter.QuickTimeEngine()->LeftOutSamples();
        m_filter.NotifyEvent(EC_QT3GP_SAMPLES_LEFT_OUT, static_cast<LONG_PTR>(leftOut.videoFrames),
                             static_cast<LONG_PTR>(leftOut.soundBuffers));
        return true;
    }
    if (event != CQuickTimeExportEngine::kExportFinishedEvent)
        return CObserver::OnEvent(event, data, extra);
    if (m_filter.IsPinConnected(m_filter.m_videoPin))
        m_filter.AddEndOfStream(m_filter.m_videoPin);
    if (m_filter.IsPinConnected(m_filter.m_audioPin))
        m_filter.AddEndOfStream(m_filter.m_audioPin);
    return true;
}

STDMETHODIMP CQuickTimeExportFilter::ShowExporterDialog()
{
    CQuickTimeExportEngine* engine = QuickTimeEngine();
    if (engine == nullptr)
        return E_FAIL;
    if (engine->ClientError() != 0)
        return HRESULT_FROM_WIN32(engine->ClientError());
    // The dialog works on an exporter of its own: the output file is not involved.
    engine->ShowExporterDialog();
    return S_OK;
}

STDMETHODIMP CQuickTimeExportFilter::SetPrebuffer(DWORD prebuffer)
{
    CQuickTimeExportEngine* engine = QuickTimeEngine();
    if (engine == nullptr)
        return E_FAIL;
    // Only the low byte counts: 0x100 switches prebuffering off, 0x101 switches it on.
    engine->SetPrebuffer((prebuffer & 0xFF) != 0);
    return S_OK;
}

STDMETHODIMP CQuickTimeExportFilter::GetExporterSubtype(DWORD* subtype)
{
    CQuickTimeExportEngine* engine = QuickTimeEngine();
    if (engine == nullptr)
        return E_FAIL;
    if (subtype == nullptr)
        return E_POINTER;
    *subtype = engine->GetExporterSubtype();
    return S_OK;
}

STDMETHODIMP CQuickTimeExportFilter::SetExporterSettings(const BYTE* settings, DWORD size)
{
    CQuickTimeExportEngine* engine = QuickTimeEngine();
    if (engine == nullptr)
        return E_FAIL;
    // Null with size 0 is let through, as that is how a host clears the settings.
    if (settings == nullptr && size != 0)
        return E_POINTER;
    engine->SetExporterSettings(settings, size);
    return S_OK;
}

STDMETHODIMP CQuickTimeExportFilter::GetExporterSettings(BYTE* settings, DWORD* size)
{
    CQuickTimeExportEngine* engine = QuickTimeEngine();
    if (engine == nullptr)
        return E_FAIL;
    if (size == nullptr)
        return E_POINTER;
    CByteBuffer copy;
    // The bytes and the size are both taken from this one copy, so they agree with each other. A
    // host can pass null settings first to learn the size.
    engine->CopyExporterSettings(copy);
    if (settings != nullptr)
        std::memcpy(settings, copy.Data(), copy.Size());
    *size = copy.Size();
    return S_OK;
}

STDMETHODIMP CQuickTimeExportFilter::GetPages(CAUUID* pages)
{
    if (pages == nullptr)
        return E_POINTER;
    // The caller frees this array with CoTaskMemFree, as COM expects, so it must come from the
    // task allocator.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = CLSID_Qt3gpExportPropertyPage;
    return S_OK;
}
