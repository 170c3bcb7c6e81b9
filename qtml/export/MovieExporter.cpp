#include "qtml/export/MovieExporter.h"

#include <atomic>
#include <cstring>

#include "qtml/file/AtomContainerWriter.h"
#include "qtml/client/DialogScript.h"
#include "qtml/client/FileAliases.h"
#include "qtml/client/Handles.h"
#include "qtml/file/MovieFileWriter.h"
#include "qtml/export/ProcedureExport.h"
#include "qtml/export/SettingsDialog.h"

namespace {

// Shared by all exporters and outside m_lock, hence atomic; an export reads it once, at its start.
std::atomic<int64_t> largeFileThreshold{static_cast<int64_t>(CMovieFileWriter::kDefaultLargeThreshold)};

// Paths as the system takes them: a Windows path fits in 260 bytes, others in more.
constexpr uint32_t kMaxPath = 1024;

}  // namespace

void C3gppMovieExporter::SetLargeFileThreshold(int64_t bytes)
{
    // 0 or less restores the default.
    largeFileThreshold = bytes > 0 ? bytes : static_cast<int64_t>(CMovieFileWriter::kDefaultLargeThreshold);
}

CExportSettings C3gppMovieExporter::Settings()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_settings;
}

void C3gppMovieExporter::StoreSettings(const CExportSettings& settings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_settings = settings;
}

ComponentResult C3gppMovieExporter::DoUserDialog(Boolean* cancelled)
{
    if (cancelled == nullptr)
        return paramErr;
    CExportSettings settings = Settings();
    CDialogScript::EAction action;
    CGrowArray<uint8_t> scripted;
    bool hasSettings = false;
    // A waiting script answers in place of the dialog: cancel, accept with its own settings, or
    // accept the current ones.
    if (CDialogScript::Instance().Take(action, scripted, hasSettings)) {
        if (action == CDialogScript::kCancel) {
            *cancelled = 1;
            return noErr;
        }
        // Read changes only the local copy, so a bad script leaves m_settings alone and reports
        // both cancelled and paramErr.
        if (hasSettings && !settings.Read(scripted.Data(), static_cast<uint32_t>(scripted.Count()))) {
            *cancelled = 1;
            return paramErr;
        }
        StoreSettings(settings);
        *cancelled = 0;
        return noErr;
    }
    bool accepted = RunSettingsDialog(settings);
    if (accepted)
        StoreSettings(settings);
    *cancelled = accepted ? 0 : 1;
    return noErr;
}

ComponentResult C3gppMovieExporter::FromProceduresToDataRef(Handle dataRef, OSType dataRefType)
{
    char path[kMaxPath];
    if (dataRefType != rAliasType || !ResolveAlias(dataRef, path, sizeof path))
        return paramErr;
    CProcedureExport run(Settings(), static_cast<uint64_t>(largeFileThreshold.load()));
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The procedures are not ours to call from two exports at once.
        if (m_exporting)
            return paramErr;
        for (size_t i = 0; i < m_sources.Count(); ++i) {
            if (!run.AddTrack(m_sources[i]))
                return memFullErr;
        }
        m_exporting = true;
    }
    OSErr result = run.Run(path);
    std::lock_guard<std::mutex> guard(m_lock);
    m_exporting = false;
    m_leftOut = run.LeftOut();
    return result;
}

OSErr C3gppMovieExporter::GetComponentProperty(ComponentPropertyClass propertyClass, ComponentPropertyID propertyId,
                                               ByteCount valueSize, ComponentValuePtr value,
                                               ByteCount* valueSizeUsed)
{
    if (propertyClass != kQTMLPropertyClass || propertyId != kQTMLLeftOutSamplesProperty)
        return kQTPropertyNotSupportedErr;
    if (value == nullptr || valueSize < sizeof(QTMLLeftOutSamples))
        return kQTPropertyBadValueSizeErr;
    std::lock_guard<std::mutex> guard(m_lock);
    std::memcpy(value, &m_leftOut, sizeof m_leftOut);
    if (valueSizeUsed != nullptr)
        *valueSizeUsed = sizeof m_leftOut;
    return noErr;
}

ComponentResult C3gppMovieExporter::AddDataSource(OSType trackType, TimeScale scale, int32_t* trackId,
                                                  MovieExportGetPropertyUPP propertyProc,
                                                  MovieExportGetDataUPP dataProc, void* refCon)
{
    // A null propertyProc is accepted, as CExportDataSource::Ask then answers paramErr; a null
    // dataProc is not, as the track calls it without a test.
    if ((trackType != VideoMediaType && trackType != SoundMediaType) || scale <= 0 || dataProc == nullptr)
        return paramErr;
    std::lock_guard<std::mutex> guard(m_lock);
    CExportDataSource source = {trackType, scale, m_nextTrackId, propertyProc, dataProc, refCon};
    if (!m_sources.Append(source))
        return memFullErr;
    // Moves on only once the source is stored, so a failed add uses up no id.
    ++m_nextTrackId;
    if (trackId != nullptr)
        *trackId = source.trackId;
    return noErr;
}

ComponentResult C3gppMovieExporter::GetSettingsAsAtomContainer(QTAtomContainer* settings)
{
    if (settings == nullptr)
        return paramErr;
    *settings = nullptr;
    CAtomContainerWriter writer;
    if (!Settings().Write(writer))
        return memFullErr;
    *settings = HandleFromBytes(writer.Bytes(), static_cast<int32_t>(writer.Size()));
    return *settings != nullptr ? noErr : memFullErr;
}

ComponentResult C3gppMovieExporter::SetSettingsFromAtomContainer(QTAtomContainer settings)
{
    if (settings == nullptr)
        return paramErr;
    std::lock_guard<std::mutex> guard(m_lock);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*settings);
    return m_settings.Read(bytes, static_cast<uint32_t>(HandleSize(settings))) ? noErr : paramErr;
}

// Drops the data sources that use these procedures (and this reference, unless null).
ComponentResult C3gppMovieExporter::DisposeProcs(MovieExportGetPropertyUPP propertyProc,
                                                 MovieExportGetDataUPP dataProc, void* refCon)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Closes the gaps in place: with three sources and the second matching, the third moves to
    // index 1 and two remain. kept never passes i, so no unread source is overwritten.
    size_t kept = 0;
    for (size_t i = 0; i < m_sources.Count(); ++i) {
        const CExportDataSource& source = m_sources[i];
        bool match = source.propertyProc == propertyProc && source.dataProc == dataProc &&
                     (refCon == nullptr || source.refCon == refCon);
        if (!match)
            m_sources[kept++] = source;
    }
    m_sources.Truncate(kept);
    return noErr;
}
