// The video track's data source: a queue of frames, each copied once on the streaming
// thread into the form CVideoFrameLayout gives it (top row first, the picture's area
// only), then handed to the exporter in place.
#pragma once

#include <atomic>

#include "engine/QuickTimeDataSource.h"
#include "engine/VideoExportStream.h"

class CQuickTimeVideoExport2 : public CVideoExportStream, public CQuickTimeDataSource {
public:
    static constexpr int32_t kImageDescriptionSize = 86;
    static constexpr TimeScale kVideoTimeScale = 90000;

    explicit CQuickTimeVideoExport2(const CQuickTimeLibrary& quickTime);

    bool Start() override { return CQuickTimeDataSource::Start(); }
    bool IsActive() const override { return CQuickTimeDataSource::IsActive(); }
    void Stop() override { CQuickTimeDataSource::Stop(); }
    bool Put(const void* bytes, uint32_t length, double start, double stop) override
    {
        return CQuickTimeDataSource::Put(bytes, length, start, stop);
    }
    // Copies a frame into a queue buffer, top row first.
    bool FillBuffer(CSampleBuffer* buffer, const void* bytes, uint32_t length, double start, double stop) override;

    int32_t DescriptionSize() const override { return kImageDescriptionSize; }
    void FillDescription() override;
    void SetTimeScale() override { m_timeScale = kVideoTimeScale; }
    void FillDataParams(MovieExportGetDataParams* params) override;

    int32_t QualityValue() const { return m_quality; }
    void SetQualityValue(int32_t quality) { m_quality = quality; }

    OSErr AnswerProperty(OSType property, void* value);
    OSErr AnswerData(MovieExportGetDataParams* params);

protected:
    MovieExportGetPropertyUPP PropertyProc() const override;
    MovieExportGetDataUPP DataProc() const override;

private:
    std::atomic<int32_t> m_quality{768};
};
