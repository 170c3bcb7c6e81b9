#include "filter/ExportFilter.h"

#include <cstring>
#include <new>

#include "filter/AudioExportPin.h"
#include "filter/FailureResult.h"
#include "filter/TagText.h"
#include "filter/VideoExportPin.h"

namespace {

// The UTF-8 form of a file name; empty for an empty name and for one that is no valid
// UTF-16, which no file has.
std::string Utf8Path(const std::wstring& name)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return std::string();
    std::string path(static_cast<size_t>(bytes - 1), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.c_str(), -1, &path[0], bytes, nullptr, nullptr);
    return path;
}

}  // namespace

CExportFilter::CExportFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_filterLock, clsid), m_catalogue(CTagCatalogue::Create())
{
}

CExportFilter::~CExportFilter()
{
    ReleasePins();
    if (m_seeking != nullptr)
        m_seeking->NonDelegatingRelease();
    if (m_catalogue != nullptr)
        m_catalogue->ReleaseOwner();
}

void CExportFilter::ReleasePins()
{
    delete m_audioPin;
    m_audioPin = nullptr;
    delete m_videoPin;
    m_videoPin = nullptr;
}

STDMETHODIMP CExportFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition)
        return QuerySeeking(riid, ppv);
    if (riid == IID_IExportStreamTime) {
        EnsurePins();
        CExportInputPin* pin = IsPinConnected(m_videoPin) ? static_cast<CExportInputPin*>(m_videoPin)
                                                          : static_cast<CExportInputPin*>(m_audioPin);
        if (pin == nullptr)
            return E_NOINTERFACE;
        return pin->NonDelegatingQueryInterface(riid, ppv);
    }
    if (riid == IID_IFileSinkFilter || riid == IID_IFileSinkFilter2)
        return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    if (riid == IID_IExportRateControl)
        return GetInterface(static_cast<IExportRateControl*>(this), ppv);
    if (riid == IID_IExportMetadata)
        return GetInterface(static_cast<IExportMetadata*>(this), ppv);
    if (riid == IID_IExportMetadataW)
        return GetInterface(static_cast<IExportMetadataW*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CExportFilter::QuerySeeking(REFIID riid, void** ppv)
{
    if (m_seeking == nullptr) {
        EnsurePins();
        CExportInputPin* pin = IsPinConnected(m_videoPin) ? static_cast<CExportInputPin*>(m_videoPin)
                                                          : static_cast<CExportInputPin*>(m_audioPin);
        if (pin == nullptr)
            return E_OUTOFMEMORY;
        HRESULT hr = S_OK;
        CPosPassThru* seeking =
            new (std::nothrow) CPosPassThru(TEXT("QuickTime Export Pass Through"), GetOwner(), &hr, pin);
        if (seeking == nullptr)
            return E_OUTOFMEMORY;
        seeking->NonDelegatingAddRef();
        if (FAILED(hr)) {
            seeking->NonDelegatingRelease();
            return hr;
        }
        m_seeking = seeking;
    }
    return m_seeking->NonDelegatingQueryInterface(riid, ppv);
}

void CExportFilter::EnsurePins()
{
    if (m_videoPin == nullptr)
        CreatePins();
}

void CExportFilter::CreatePins()
{
    HRESULT hr = S_OK;
    m_videoPin = new (std::nothrow) CVideoExportPin(this, &m_filterLock, &hr);
    m_audioPin = new (std::nothrow) CAudioExportPin(this, &m_filterLock, &hr);
}

CBasePin* CExportFilter::GetPin(int n)
{
    EnsurePins();
    if (n == 0)
        return m_videoPin;
    if (n == 1)
        return m_audioPin;
    return nullptr;
}

bool CExportFilter::IsPinConnected(const CExportInputPin* pin) const
{
    return pin != nullptr && pin->IsConnected();
}

bool CExportFilter::HasConnectedPin() const
{
    return IsPinConnected(m_videoPin) || IsPinConnected(m_audioPin);
}

STDMETHODIMP CExportFilter::Pause()
{
    bool wasStopped = IsStopped();
    HRESULT hr = CBaseFilter::Pause();
    // Without a connected pin there is nothing to write: no run and no file.
    if (SUCCEEDED(hr) && wasStopped && HasConnectedPin() && !StartExport()) {
        // Reported as an event, and to upstream by the pins, while the pause itself goes
        // through: a graph whose pause fails leaves its other filters paused, and then
        // cannot let go of them when it is released.
        CExportEngine* engine = GetEngine();
        HRESULT failure = engine != nullptr ? FailureResult(engine->Failure()) : E_OUTOFMEMORY;
        NotifyEvent(EC_ERRORABORT, SUCCEEDED(failure) ? E_FAIL : failure, 0);
    }
    return hr;
}

STDMETHODIMP CExportFilter::Run(REFERENCE_TIME start)
{
    // Under the end-of-stream lock, so that a run completing meanwhile is told once.
    CAutoLock guard(&m_endOfStreamLock);
    HRESULT hr = CBaseFilter::Run(start);
    // The graph forgets earlier completions when it runs, as a renderer at its end of
    // stream knows: it tells it again. One whose pin is unconnected is complete at once.
    if (SUCCEEDED(hr) && (m_runComplete || !HasConnectedPin()))
        NotifyComplete();
    return hr;
}

void CExportFilter::NotifyComplete()
{
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

STDMETHODIMP CExportFilter::Stop()
{
    StopExport();
    return CBaseFilter::Stop();
}

bool CExportFilter::StartExport()
{
    {
        CAutoLock guard(&m_endOfStreamLock);
        m_runComplete = false;
    }
    CExportEngine* engine = GetEngine();
    if (engine == nullptr)
        return false;
    {
        CAutoLock guard(&m_filterLock);
        // The engine keeps paths in UTF-8, which holds every name the host can give.
        if (engine->SetOutputPath(Utf8Path(m_fileName).c_str()) == 0)
            return false;
        engine->SetOverwrite((m_fileMode & AM_FILE_OVERWRITE) != 0);
    }
    engine->SetVideoWanted(IsPinConnected(m_videoPin));
    engine->SetAudioWanted(IsPinConnected(m_audioPin));
    return engine->OpenRun();
}

void CExportFilter::StopExport()
{
    CExportEngine* engine = GetEngine();
    if (engine == nullptr)
        return;
    {
        CAutoLock guard(&m_filterLock);
        engine->SetTags(m_tags);
    }
    engine->CloseRun();
}

void CExportFilter::AddEndOfStream(CExportInputPin* pin)
{
    CAutoLock guard(&m_endOfStreamLock);
    if (m_endedPins.IndexOf(pin) < 0)
        m_endedPins.Add(pin);
    int connected = 0;
    for (int n = 0; n < GetPinCount(); ++n) {
        CBasePin* candidate = GetPin(n);
        if (candidate != nullptr && candidate->IsConnected())
            ++connected;
    }
    if (m_endedPins.Count() == connected) {
        m_endedPins.Clear();
        m_runComplete = true;
        // While paused the graph's time stands still: completion waits for Run.
        if (m_State == State_Running)
            NotifyComplete();
    }
}

void CExportFilter::ReportFailure()
{
    CExportEngine* engine = GetEngine();
    if (engine == nullptr)
        return;
    {
        CAutoLock guard(&m_endOfStreamLock);
        m_endedPins.Clear();
    }
    NotifyEvent(EC_ERRORABORT, FailureResult(engine->Failure()), 0);
}

HRESULT CExportFilter::RunResult()
{
    CExportEngine* engine = GetEngine();
    if (engine == nullptr)
        return E_FAIL;
    return engine->HasFailed() ? FailureResult(engine->Failure()) : S_OK;
}

STDMETHODIMP CExportFilter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*)
{
    if (name == nullptr)
        return E_POINTER;
    // A name the engine cannot hold whole would have to be cut, and a cut name is
    // another file: refuse it and keep the old one.
    const std::string path = Utf8Path(name);
    if (path.size() > CExportEngine::kMaxPathLength || (path.empty() && name[0] != L'\0'))
        return HRESULT_FROM_WIN32(path.empty() ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE);
    CAutoLock guard(&m_filterLock);
    m_fileName = name;
    return S_OK;
}

STDMETHODIMP CExportFilter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type)
{
    if (name == nullptr)
        return E_POINTER;
    CAutoLock guard(&m_filterLock);
    const size_t chars = m_fileName.size() + 1 > kFileNameChars ? m_fileName.size() + 1 : kFileNameChars;
    WCHAR* wide = static_cast<WCHAR*>(CoTaskMemAlloc(chars * sizeof(WCHAR)));
    if (wide == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(wide, m_fileName.c_str(), (m_fileName.size() + 1) * sizeof(WCHAR));
    *name = wide;
    if (type != nullptr)
        std::memset(type, 0, sizeof *type);
    return S_OK;
}

STDMETHODIMP CExportFilter::SetMode(DWORD flags)
{
    if ((flags & ~static_cast<DWORD>(AM_FILE_OVERWRITE)) != 0)
        return E_INVALIDARG;
    CAutoLock guard(&m_filterLock);
    m_fileMode = flags;
    return S_OK;
}

STDMETHODIMP CExportFilter::GetMode(DWORD* flags)
{
    if (flags == nullptr)
        return E_POINTER;
    CAutoLock guard(&m_filterLock);
    *flags = m_fileMode;
    return S_OK;
}

template <class Action>
HRESULT CExportFilter::WithEngine(Action action)
{
    CExportEngine* engine = GetEngine();
    return engine != nullptr ? action(*engine) : E_FAIL;
}

namespace {

// Writes a getter's answer, or E_POINTER for no place to write it.
template <class T>
HRESULT Answer(T* out, T value)
{
    if (out == nullptr)
        return E_POINTER;
    *out = value;
    return S_OK;
}

}  // namespace

STDMETHODIMP CExportFilter::SetVideoQuality(DWORD quality)
{
    return WithEngine([&](CExportEngine& engine) {
        engine.SetVideoQuality(static_cast<uint8_t>(quality & 0xFF));
        return S_OK;
    });
}

STDMETHODIMP CExportFilter::GetVideoQuality(BYTE* quality)
{
    return WithEngine([&](CExportEngine& engine) { return Answer<BYTE>(quality, engine.GetVideoQuality()); });
}

STDMETHODIMP CExportFilter::SetVideoDataRate(LONG bitsPerSecond)
{
    return WithEngine([&](CExportEngine& engine) {
        engine.SetVideoDataRate(bitsPerSecond);
        return S_OK;
    });
}

STDMETHODIMP CExportFilter::GetVideoDataRate(LONG* bitsPerSecond)
{
    return WithEngine([&](CExportEngine& engine) { return Answer<LONG>(bitsPerSecond, engine.GetVideoDataRate()); });
}

STDMETHODIMP CExportFilter::SetAudioDataRate(LONG bitsPerSecond)
{
    return WithEngine([&](CExportEngine& engine) {
        engine.SetAudioDataRate(bitsPerSecond);
        return S_OK;
    });
}

STDMETHODIMP CExportFilter::GetAudioDataRate(LONG* bitsPerSecond)
{
    return WithEngine([&](CExportEngine& engine) { return Answer<LONG>(bitsPerSecond, engine.GetAudioDataRate()); });
}

STDMETHODIMP CExportFilter::SetMetadataTag(const char* name, const char* value)
{
    CByteBuffer utf8Name;
    CByteBuffer utf8Value;
    if (name != nullptr && value != nullptr && name[0] != '\0' && Utf8FromAnsi(name, utf8Name) &&
        Utf8FromAnsi(value, utf8Value))
        StoreTag(utf8Name, utf8Value);
    return S_OK;
}

STDMETHODIMP CExportFilter::SetMetadataTagW(LPCWSTR name, LPCWSTR value)
{
    if (name == nullptr || value == nullptr)
        return E_POINTER;
    if (name[0] == L'\0')
        return E_INVALIDARG;
    CByteBuffer utf8Name;
    CByteBuffer utf8Value;
    if (!Utf8FromWide(name, utf8Name) || !Utf8FromWide(value, utf8Value))
        return E_OUTOFMEMORY;
    return StoreTag(utf8Name, utf8Value);
}

HRESULT CExportFilter::StoreTag(const CByteBuffer& name, const CByteBuffer& value)
{
    CExportEngine* engine = GetEngine();
    CAutoLock guard(&m_filterLock);
    if (!m_tags.Set(reinterpret_cast<const char*>(name.Data()), reinterpret_cast<const char*>(value.Data())))
        return E_OUTOFMEMORY;
    if (engine != nullptr)
        engine->SetTags(m_tags);
    return S_OK;
}
