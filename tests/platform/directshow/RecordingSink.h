// A renderer written on our base classes that records what reaches its two input pins,
// "Video In" and "Audio In": media type, allocator, every sample's bytes and times,
// flushes, segments, end of stream. It sends EC_COMPLETE once every connected pin has
// had EndOfStream, marks itself a renderer (IAMFilterMiscFlags) so the graph counts
// it, and passes seeking upstream through CPosPassThru over one of its pins.
#pragma once

#include <vector>

#include "platform/directshow/Streams.h"

struct SinkOptions {
    // The major type each pin accepts; GUID_NULL accepts any.
    GUID majorTypes[2] = {MEDIATYPE_Video, MEDIATYPE_Audio};
    // Asked of the upstream pin through GetAllocatorRequirements when cBuffers > 0.
    ALLOCATOR_PROPERTIES requirements = {};
    // The Receive of this sample (counted from 0) waits until the pin stops or flushes.
    long blockAt = -1;
    // Keeps every sample until the pin stops or flushes, so upstream runs out of buffers.
    bool holdSamples = false;
    // The pin offers the system's memory allocator and refuses every other one in
    // NotifyAllocator, as a pin not of ours may.
    bool systemAllocatorOnly = false;
    // What Receive answers for a sample it has recorded.
    HRESULT receiveAnswer = S_OK;
    // The pin whose upstream peer gets the seeking calls.
    int seekingPin = 0;
};

struct ReceivedSample {
    std::vector<BYTE> bytes;
    bool timed = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool mediaTimed = false;
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    bool syncPoint = false;
    bool discontinuity = false;
};

struct PinRecord {
    CMediaType type;
    std::vector<ReceivedSample> samples;
    int endOfStreams = 0;
    int beginFlushes = 0;
    int endFlushes = 0;
    int newSegments = 0;
    REFERENCE_TIME segmentStart = 0;
    REFERENCE_TIME segmentStop = 0;
    int activations = 0;
    int deactivations = 0;
    IMemAllocator* offeredAllocator = nullptr;  // not counted: identity only
    IMemAllocator* notifiedAllocator = nullptr; // not counted: identity only
    ALLOCATOR_PROPERTIES notifiedProperties = {};
};

class CRecordingSink;

class CRecordingPin : public CBaseInputPin {
public:
    CRecordingPin(CRecordingSink* sink, CCritSec* lock, HRESULT* phr, LPCWSTR name, const SinkOptions& options,
                  int index);
    ~CRecordingPin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    PinRecord Record() const;
    // Waits until a Receive is blocked (blockAt) or the pin holds a full allocator.
    bool WaitUntilBlocked(DWORD milliseconds) const;

private:
    void ReleaseWaiters();

    CRecordingSink* const m_sink;
    const SinkOptions m_options;
    const int m_index;
    mutable CCritSec m_recordLock;
    PinRecord m_record;
    std::vector<IMediaSample*> m_held;
    HANDLE m_release;
    HANDLE m_blocked;
};

class CRecordingSink : public CBaseFilter, public IAMFilterMiscFlags {
public:
    // The sink with one reference.
    static HRESULT Create(const SinkOptions& options, CRecordingSink** sink);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) GetMiscFlags() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    CRecordingPin* Pin(int n) const { return m_pins[n]; }
    IPin* InputPin(int n) const { return static_cast<IPin*>(m_pins[n]); }

    void PinEnded(CRecordingPin* pin);
    void PinRestarted();
    int CompletionsSent() const;

private:
    CRecordingSink(const SinkOptions& options, HRESULT* phr);
    ~CRecordingSink() override;

    CCritSec m_filterLock;
    mutable CCritSec m_endLock;
    CRecordingPin* m_pins[2] = {};
    CPosPassThru* m_seeking = nullptr;
    std::vector<CRecordingPin*> m_ended;
    int m_completions = 0;
};
