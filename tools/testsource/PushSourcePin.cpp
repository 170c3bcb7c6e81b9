/*
 * Sends one stream downstream from a worker thread and answers the seeking calls for it. Going
 * active starts the thread, which announces a segment, then repeatedly takes a buffer, lets the
 * stream fill it, stamps it and delivers it until the stream or the stop position is reached.
 * Inactive and BeginSeek both set m_stopping, free the thread from any wait for a buffer and only
 * then join it. Positions belong to the filter, and the thread reads them without its lock, since
 * a seek holds that lock while it waits for the thread.
 */
#include "tools/testsource/PushSourcePin.h"

#include <algorithm>

#include "tools/testsource/PushSource.h"

namespace {

constexpr long kBufferCount = 4;
constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// A null format stands for the current one, and that is media time here.
bool IsMediaTime(const GUID* format)
{
    return format == nullptr || *format == TIME_FORMAT_MEDIA_TIME;
}

}  // namespace

CPushSourcePin::CPushSourcePin(CPushSource* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                               CPushStream* stream)
    : CBaseOutputPin(TEXT("Push Source Pin"), filter, lock, phr, name), m_source(filter), m_stream(stream)
{
}

CPushSourcePin::~CPushSourcePin()
{
    // The thread reads the stream, so it must have ended before the stream is deleted.
    StopStreaming();
    delete m_stream;
}

STDMETHODIMP CPushSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPushSourcePin::CheckMediaType(const CMediaType* pmt)
{
    CMediaType offered;
    if (!m_stream->GetMediaType(&offered))
        return E_OUTOFMEMORY;
    return *pmt == offered ? S_OK : S_FALSE;
}

HRESULT CPushSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    return m_stream->GetMediaType(pMediaType) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPushSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    // Raises the request to what this pin needs and never lowers what the input pin asked for.
    pRequest->cBuffers = std::max(pRequest->cBuffers, kBufferCount);
    pRequest->cbBuffer = std::max(pRequest->cbBuffer, m_stream->BufferSize());
    pRequest->cbAlign = std::max(pRequest->cbAlign, 1L);
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked. Fewer buffers only slow the
    // stream, but a buffer too small could not hold a sample.
    return actual.cbBuffer >= m_stream->BufferSize() && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT CPushSourcePin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    ReleaseAllocator(ppAlloc);
    HRESULT hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr))
        hr = OfferAllocator(pPin, ppAlloc);
    if (SUCCEEDED(hr))
        return S_OK;
    hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr))
        return OfferAllocator(pPin, ppAlloc);
    *ppAlloc = nullptr;
    return hr;
}

