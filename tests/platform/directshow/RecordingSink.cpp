/*
 * Runs a two-pin renderer whose pins pass most calls to the base class and note them in a record
 * that tests copy out. Samples enter at Receive, which copies them under m_recordLock and may then
 * keep a reference or park the calling thread; stopping, flushing and destruction undo both
 * through ReleaseWaiters. Each end of stream goes on to the sink, which lists the ended pins under
 * its own m_endLock and reports completion when the list is as long as the number of connected
 * pins. Activation and EndFlush empty that list again.
 */
#include "tests/platform/directshow/RecordingSink.h"

#include <algorithm>
#include <new>

// Both events are manual-reset and start unsignalled: once set, they let every wait through until
// ResetEvent.
CRecordingPin::CRecordingPin(CRecordingSink* sink, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                             const SinkOptions& options, int index)
    : CBaseInputPin(TEXT("Recording Pin"), sink, lock, phr, name),
      m_sink(sink),
      m_options(options),
      m_index(index),
      m_release(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_blocked(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CRecordingPin::~CRecordingPin()
{
    // This signals m_release, so it has to come before the handles are closed.
    ReleaseWaiters();
    CloseHandle(m_release);
    CloseHandle(m_blocked);
}

HRESULT CRecordingPin::CheckMediaType(const CMediaType* pmt)
{
    const GUID& wanted = m_options.majorTypes[m_index];
    if (wanted != GUID_NULL && pmt->majortype != wanted)
        return S_FALSE;
    // A type without a format block is refused even where GUID_NULL lets any major type through.
    return pmt->pbFormat != nullptr && pmt->cbFormat > 0 ? S_OK : S_FALSE;
}

HRESULT CRecordingPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    CAutoLock lock(&m_recordLock);
    // The type is recorded whatever the base answered; hr only goes back to the caller.
    m_record.type = *pmt;
    return hr;
}

HRESULT CRecordingPin::Active()
{
    {
        CAutoLock lock(&m_recordLock);
        ++m_record.activations;
    }
    // The last Inactive left m_release signalled. Without this reset a Receive at blockAt would
    // run straight through its wait after a restart.
    ResetEvent(m_release);
    ResetEvent(m_blocked);
    m_sink->PinRestarted();
    return CBaseInputPin::Active();
}

HRESULT CRecordingPin::Inactive()
{
    {
        CAutoLock lock(&m_recordLock);
        ++m_record.deactivations;
    }
    // A Receive parked at blockAt waits without a timeout, so a stop has to signal it here to get
    // the streaming thread back.
    ReleaseWaiters();
    return CBaseInputPin::Inactive();
}

void CRecordingPin::ReleaseWaiters()
{
    SetEvent(m_release);
    // The list is swapped out under the lock and released outside it, so no sample's Release runs
    // while m_recordLock is held. The swap also leaves m_held empty, so a second call releases
    // nothing twice.
    std::vector<IMediaSample*> held;
    {
        CAutoLock lock(&m_recordLock);
        held.swap(m_held);
    }
    for (IMediaSample* sample : held)
        sample->Release();
}

STDMETHODIMP CRecordingPin::GetAllocator(IMemAllocator** ppAllocator)
{
    if (m_options.systemAllocatorOnly) {
        CAutoLock lock(m_pLock);
        // An allocator the pin already has is kept. One created here is in place before the base
        // call below; if creation fails, the pointer stays null and the base decides the answer.
        if (m_pAllocator == nullptr &&
            FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                    reinterpret_cast<void**>(&m_pAllocator))))
            m_pAllocator = nullptr;
    }
    HRESULT hr = CBaseInputPin::GetAllocator(ppAllocator);
    if (SUCCEEDED(hr)) {
        CAutoLock lock(&m_recordLock);
        m_record.offeredAllocator = *ppAllocator;
    }
    return hr;
}

