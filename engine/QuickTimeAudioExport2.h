// The audio track's data source: a queue of PCM buffers handed to the exporter in place,
// with sample-accurate times on a time line whose scale is the sample rate. When the
// exporter asks for a time before the next queued buffer, the gap is answered with
// silence, a second at most per answer, and the buffer follows.
#pragma once

#include "engine/AudioExportStream.h"
#include "engine/QuickTimeDataSource.h"

class CQuickTimeAudioExport2 : public CAudioExportStream, public CQuickTimeDataSource {
public:
    static constexpr int32_t kSoundDescriptionSize = 36;

    explicit CQuickTimeAudioExport2(const CQuickTimeLibrary& quickTime);

    bool Start() override { return CQuickTimeDataSource::Start(); }
    bool IsActive() const override { return CQuickTimeDataSource::IsActive(); }
    void Stop() override { CQuickTimeDataSource::Stop(); }
    bool Put(const void* bytes, uint32_t length, double start, double stop) override
    {
        return CQuickTimeDataSource::Put(bytes, length, start, stop);
    }

    int32_t DescriptionSize() const override { return kSoundDescriptionSize; }
    void FillDescription() override;
    void SetTimeScale() override { m_timeScale = Format().sampleRate; }
    void FillDataParams(MovieExportGetDataParams* params) override;

    OSErr AnswerProperty(OSType property, void* value);
    OSErr AnswerData(MovieExportGetDataParams* params);

protected:
    MovieExportGetPropertyUPP PropertyProc() const override;
    MovieExportGetDataUPP DataProc() const override;

private:
    // Makes a zeroed buffer of the given size the current one, with the real buffer put
    // back at the head of the queue; false (and nothing changed) when none can be had.
    bool SwapInSilence(uint32_t bytes);
};
