/*
 * Runs a fixed pool of media samples cut from one memory block. Commit builds the pool, GetBuffer
 * takes a sample off the free list and resets it, and the sample's last Release puts it back
 * through ReleaseBuffer. The free list, the counters and the committed flag are shared between
 * threads and change under m_lock; a sample's own properties have no lock and belong to whoever
 * holds the sample. The block is freed by whichever comes last, the Decommit or the return of the
 * last outstanding sample.
 */
#include "platform/directshow/MemAllocator.h"

#include <cstdint>
#include <new>

#include "platform/directshow/MediaType.h"

// A sample is built with a reference count of 0, since it starts in the pool; Reset gives it its
// first reference when it is handed out.
CMediaSample::CMediaSample(CMemAllocator* allocator, BYTE* buffer, long size)
    : m_allocator(allocator), m_buffer(buffer), m_size(size), m_actual(size)
{
}

CMediaSample::~CMediaSample()
{
    DeleteMediaType(m_type);
}

void CMediaSample::Reset()
{
    // This is the reference GetBuffer passes to its caller. It is set rather than incremented
    // because the count is 0 while the sample is in the pool.
    m_cRef = 1;
    m_actual = m_size;
    m_timeSet = false;
    m_stopSet = false;
    m_mediaTimeSet = false;
    m_syncPoint = false;
    m_preroll = false;
    m_discontinuity = false;
    // A type attached during the last use stays with the pooled sample until this point, or until
    // the sample is deleted.
    DeleteMediaType(m_type);
    m_type = nullptr;
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CMediaSample::Release()
{
    LONG count = InterlockedDecrement(&m_cRef);
    // Back in the pool the sample may be handed out again, or freed, at once.
    if (count == 0)
        m_allocator->ReleaseBuffer(this);
    return static_cast<ULONG>(count);
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer)
{
    if (ppBuffer == nullptr)
        return E_POINTER;
    *ppBuffer = m_buffer;
    return S_OK;
}

STDMETHODIMP_(long) CMediaSample::GetSize()
{
    return m_size;
}

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    if (!m_timeSet)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    if (pTimeStart == nullptr || pTimeEnd == nullptr)
        return E_POINTER;
    *pTimeStart = m_start;
    *pTimeEnd = m_stopSet ? m_end : m_start + 1;
    // VFW_S_NO_STOP_TIME is a success code, so callers that test with SUCCEEDED accept the made-up
    // stop time.
    return m_stopSet ? S_OK : VFW_S_NO_STOP_TIME;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    m_timeSet = pTimeStart != nullptr;
    // A stop time given without a start time is dropped.
    m_stopSet = m_timeSet && pTimeEnd != nullptr;
    if (m_timeSet)
        m_start = *pTimeStart;
    if (m_stopSet)
        m_end = *pTimeEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint()
{
    return m_syncPoint ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint)
{
    m_syncPoint = bIsSyncPoint != FALSE;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll()
{
    return m_preroll ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll)
{
    m_preroll = bIsPreroll != FALSE;
    return S_OK;
}

STDMETHODIMP_(long) CMediaSample::GetActualDataLength()
{
    return m_actual;
}

STDMETHODIMP CMediaSample::SetActualDataLength(long length)
{
    // Valid lengths run from 0 to the full buffer: with m_size 4096, 4096 is accepted and 4097
    // gives VFW_E_BUFFER_OVERFLOW. The old length stays on failure.
    if (length < 0)
        return E_INVALIDARG;
    if (length > m_size)
        return VFW_E_BUFFER_OVERFLOW;
    m_actual = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType)
{
    if (ppMediaType == nullptr)
        return E_POINTER;
    *ppMediaType = nullptr;
    if (m_type == nullptr)
        return S_FALSE;
    *ppMediaType = CreateMediaType(m_type);
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType)
{
    AM_MEDIA_TYPE* copy = nullptr;
    if (pMediaType != nullptr) {
        // The copy is made before the old type is deleted, so running out of memory leaves the
        // sample's type as it was.
        copy = CreateMediaType(pMediaType);
        if (copy == nullptr)
            return E_OUTOFMEMORY;
    }
    DeleteMediaType(m_type);
    m_type = copy;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity()
{
    return m_discontinuity ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity)
{
    m_discontinuity = bDiscontinuity != FALSE;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    if (!m_mediaTimeSet)
        return VFW_E_MEDIA_TIME_NOT_SET;
    if (pTimeStart == nullptr || pTimeEnd == nullptr)
        return E_POINTER;
    *pTimeStart = m_mediaStart;
    *pTimeEnd = m_mediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    if (pTimeStart == nullptr && pTimeEnd == nullptr) {
        m_mediaTimeSet = false;
        return S_OK;
    }
    // Exactly one null pointer is an error, and the stored media times stay as they were.
    if (pTimeStart == nullptr || pTimeEnd == nullptr)
        return E_POINTER;
    m_mediaStart = *pTimeStart;
    m_mediaEnd = *pTimeEnd;
    m_mediaTimeSet = true;
    return S_OK;
}

HRESULT CMemAllocator::Create(IMemAllocator** ppAllocator)
{
    if (ppAllocator == nullptr)
        return E_POINTER;
    CMemAllocator* allocator = new (std::nothrow) CMemAllocator;
    *ppAllocator = allocator;
    if (allocator == nullptr)
        return E_OUTOFMEMORY;
    allocator->AddRef();
    return S_OK;
}

CMemAllocator::CMemAllocator() : CUnknown(TEXT("Memory Allocator"), nullptr)
{
}

CMemAllocator::~CMemAllocator()
{
    // Every sample holds a reference while it is out, so all of them are back.
    Free();
}

STDMETHODIMP CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    if (pRequest == nullptr || pActual == nullptr)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_committed)
        return VFW_E_ALREADY_COMMITTED;
    // After a Decommit with samples still out, the old block is alive and a new Commit would reuse
    // it. Changing the properties now would make them disagree with that block.
    if (m_outstanding > 0)
        return VFW_E_BUFFERS_OUTSTANDING;
    const long align = pRequest->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, while 24 &
    // 23 is 16 and fails.
    if (align <= 0 || (align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    // Zero is accepted here for the count and the size; Commit then refuses to build a pool from
    // it.
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0)
        return E_INVALIDARG;
    // Decommitted with every sample back: the old block is gone already.
    m_properties = *pRequest;
    m_propertiesSet = true;
    *pActual = m_properties;
    return S_OK;
}

STDMETHODIMP CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps)
{
    if (pProps == nullptr)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    *pProps = m_properties;
    return S_OK;
}

STDMETHODIMP CMemAllocator::Commit()
{
    CAutoLock lock(&m_lock);
    if (!m_propertiesSet || m_properties.cBuffers <= 0 || m_properties.cbBuffer <= 0)
        return VFW_E_SIZENOTSET;
    if (m_committed)
        return S_OK;
    // A decommit still waiting for samples is called off: the block stays.
    if (m_block == nullptr) {
        HRESULT hr = Allocate();
        if (FAILED(hr))
            return hr;
    }
    m_committed = true;
    return S_OK;
}

STDMETHODIMP CMemAllocator::Decommit()
{
    CAutoLock lock(&m_lock);
    if (!m_committed)
        return S_OK;
    // The flag turns away later GetBuffer calls, and the counter turns away those already waiting.
    m_committed = false;
    ++m_decommits;
    // All waiters have to wake, because each of them must now fail; a returned sample wakes just
    // one.
    if (m_waiting > 0)
        m_changed.WakeAll();
    // With samples still out, the block has to stay, and the ReleaseBuffer call that brings back
    // the last one frees it.
    if (m_outstanding == 0)
        Free();
    return S_OK;
}

STDMETHODIMP CMemAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags)
{
    if (ppBuffer == nullptr)
        return E_POINTER;
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    {
        CAutoLock lock(&m_lock);
        // Remembers the count on entry. If it is 3 here, and a Decommit makes it 4 before a quick
        // Commit sets m_committed again, the waiter still sees 4 != 3 and fails.
        const unsigned long decommits = m_decommits;
        // The conditions are tested again after each wake-up, since another thread may have taken
        // the returned sample first and a condition variable can wake without cause.
        for (;;) {
            if (!m_committed || m_decommits != decommits)
                return VFW_E_NOT_COMMITTED;
            if (m_free != nullptr)
                break;
            if ((dwFlags & AM_GBF_NOWAIT) != 0)
                return VFW_E_TIMEOUT;
            ++m_waiting;
            // The lock is given up during the sleep; otherwise no thread could return a sample or
            // decommit.
            m_changed.Wait(m_lock);
            --m_waiting;
        }
        sample = m_free;
        m_free = sample->m_next;
        sample->m_next = nullptr;
        sample->m_out = true;
        ++m_outstanding;
        // The sample's reference, given back in ReleaseBuffer.
        AddRef();
    }
    // Done outside the lock: the sample is off the free list, so no other GetBuffer call can reach
    // it, and dropping an old media type may call into a foreign object.
    sample->Reset();
    *ppBuffer = sample;
    return S_OK;
}

