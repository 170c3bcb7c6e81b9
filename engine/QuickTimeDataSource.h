// The QuickTime side of a stream's sample queue: the data source that the movie exporter
// pulls a track from. It describes the track, answers the exporter's property questions
// through QuickTime's standard compression component, and hands out queued samples in
// place: the exporter reads a sample until its next request of the same track.
//
// The procedures run on the export thread; the reference QuickTime hands back to them
// is the data source itself.
#pragma once

#include <cstdint>

#include "engine/SampleQueue.h"
#include "platform/quicktime/QuickTimeLibrary.h"

// Seconds times a time scale, rounded half up, kept inside the 32-bit time range.
TimeValue ToTimeValue(double seconds, int32_t timeScale);

class CQuickTimeDataSource : public CSampleQueue {
public:
    // How long a data request waits for a sample before the track counts as ended.
    static constexpr DWORD kDataWaitMs = 40000;

    CQuickTimeDataSource(const CQuickTimeLibrary& quickTime, OSType mediaType, OSType compressorSubType);
    ~CQuickTimeDataSource() override;

    void Bind(MovieExportComponent exporter, bool useExporterSettings);
    bool Start() override;
    // Builds the sample description and adds this source to the exporter; false when the
    // exporter refused it.
    virtual bool Prepare();
    virtual bool HasProcs() const { return m_propertyProc != nullptr && m_dataProc != nullptr; }
    virtual void Release();
    virtual int32_t DescriptionSize() const = 0;
    virtual void FillDescription() = 0;
    virtual bool AddToExporter();
    virtual void DisposeProcs();
    virtual void SetTimeScale() = 0;
    virtual void FillDataParams(MovieExportGetDataParams* params) = 0;

    TimeScale TimeScaleValue() const { return m_timeScale; }
    SampleDescriptionHandle Description() const { return m_description; }

protected:
    virtual MovieExportGetPropertyUPP PropertyProc() const = 0;
    virtual MovieExportGetDataUPP DataProc() const = 0;
    // The shared first step of a data request: the next sample, or false when the track
    // has ended, after which later samples are refused.
    bool NextSample();

    const CQuickTimeLibrary& m_quickTime;
    MovieExportComponent m_exporter = nullptr;
    const OSType m_mediaType;
    MovieExportGetPropertyUPP m_propertyProc = nullptr;
    MovieExportGetDataUPP m_dataProc = nullptr;
    ComponentInstance m_compressor = nullptr;
    TimeScale m_timeScale = 90000;
    SampleDescriptionHandle m_description = nullptr;
    bool m_useExporterSettings = false;
};