STDMETHODIMP CRecordingPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    if (m_options.systemAllocatorOnly) {
        CAutoLock lock(&m_recordLock);
        // Compares pointers with the last allocator GetAllocator handed out. Before that call the
        // offer is null, so any real allocator is refused.
        if (pAllocator != m_record.offeredAllocator)
            return E_FAIL;
    }
    HRESULT hr = CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
    if (SUCCEEDED(hr)) {
        CAutoLock lock(&m_recordLock);
        m_record.notifiedAllocator = pAllocator;
        // Receive later reads cBuffers from these properties to tell when it holds the whole
        // allocator.
        pAllocator->GetProperties(&m_record.notifiedProperties);
    }
    return hr;
}

STDMETHODIMP CRecordingPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    if (m_options.requirements.cBuffers <= 0)
        return CBaseInputPin::GetAllocatorRequirements(pProps);
    if (pProps == nullptr)
        return E_POINTER;
    *pProps = m_options.requirements;
    return S_OK;
}

STDMETHODIMP CRecordingPin::Receive(IMediaSample* pSample)
{
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // S_FALSE counts here too: such a sample is not recorded and does not advance the index that
    // blockAt is compared with.
    if (hr != S_OK)
        return hr;
    ReceivedSample received;
    BYTE* data = nullptr;
    // The bytes are copied because the buffer may be filled again once the sample is released.
    if (SUCCEEDED(pSample->GetPointer(&data)))
        received.bytes.assign(data, data + pSample->GetActualDataLength());
    // GetTime also has a success code for a sample with a start but no stop time, and SUCCEEDED
    // counts that as timed. The media time must answer exactly S_OK.
    received.timed = SUCCEEDED(pSample->GetTime(&received.start, &received.stop));
    received.mediaTimed = pSample->GetMediaTime(&received.mediaStart, &received.mediaStop) == S_OK;
    received.syncPoint = pSample->IsSyncPoint() == S_OK;
    received.discontinuity = pSample->IsDiscontinuity() == S_OK;

    long index;
    bool full = false;
    {
        CAutoLock lock(&m_recordLock);
        // Taken before the push, so the first sample is 0. The list is not emptied by a stop or
        // flush, so the index runs on and blockAt matches at most one sample in the pin's life.
        index = static_cast<long>(m_record.samples.size());
        m_record.samples.push_back(std::move(received));
        if (m_options.holdSamples) {
            pSample->AddRef();
            m_held.push_back(pSample);
            // With three buffers agreed, the third held sample makes 3 >= 3 and the pin reports
            // itself full. Before any NotifyAllocator cBuffers is 0, so the first held sample is
            // enough.
            full = static_cast<long>(m_held.size()) >= m_record.notifiedProperties.cBuffers;
        }
    }
    if (full)
        SetEvent(m_blocked);
    if (index == m_options.blockAt) {
        // Signalled before the wait so that WaitUntilBlocked can return. m_recordLock is already
        // free here; ReleaseWaiters and Record need it while this thread is parked.
        SetEvent(m_blocked);
        WaitForSingleObject(m_release, INFINITE);
        return S_FALSE;
    }
    return m_options.receiveAnswer;
}

STDMETHODIMP CRecordingPin::EndOfStream()
{
    {
        CAutoLock lock(&m_recordLock);
        ++m_record.endOfStreams;
    }
    // Called after m_recordLock is let go, so the sink's m_endLock is not taken inside it.
    m_sink->PinEnded(this);
    return S_OK;
}

STDMETHODIMP CRecordingPin::BeginFlush()
{
    HRESULT hr = CBaseInputPin::BeginFlush();
    // The parked Receive wakes only after the base has begun the flush, so its thread comes back
    // to a pin that is already flushing.
    ReleaseWaiters();
    CAutoLock lock(&m_recordLock);
    ++m_record.beginFlushes;
    return hr;
}

