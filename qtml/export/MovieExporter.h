// The 3GPP movie exporter, 'spit'/'3gpp': settings, the settings dialog, data sources,
// and export from procedures.
//
// Its state is guarded by its own lock, because the dialog may run on a host thread
// while another thread is inside an export. The lock is never held while a procedure
// or the dialog runs: an export works on copies of the settings and data sources taken
// when it starts, and the dialog on a copy of the settings it stores back when accepted.
#pragma once

#include <mutex>

#include "qtml/client/ComponentInstance.h"
#include "qtml/export/ExportDataSource.h"
#include "qtml/export/ExportSettings.h"
#include "qtml/file/GrowArray.h"

class C3gppMovieExporter : public IMovieExportComponent {
public:
    // Files whose media data reaches this many bytes get 64-bit offsets and sizes.
    static void SetLargeFileThreshold(int64_t bytes);

    ComponentResult DoUserDialog(Boolean* cancelled) override;
    ComponentResult FromProceduresToDataRef(Handle dataRef, OSType dataRefType) override;
    ComponentResult AddDataSource(OSType trackType, TimeScale scale, int32_t* trackId,
                                  MovieExportGetPropertyUPP propertyProc, MovieExportGetDataUPP dataProc,
                                  void* refCon) override;
    ComponentResult GetSettingsAsAtomContainer(QTAtomContainer* settings) override;
    ComponentResult SetSettingsFromAtomContainer(QTAtomContainer settings) override;
    ComponentResult DisposeProcs(MovieExportGetPropertyUPP propertyProc, MovieExportGetDataUPP dataProc,
                                 void* refCon) override;
    // kQTMLLeftOutSamplesProperty: what the last export left out.
    OSErr GetComponentProperty(ComponentPropertyClass propertyClass, ComponentPropertyID propertyId,
                               ByteCount valueSize, ComponentValuePtr value, ByteCount* valueSizeUsed) override;

private:
    CExportSettings Settings();
    void StoreSettings(const CExportSettings& settings);

    std::mutex m_lock;
    CExportSettings m_settings;
    CGrowArray<CExportDataSource> m_sources;
    int32_t m_nextTrackId = 1;
    bool m_exporting = false;
    QTMLLeftOutSamples m_leftOut = {};
};
