// An input pin of the export filter: decides which media types the filter takes,
// hands every sample's bytes and times to the export engine, keeps the engine told of
// the current format, passes end of stream on, and tells the host how far its stream
// has got. It proposes no media types: the upstream pin's are the ones tried.
#pragma once

#include <atomic>

#include "include/qt3gpsink.h"
#include "platform/directshow/BaseInputPin.h"

class CExportFilter;

class CExportInputPin : public CBaseInputPin, public IExportStreamTime {
public:
    CExportInputPin(LPCTSTR name, CExportFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetMediaType(const CMediaType* type) override;
    // A sample passes the base checks, then goes to the engine, which decides.
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    // A flush also releases a delivery that waits at the engine's full queue.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP GetStreamTime(double* seconds) override;

protected:
    // A connected pin takes a new type only when its samples join the track already
    // begun: the exporter cannot change a track's layout or size in mid-stream, and a
    // refusal lets upstream keep the type it has rather than lose frames.
    bool KeepsTrack(const CMediaType& type);
    virtual bool SharesTrack(const CMediaType& current, const CMediaType& next) const = 0;
    virtual void ApplyFormat(const CMediaType& type) = 0;
    virtual bool DeliverSample(const BYTE* bytes, long length, double start, double stop) = 0;
    // The engine's end of this stream; false when it leaves completion to the filter.
    virtual bool EndStream() = 0;
    virtual void SetEngineFlushing(bool flushing) = 0;

    CExportFilter* const m_filter;

private:
    // Written by the streaming thread, read by the host without a lock.
    std::atomic<double> m_streamTime{0.0};
};
