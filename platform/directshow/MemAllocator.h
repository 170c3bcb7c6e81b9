// A memory allocator and its media samples. SetProperties fixes the pool's count, size,
// alignment and prefix; Commit allocates it in one block; GetBuffer hands out a free
// sample, waiting for one unless AM_GBF_NOWAIT. A sample returns to the pool when its
// last reference goes, and holds a reference on the allocator while it is out, so the
// allocator outlives its samples. Decommit fails waiting and later GetBuffer calls and
// frees the block once the last sample is back; a Commit before that keeps it.
//
// The pool waits on a condition variable under a critical section, neither of them a
// kernel object: handing out and taking back a sample makes no system call unless a
// thread has to sleep.
#pragma once

#include "platform/directshow/CritSec.h"
#include "platform/directshow/Unknown.h"

class CMemAllocator;

class CMediaSample : public IMediaSample {
public:
    CMediaSample(CMemAllocator* allocator, BYTE* buffer, long size);
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;
    virtual ~CMediaSample();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // The last reference hands the sample back to its allocator.
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(long) GetSize() override;
    // VFW_S_NO_STOP_TIME sets the stop time to the start time plus one.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    // No start time clears the times; no stop time keeps the start time alone.
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(long) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(long length) override;
    // A task-allocated copy the caller deletes; S_FALSE and null when the sample has none.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    // Keeps a copy; null clears it.
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    // Both null clear the media times.
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

private:
    friend class CMemAllocator;

    // As a fresh buffer is handed out: one reference, every property cleared, the whole
    // buffer valid.
    void Reset();

    CMemAllocator* const m_allocator;
    BYTE* const m_buffer;
    const long m_size;
    volatile LONG m_cRef = 0;
    long m_actual;
    bool m_timeSet = false;
    bool m_stopSet = false;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_end = 0;
    bool m_mediaTimeSet = false;
    LONGLONG m_mediaStart = 0;
    LONGLONG m_mediaEnd = 0;
    bool m_syncPoint = false;
    bool m_preroll = false;
    bool m_discontinuity = false;
    AM_MEDIA_TYPE* m_type = nullptr;
    // The allocator's, under its lock.
    CMediaSample* m_next = nullptr;
    bool m_out = false;
};

class CMemAllocator : public CUnknown, public IMemAllocator {
public:
    // A new allocator with one reference, or E_OUTOFMEMORY.
    static HRESULT Create(IMemAllocator** ppAllocator);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The actual properties are the ones asked for. cbAlign is a power of two.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    // The times are not used.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;
    // Takes back one of its samples that is out, and the reference the sample held.
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

private:
    CMemAllocator();
    ~CMemAllocator() override;

    // Under the lock.
    HRESULT Allocate();
    void Free();
    CMediaSample* Find(IMediaSample* sample) const;

    CCritSec m_lock;
    // A sample came back, or the allocator was decommitted.
    CCondition m_changed;
    ALLOCATOR_PROPERTIES m_properties = {};
    bool m_propertiesSet = false;
    bool m_committed = false;
    // Counts the decommits, so that a waiter also fails when a Commit came before it woke.
    unsigned long m_decommits = 0;
    BYTE* m_block = nullptr;
    CMediaSample** m_samples = nullptr;
    long m_count = 0;
    CMediaSample* m_free = nullptr;
    long m_outstanding = 0;
    long m_waiting = 0;
};
