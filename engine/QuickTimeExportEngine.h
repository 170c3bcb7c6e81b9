// The engine behind the export filter: QuickTime's movie exporter opened for each run,
// fed by one data source per wanted stream on an export thread of its own, the
// exporter's settings kept as an opaque block, and the host's tags written into the
// finished file. Observers hear, on the export thread, kExportFinishedEvent when a run
// has ended by itself with the file complete and tagged, or kExportFailedEvent when it
// failed (Failure says why); a tag write at CloseRun that fails is reported as failed too.
// Before either, or while a stop waits for the export, kSamplesLeftOutEvent when the
// exporter left out samples it could not take (LeftOutSamples counts them); the run
// itself goes on.
#pragma once

#include <atomic>

#include "engine/ExportEngine.h"
#include "engine/PreviousOutput.h"
#include "engine/QuickTimeExportThread2.h"
#include "notify/Observable.h"
#include "platform/quicktime/QuickTimeLibrary.h"
#include "tagging/TagCatalogue.h"
#include "utils/ByteBuffer.h"

class CQuickTimeExportEngine : public CExportEngine, public CObservable {
public:
    static constexpr int32_t kExportFinishedEvent = 803485;
    static constexpr int32_t kExportFailedEvent = 803486;
    static constexpr int32_t kSamplesLeftOutEvent = 803487;
    // The longest path whose length fits the one length byte of a file specification.
    static constexpr size_t kMaxSpecPathLength = 255;

    // Without a client library (null) the engine keeps its settings but opens no run.
    explicit CQuickTimeExportEngine(const CQuickTimeLibrary* quickTime = CQuickTimeLibrary::Get());
    ~CQuickTimeExportEngine() override;

    bool IsVideoFormatSupported(const VideoFormat& format) const override;
    bool IsAudioFormatSupported(const AudioFormat& format) const override;
    int SetTags(const CNameValueList& tags) override;

    // The catalogue that maps tags when no process-wide one is registered; the engine
    // holds a reference of its own.
    void SetTagCatalogue(CTagCatalogue* catalogue);
    void SetExporterSubtype(OSType subtype) { m_exporterSubtype = subtype; }
    OSType GetExporterSubtype() const { return m_exporterSubtype; }
    void SetPrebuffer(bool prebuffer) { m_prebuffer = prebuffer; }
    void SetExporterSettings(const void* bytes, uint32_t length);
    // A copy of the settings block; the block may change on another thread.
    void CopyExporterSettings(CByteBuffer& target) const;
    // What the exporter left out of the open run, or of the last one; zeros before an
    // export has ended, and with an exporter that does not count.
    QTMLLeftOutSamples LeftOutSamples() const;
    // The Win32 error that keeps the client library from being used, 0 when it is bound.
    DWORD ClientError() const;
    // Shows the settings dialog of an exporter instance of its own, apart from any run,
    // so no file is touched; false when no exporter could be opened or the user cancelled.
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

    MovieExportComponent OpenExporterComponent();
    // Sets an existing output aside (when it may be replaced), then creates the output
    // and removes it again, to learn at once whether it can be written: the exporter
    // writes it.
    bool CheckOutputFile();
    // After the export thread: the old output goes once the new movie is complete, and
    // comes back otherwise.
    void SettlePreviousOutput();
    void ApplySettingsToExporter(MovieExportComponent exporter);
    void ReadSettingsFromExporter(MovieExportComponent exporter);
    void ReadLeftOutSamples();
    // The export thread's work after the sources are added: the export, then the tags.
    void Export();
    // The end of the export thread's work: an event, unless a stop came first.
    void EndOfExport();
    // Writes the tags once more when they changed since the export thread wrote them, or
    // when the run was stopped before it could.
    void WriteTagsIfChanged();
    bool WriteTags();

    const CQuickTimeLibrary* const m_quickTime;
    std::atomic<OSType> m_exporterSubtype{0};
    std::atomic<bool> m_prebuffer{false};
    MovieExportComponent m_exporter = nullptr;
    FSSpec m_outputSpec = {};
    CPreviousOutput m_previousOutput;
    // The exporter wrote the whole movie; set on the export thread.
    std::atomic<bool> m_exported{false};
    std::atomic<uint32_t> m_leftOutFrames{0};
    std::atomic<uint32_t> m_leftOutBuffers{0};
    CQuickTimeExportThread2 m_thread{*this};
    // The tags and whether the file holds them as they are; set by host threads, read by
    // the export thread, so under a lock of their own.
    CSyncLock m_tagsLock;
    CNameValueList m_tags;
    bool m_tagsWritten = false;
    CTagCatalogue* m_catalogue = nullptr;
    // Guards the test-and-set of stop requested and finished against each other.
    CSyncLock m_endLock;
    bool m_stopRequested = false;
    bool m_finished = false;
    mutable CSyncLock m_settingsLock;
    CByteBuffer m_exporterSettings;
};