STDMETHODIMP CMemAllocator::ReleaseBuffer(IMediaSample* pBuffer)
{
    if (pBuffer == nullptr)
        return E_POINTER;
    {
        // The lock's scope ends before the Release below, which may delete the allocator and
        // m_lock with it.
        CAutoLock lock(&m_lock);
        CMediaSample* sample = Find(pBuffer);
        // Turns away a sample of another allocator and one that is already in the pool, which
        // would otherwise be linked into the free list twice.
        if (sample == nullptr || !sample->m_out)
            return E_INVALIDARG;
        sample->m_out = false;
        sample->m_next = m_free;
        m_free = sample;
        --m_outstanding;
        if (m_waiting > 0)
            m_changed.WakeOne();
        if (!m_committed && m_outstanding == 0)
            Free();
    }
    // May be the last reference.
    Release();
    return S_OK;
}

HRESULT CMemAllocator::Allocate()
{
    // The sums are done in 64 bits, where three 32-bit values added and multiplied by the count
    // cannot wrap, so the size check below sees the true total.
    const uint64_t align = static_cast<uint64_t>(m_properties.cbAlign);
    const long count = m_properties.cBuffers;
    // Each prefix starts on the alignment, and the buffer follows it.
    const uint64_t stride = (static_cast<uint64_t>(m_properties.cbPrefix) + m_properties.cbBuffer + align - 1) &
                            ~(align - 1);
    // The extra align - 1 bytes leave room to move the first prefix up to an aligned address. With
    // prefix 8, buffer 1000 and alignment 16 the stride is 1023 rounded down to 1008, and 4
    // buffers need 4 * 1008 + 15 = 4047 bytes.
    const uint64_t total = stride * static_cast<uint64_t>(count) + align - 1;
    if (total > static_cast<uint64_t>(PTRDIFF_MAX))
        return E_OUTOFMEMORY;
    m_block = new (std::nothrow) BYTE[static_cast<size_t>(total)];
    // The array starts out all null, so Free can walk every slot even when the loop below stops
    // halfway.
    m_samples = new (std::nothrow) CMediaSample*[count]();
    m_count = m_samples != nullptr ? count : 0;
    if (m_block == nullptr || m_samples == nullptr) {
        Free();
        return E_OUTOFMEMORY;
    }
    // Rounds the address up: a block at 0x1008 with alignment 16 gives 0x1010, so the first prefix
    // lies 8 bytes into the block.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(m_block) + static_cast<uintptr_t>(align - 1)) &
                            ~static_cast<uintptr_t>(align - 1);
    BYTE* prefix = m_block + (start - reinterpret_cast<uintptr_t>(m_block));
    for (long i = 0; i < count; ++i, prefix += stride) {
        m_samples[i] = new (std::nothrow) CMediaSample(this, prefix + m_properties.cbPrefix, m_properties.cbBuffer);
        if (m_samples[i] == nullptr) {
            Free();
            return E_OUTOFMEMORY;
        }
        // Each new sample goes to the front, so the one with the highest index is handed out
        // first.
        m_samples[i]->m_next = m_free;
        m_free = m_samples[i];
    }
    return S_OK;
}

// No sample may be out when this runs, since it deletes them all. It also cleans up a partly built
// pool and does nothing on an empty one.
void CMemAllocator::Free()
{
    if (m_samples != nullptr) {
        for (long i = 0; i < m_count; ++i)
            delete m_samples[i];
        delete[] m_samples;
    }
    m_samples = nullptr;
    m_count = 0;
    m_free = nullptr;
    delete[] m_block;
    m_block = nullptr;
}

// Compares addresses without touching the object passed in, so a pointer to a foreign sample can
// be looked up too.
CMediaSample* CMemAllocator::Find(IMediaSample* sample) const
{
    for (long i = 0; i < m_count; ++i) {
        if (static_cast<IMediaSample*>(m_samples[i]) == sample)
            return m_samples[i];
    }
    return nullptr;
}
