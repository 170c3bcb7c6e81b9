// The engine behind the export filter: QuickTime's movie exporter opened for each run,
// fed by one data source per wanted stream on an export thread of its own, the
// exporter's settings kept as an opaque block, and the host's tags written into the
// finished file. Observers hear kExportFinishedEvent, on the export thread, when a run
// has ended by itself.
#pragma once

#include <atomic>

#include "engine/ExportEngine.h"
#include "engine/QuickTimeExportThread2.h"
#include "notify/Observable.h"
#include "platform/quicktime/QuickTimeLibrary.h"
#include "utils/ByteBuffer.h"

class CQuickTimeExportEngine : public CExportEngine, public CObservable {
public:
    static constexpr int32_t kExportFinishedEvent = 803485;
    // The longest path whose length fits the one length byte of a file specification.
    static constexpr size_t kMaxSpecPathLength = 255;

    // Without a client library (null) the engine keeps its settings but opens no run.
    explicit CQuickTimeExportEngine(const CQuickTimeLibrary* quickTime = CQuickTimeLibrary::Get());
    ~CQuickTimeExportEngine() override;

    bool IsVideoFormatSupported(const VideoFormat& format) const override;
    bool IsAudioFormatSupported(const AudioFormat& format) const override;
    int SetTags(const CNameValueList& tags) override;

    void SetExporterSubtype(OSType subtype) { m_exporterSubtype = subtype; }
    OSType GetExporterSubtype() const { return m_exporterSubtype; }
    void SetPrebuffer(bool prebuffer) { m_prebuffer = prebuffer; }
    void SetExporterSettings(const void* bytes, uint32_t length);
    // A copy of the settings block; the block may change on another thread.
    void CopyExporterSettings(CByteBuffer& target) const;
    // Opens a run of its own and shows the exporter's settings dialog; false when no
    // exporter could be opened or the user cancelled.
    bool ShowExporterDialog();

protected:
    bool OpenExporter() override;
    bool StartThread() override;
    bool IsExporterOpen() const override { return m_exporter != nullptr; }
    void RequestStop() override;
    void FinishExport() override;
    CQuickTimeVideoExport2* CreateVideoSource() override;
    CQuickTimeAudioExport2* CreateAudioSource() override;

private:
    friend class CQuickTimeExportThread2;

    void ApplySettingsToExporter();
    void ReadSettingsFromExporter();
    // The end of the export thread's work: the event, unless a stop came first.
    void EndOfExport();
    void WriteTags();

    const CQuickTimeLibrary* const m_quickTime;
    std::atomic<OSType> m_exporterSubtype{0};
    std::atomic<bool> m_prebuffer{false};
    MovieExportComponent m_exporter = nullptr;
    FSSpec m_outputSpec = {};
    CQuickTimeExportThread2 m_thread{*this};
    CNameValueList m_tags;
    // Guards the test-and-set of stop requested and finished against each other.
    CSyncLock m_endLock;
    bool m_stopRequested = false;
    bool m_finished = false;
    // While set, the run's export thread waits before it touches the exporter: the
    // settings dialog of that run is open.
    std::atomic<bool> m_holdExport{false};
    mutable CSyncLock m_settingsLock;
    CByteBuffer m_exporterSettings;
};
