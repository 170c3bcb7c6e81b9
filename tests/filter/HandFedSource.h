// An upstream filter a test drives by hand: one output pin "Out" that offers one media
// type, and calls on the test's thread that send a sample (a new media type attached
// when asked), end of stream and flushes to whatever the pin is connected to.
#pragma once

#include <vector>

#include "platform/directshow/Streams.h"

class CHandFedSource;

class CHandFedPin : public CBaseOutputPin {
public:
    CHandFedPin(CHandFedSource* filter, CCritSec* lock, HRESULT* phr, const CMediaType& offered, long bufferBytes);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

private:
    CMediaType m_offered;
    const long m_bufferBytes;
};

class CHandFedSource : public CBaseFilter {
public:
    // The filter with one reference, or null; samples of up to bufferBytes.
    static IBaseFilter* Create(const CMediaType& offered, long bufferBytes, CHandFedSource** source);
    ~CHandFedSource() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }

    // What the downstream pin's Receive answers.
    HRESULT Send(const std::vector<BYTE>& bytes, REFERENCE_TIME start, REFERENCE_TIME stop,
                 const AM_MEDIA_TYPE* changed = nullptr);
    HRESULT EndOfStream() { return m_pin->DeliverEndOfStream(); }
    HRESULT BeginFlush() { return m_pin->DeliverBeginFlush(); }
    HRESULT EndFlush() { return m_pin->DeliverEndFlush(); }
    HRESULT Now(REFERENCE_TIME& time) { return StreamTime(time); }
    bool Running() const { return m_State == State_Running; }

private:
    CHandFedSource(const CMediaType& offered, long bufferBytes, HRESULT* phr);

    CCritSec m_lock;
    CHandFedPin* m_pin = nullptr;
};