HRESULT CPushSourcePin::Active()
{
    // The base class goes first because the thread asks for buffers as soon as it runs. If the
    // thread cannot start, that step is undone.
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    if (!StartStreaming()) {
        CBaseOutputPin::Inactive();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CPushSourcePin::Inactive()
{
    // Set before the buffers are withdrawn, so that a thread released from its wait already finds
    // the flag.
    m_stopping = true;
    // Decommitting first releases a thread that waits for a free buffer.
    HRESULT hr = CBaseOutputPin::Inactive();
    StopStreaming();
    return hr;
}

void CPushSourcePin::BeginSeek()
{
    // Each step clears a way the thread could be held up: the flag ends its loop, the flush frees
    // a delivery blocked downstream, and the decommit frees a wait for a buffer. The join comes
    // last, as it waits without a limit.
    m_stopping = true;
    DeliverBeginFlush();
    if (m_pAllocator != nullptr)
        m_pAllocator->Decommit();
    StopStreaming();
}

void CPushSourcePin::EndSeek()
{
    // The reverse of BeginSeek: buffers and the downstream path must be open again before the
    // thread starts, or its first sample would fail and end the stream.
    if (m_pAllocator != nullptr)
        m_pAllocator->Commit();
    DeliverEndFlush();
    StartStreaming();
}

bool CPushSourcePin::StartStreaming()
{
    // Cleared before the thread exists, since Push tests it straight away. An earlier thread must
    // be joined by now, because its handle is overwritten.
    m_stopping = false;
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    return m_thread != nullptr;
}

void CPushSourcePin::StopStreaming()
{
    // Does nothing when no thread runs, so the destructor may call it after Inactive. The
    // streaming thread itself must not call it: it would wait for its own end.
    if (m_thread == nullptr)
        return;
    m_stopping = true;
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

DWORD WINAPI CPushSourcePin::ThreadProc(LPVOID self)
{
    static_cast<CPushSourcePin*>(self)->Push();
    return 0;
}

void CPushSourcePin::Push()
{
    // The start is read once, so every stamp of this run has the same base. The stop is read again
    // for each sample, so a later stop takes effect without a restart.
    const REFERENCE_TIME segmentStart = m_source->CurrentPosition();
    DeliverNewSegment(segmentStart, m_source->StopPosition(), 1.0);
    LONGLONG unit = m_stream->FirstUnitAt(segmentStart);
    // A unit that starts at the stop position is not sent, but a sample begun before it is sent
    // whole.
    while (unit < m_stream->UnitCount() && m_stream->UnitTime(unit) < m_source->StopPosition()) {
        if (m_stopping)
            return;
        LONGLONG end = m_stream->SampleEnd(unit);
        // S_FALSE: downstream flushes or wants no more. A failure is the downstream
        // filter's to report; either way this stream ends here.
        if (PushSample(unit, end, segmentStart) != S_OK)
            return;
        unit = end;
    }
    // Reaching the stop position ends the stream just as running out of units does. A thread told
    // to stop stays silent, because after a seek the stream goes on.
    if (!m_stopping)
        DeliverEndOfStream();
}

HRESULT CPushSourcePin::PushSample(LONGLONG first, LONGLONG end, REFERENCE_TIME segmentStart)
{
    IMediaSample* sample = nullptr;
    // Waits for a free buffer and fails once the allocator is decommitted, which is how a stop
    // gets through.
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    hr = sample->GetPointer(&data);
    // Fill is not told the buffer's size, so the room is checked before it writes.
    if (SUCCEEDED(hr) && sample->GetSize() < m_stream->BufferSize())
        hr = VFW_E_BUFFER_OVERFLOW;
    long length = SUCCEEDED(hr) ? m_stream->Fill(first, end, data) : 0;
    if (length < 0) {
        // The stream cannot go on: the graph hears why, and nothing downstream
        // takes the truncated stream for a finished one.
        DWORD error = GetLastError();
        // Without a system error the result must still be a failure, or the sample would be
        // delivered below.
        hr = error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
        m_source->NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    if (SUCCEEDED(hr)) {
        sample->SetActualDataLength(length);
        // Times count from the segment start in units of 100 ns: after a seek to 50,000,000 (5 s),
        // a unit stamped 50,400,000 goes out at 400,000. The stop is the stamp of the next
        // sample's first unit, so samples meet without a gap.
        REFERENCE_TIME start = m_stream->StampTime(first) - segmentStart;
        REFERENCE_TIME stop = m_stream->StampTime(end) - segmentStart;
        sample->SetTime(&start, &stop);
        // The media time carries unit numbers, not times.
        LONGLONG mediaStart = first;
        LONGLONG mediaStop = end;
        sample->SetMediaTime(&mediaStart, &mediaStop);
        sample->SetSyncPoint(TRUE);
        // Marks the first sample after a start or a seek, which does not follow on from what was
        // sent before.
        sample->SetDiscontinuity(first == m_stream->FirstUnitAt(segmentStart) ? TRUE : FALSE);
        hr = Deliver(sample);
    }
    // Gives up this method's own reference, whether the sample was delivered or not.
    sample->Release();
    return hr;
}

STDMETHODIMP CPushSourcePin::GetCapabilities(DWORD* pCapabilities)
{
    if (pCapabilities == nullptr)
        return E_POINTER;
    *pCapabilities = kCapabilities;
    return S_OK;
}

STDMETHODIMP CPushSourcePin::CheckCapabilities(DWORD* pCapabilities)
{
    if (pCapabilities == nullptr)
        return E_POINTER;
    // Leaves in the caller's mask only what is supported: S_OK when nothing was lost, S_FALSE when
    // some of it remains, E_FAIL when none does. An empty mask gives S_OK.
    DWORD asked = *pCapabilities;
    *pCapabilities &= kCapabilities;
    if (*pCapabilities == asked)
        return S_OK;
    return *pCapabilities != 0 ? S_FALSE : E_FAIL;
}

STDMETHODIMP CPushSourcePin::IsFormatSupported(const GUID* pFormat)
{
    if (pFormat == nullptr)
        return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CPushSourcePin::QueryPreferredFormat(GUID* pFormat)
{
    return GetTimeFormat(pFormat);
}

STDMETHODIMP CPushSourcePin::GetTimeFormat(GUID* pFormat)
{
    if (pFormat == nullptr)
        return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CPushSourcePin::IsUsingTimeFormat(const GUID* pFormat)
{
    return IsFormatSupported(pFormat);
}

STDMETHODIMP CPushSourcePin::SetTimeFormat(const GUID* pFormat)
{
    if (pFormat == nullptr)
        return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CPushSourcePin::GetDuration(LONGLONG* pDuration)
{
    // The length of this pin's stream alone; the filter's first stop position is the end of the
    // longer one.
    if (pDuration == nullptr)
        return E_POINTER;
    *pDuration = m_stream->EndTime();
    return S_OK;
}

STDMETHODIMP CPushSourcePin::GetStopPosition(LONGLONG* pStop)
{
    if (pStop == nullptr)
        return E_POINTER;
    *pStop = m_source->StopPosition();
    return S_OK;
}

STDMETHODIMP CPushSourcePin::GetCurrentPosition(LONGLONG* pCurrent)
{
    // This is where the last seek began, not how far the thread has come: sending samples does not
    // move it.
    if (pCurrent == nullptr)
        return E_POINTER;
    *pCurrent = m_source->CurrentPosition();
    return S_OK;
}

STDMETHODIMP CPushSourcePin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                               const GUID* pSourceFormat)
{
    if (pTarget == nullptr)
        return E_POINTER;
    // Both formats can only be media time, so the value is passed on unchanged.
    if (!IsMediaTime(pTargetFormat) || !IsMediaTime(pSourceFormat))
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

STDMETHODIMP CPushSourcePin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                          DWORD dwStopFlags)
{
    return m_source->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

STDMETHODIMP CPushSourcePin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    if (pCurrent == nullptr && pStop == nullptr)
        return E_POINTER;
    if (pCurrent != nullptr)
        *pCurrent = m_source->CurrentPosition();
    if (pStop != nullptr)
        *pStop = m_source->StopPosition();
    return S_OK;
}

STDMETHODIMP CPushSourcePin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    if (pEarliest == nullptr && pLatest == nullptr)
        return E_POINTER;
    if (pEarliest != nullptr)
        *pEarliest = 0;
    if (pLatest != nullptr)
        *pLatest = m_stream->EndTime();
    return S_OK;
}

STDMETHODIMP CPushSourcePin::SetRate(double dRate)
{
    // Only normal speed is accepted, in keeping with the 1.0 that Push announces for each segment.
    return dRate == 1.0 ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CPushSourcePin::GetRate(double* pdRate)
{
    if (pdRate == nullptr)
        return E_POINTER;
    *pdRate = 1.0;
    return S_OK;
}

STDMETHODIMP CPushSourcePin::GetPreroll(LONGLONG* pllPreroll)
{
    if (pllPreroll == nullptr)
        return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}
