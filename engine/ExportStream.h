// The face a data source shows the engine: start and stop it, hand it samples, and let
// it describe its current sample to the exporter. The queue behind it is the data
// source's own.
#pragma once

#include <atomic>
#include <cstdint>

struct MovieExportGetDataParams;

class CExportStream {
public:
    CExportStream() = default;
    CExportStream(const CExportStream&) = delete;
    CExportStream& operator=(const CExportStream&) = delete;
    virtual ~CExportStream() = default;

    virtual bool Start() = 0;
    virtual bool IsActive() const = 0;
    virtual void Stop() = 0;
    virtual bool Deliver(const void* bytes, uint32_t length, double start, double stop)
    {
        return Put(bytes, length, start, stop);
    }
    virtual bool Put(const void* bytes, uint32_t length, double start, double stop) = 0;
    virtual void FillDataParams(MovieExportGetDataParams* params) = 0;

    int32_t DataRate() const { return m_dataRate; }
    void SetDataRate(int32_t bitsPerSecond) { m_dataRate = bitsPerSecond; }

private:
    // Set by a host thread, read by the export thread.
    std::atomic<int32_t> m_dataRate{0};
};