STDMETHODIMP CRecordingPin::EndFlush()
{
    // Re-armed before the base ends the flush, so a Receive that follows can block again.
    ResetEvent(m_release);
    {
        CAutoLock lock(&m_recordLock);
        ++m_record.endFlushes;
    }
    m_sink->PinRestarted();
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CRecordingPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CAutoLock lock(&m_recordLock);
    ++m_record.newSegments;
    m_record.segmentStart = tStart;
    m_record.segmentStop = tStop;
    return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

PinRecord CRecordingPin::Record() const
{
    // Returns a copy made under the lock, so a test can read it while samples still arrive.
    CAutoLock lock(&m_recordLock);
    return m_record;
}

bool CRecordingPin::WaitUntilBlocked(DWORD milliseconds) const
{
    // The signal stays set until the next Active, so a block that a flush has since ended still
    // answers true. Zero milliseconds only tests the state.
    return WaitForSingleObject(m_blocked, milliseconds) == WAIT_OBJECT_0;
}

HRESULT CRecordingSink::Create(const SinkOptions& options, CRecordingSink** sink)
{
    *sink = nullptr;
    HRESULT hr = S_OK;
    CRecordingSink* created = new (std::nothrow) CRecordingSink(options, &hr);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // No reference has been taken yet, so the object is deleted directly instead of released.
        delete created;
        return hr;
    }
    // A new object starts with a count of zero; this is the reference the caller gets.
    created->NonDelegatingAddRef();
    *sink = created;
    return S_OK;
}

CRecordingSink::CRecordingSink(const SinkOptions& options, HRESULT* phr)
    : CBaseFilter(TEXT("Recording Sink"), nullptr, &m_filterLock, GUID_NULL)
{
    m_pins[0] = new (std::nothrow) CRecordingPin(this, &m_filterLock, phr, L"Video In", options, 0);
    m_pins[1] = new (std::nothrow) CRecordingPin(this, &m_filterLock, phr, L"Audio In", options, 1);
    if (m_pins[0] == nullptr || m_pins[1] == nullptr) {
        *phr = E_OUTOFMEMORY;
        return;
    }
    // seekingPin must be 0 or 1, since InputPin indexes the array unchecked. GetOwner() makes the
    // sink the outer object of the seeking interfaces.
    m_seeking = new (std::nothrow) CPosPassThru(TEXT("Recording Sink Seeking"), GetOwner(), phr,
                                                InputPin(options.seekingPin));
    if (m_seeking == nullptr)
        *phr = E_OUTOFMEMORY;
}

CRecordingSink::~CRecordingSink()
{
    // The seeking object was built over one of the pins, so it goes before them.
    delete m_seeking;
    delete m_pins[0];
    delete m_pins[1];
}

STDMETHODIMP CRecordingSink::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition)
        return m_seeking->NonDelegatingQueryInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CRecordingSink::GetMiscFlags()
{
    return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

CBasePin* CRecordingSink::GetPin(int n)
{
    return n >= 0 && n < 2 ? m_pins[n] : nullptr;
}

void CRecordingSink::PinEnded(CRecordingPin* pin)
{
    CAutoLock lock(&m_endLock);
    // A pin that ends twice is listed once, so it cannot stand in for the other pin.
    if (std::find(m_ended.begin(), m_ended.end(), pin) == m_ended.end())
        m_ended.push_back(pin);
    size_t connected = 0;
    for (CRecordingPin* each : m_pins)
        connected += each->IsConnected() ? 1 : 0;
    // With both pins connected, the first end gives 1 against 2 and nothing is sent; the second
    // gives 2 against 2. With one connected, its end completes at once. Clearing the list lets a
    // later run complete again.
    if (m_ended.size() == connected) {
        ++m_completions;
        m_ended.clear();
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
}

void CRecordingSink::PinRestarted()
{
    CAutoLock lock(&m_endLock);
    // Drops both pins' ends, not just the caller's: after either pin restarts, each connected pin
    // has to end again.
    m_ended.clear();
}

int CRecordingSink::CompletionsSent() const
{
    CAutoLock lock(&m_endLock);
    return m_completions;
}
