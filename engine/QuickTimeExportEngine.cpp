#include "engine/QuickTimeExportEngine.h"

#include <cstring>
#include <new>

#include "engine/QuickTimeAudioExport2.h"
#include "engine/QuickTimeVideoExport2.h"
#include "engine/VideoFrameLayout.h"
#include "tagging/Mp4TagWriter.h"
#include "utils/Files.h"
#include "utils/Trace.h"

namespace {

// The failure an exporter's answer stands for; with ioErr our exporter leaves the
// system's error of the file as the thread's last error.
RunFailure FailureOfExport(ComponentResult result, DWORD lastError)
{
    RunFailure failure;
    failure.kind = ERunFailure::kExportFailed;
    switch (result) {
    case dskFulErr:
        failure.kind = ERunFailure::kSystem;
        failure.systemError = ERROR_DISK_FULL;
        break;
    case ioErr:
        failure.kind = ERunFailure::kSystem;
        failure.systemError = lastError != ERROR_SUCCESS ? lastError : ERROR_WRITE_FAULT;
        break;
    case memFullErr:
        failure.kind = ERunFailure::kNoMemory;
        break;
    // The export is called with well-formed arguments, so a parameter error is a track
    // whose codec would not start with the track's format.
    case invalidTrack:
    case paramErr:
        failure.kind = ERunFailure::kTrackRefused;
        break;
    default:
        break;
    }
    return failure;
}

}  // namespace

CQuickTimeExportEngine::CQuickTimeExportEngine(const CQuickTimeLibrary* quickTime) : m_quickTime(quickTime) {}

CQuickTimeExportEngine::~CQuickTimeExportEngine()
{
    {
        // The lock has its own scope so that it is not held during CloseRun.
        CSyncGuard guard(m_settingsLock);
        m_exporterSettings.Clear();
    }
    CloseRun();
    if (m_catalogue != nullptr)
        m_catalogue->Release();
}

void CQuickTimeExportEngine::SetTagCatalogue(CTagCatalogue* catalogue)
{
    // The new reference is taken before the old one is dropped, so setting the same catalogue
    // again cannot release its last reference. Null just clears it.
    if (catalogue != nullptr)
        catalogue->AddRef();
    CSyncGuard guard(m_tagsLock);
    if (m_catalogue != nullptr)
        m_catalogue->Release();
    m_catalogue = catalogue;
}

bool CQuickTimeExportEngine::IsVideoFormatSupported(const VideoFormat& format) const
{
    return CVideoFrameLayout::Refusal(format) == nullptr;
}

bool CQuickTimeExportEngine::IsAudioFormatSupported(const AudioFormat& format) const
{
    return CQuickTimeAudioExport2::Refusal(format) == nullptr;
}

int CQuickTimeExportEngine::SetTags(const CNameValueList& tags)
{
    CSyncGuard guard(m_tagsLock);
    for (int i = 0; i < tags.Count(); ++i) {
        const CNameValue* tag = tags.At(i);
        const CNameValue* held = m_tags.FindByName(tag->Name());
        // An unchanged value leaves m_tagsWritten alone, which spares FinishExport a second write
        // of the same tags. Names missing from the list keep their held values, and the count
        // returned includes the unchanged tags.
        if (held != nullptr && std::strcmp(held->Value(), tag->Value()) == 0)
            continue;
        m_tags.Set(tag->Name(), tag->Value());
        m_tagsWritten = false;
    }
    return tags.Count();
}

void CQuickTimeExportEngine::SetExporterSettings(const void* bytes, uint32_t length)
{
    CSyncGuard guard(m_settingsLock);
    // Null or empty input leaves the store empty, and ApplySettingsToExporter then leaves the
    // exporter at its own settings.
    m_exporterSettings.Truncate(0);
    if (bytes != nullptr && length > 0)
        m_exporterSettings.Append(bytes, length);
}

void CQuickTimeExportEngine::CopyExporterSettings(CByteBuffer& target) const
{
    CSyncGuard guard(m_settingsLock);
    target.Truncate(0);
    target.Append(m_exporterSettings.Data(), m_exporterSettings.Size());
}

bool CQuickTimeExportEngine::OpenExporter()
{
    {
        CSyncGuard guard(m_endLock);
        m_stopRequested = false;
        m_finished = false;
    }
    {
        CSyncGuard guard(m_tagsLock);
        m_tagsWritten = false;
    }
    m_exported = false;
    m_leftOutFrames = 0;
    m_leftOutBuffers = 0;
    if (m_quickTime == nullptr)
        return Fail(ERunFailure::kSystem, ClientError());
    const size_t length = std::strlen(m_outputPath);
    if (length == 0)
        return false;
    // The file specification holds the path behind one length byte: a longer path would
    // name another file, so it is refused before any file is touched.
    if (length > kMaxSpecPathLength)
        return Fail(ERunFailure::kSystem, ERROR_FILENAME_EXCED_RANGE);
    if (!CheckOutputFile())
        return false;
    unsigned char pascalPath[kMaxSpecPathLength + 1];
    pascalPath[0] = static_cast<unsigned char>(length);
    std::memcpy(pascalPath + 1, m_outputPath, length);
    m_quickTime->FSMakeFSSpec(0, 0, pascalPath, &m_outputSpec);

    m_exporter = OpenExporterComponent();
    if (m_exporter == nullptr) {
        m_previousOutput.Restore();
        return Fail(ERunFailure::kNoExporter);
    }
    ApplySettingsToExporter(m_exporter);
    return true;
}

DWORD CQuickTimeExportEngine::ClientError() const
{
    if (m_quickTime != nullptr)
        return 0;
    // Falls back to a module error so that a missing client never reports code 0, which would read
    // as success.
    DWORD error = CQuickTimeLibrary::BindError();
    return error != 0 ? error : ERROR_MOD_NOT_FOUND;
}

bool CQuickTimeExportEngine::CheckOutputFile()
{
    if (m_overwrite && !m_previousOutput.SetAside(m_outputPath))
        return Fail(ERunFailure::kSystem, GetLastError());
    HANDLE file = CreateFileUtf8(m_outputPath, GENERIC_WRITE, 0, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        m_previousOutput.Restore();
        return Fail(ERunFailure::kSystem, error);
    }
    CloseHandle(file);
    DeleteNamedFile(m_outputPath);
    return true;
}

void CQuickTimeExportEngine::SettlePreviousOutput()
{
    if (m_exported)
        m_previousOutput.Drop();
    else
        m_previousOutput.Restore();
}

MovieExportComponent CQuickTimeExportEngine::OpenExporterComponent()
{
    if (m_quickTime == nullptr)
        return nullptr;
    // The flag appears as both value and mask, so only components that can export from procedures
    // match; the zero manufacturer matches any. The caller must close the returned instance.
    ComponentDescription wanted = {MovieExportType, m_exporterSubtype, 0, canMovieExportFromProcedures,
                                   canMovieExportFromProcedures};
    Component component = m_quickTime->FindNextComponent(nullptr, &wanted);
    return component != nullptr ? m_quickTime->OpenComponent(component) : nullptr;
}

void CQuickTimeExportEngine::ApplySettingsToExporter(MovieExportComponent exporter)
{
    CSyncGuard guard(m_settingsLock);
    const uint32_t size = m_exporterSettings.Size();
    if (size == 0)
        return;
    // The stored settings are flat bytes, but the exporter takes a handle, so they are copied into
    // a temporary one. If it cannot be allocated, the exporter keeps its own settings.
    Handle settings = m_quickTime->NewHandleClear(static_cast<int32_t>(size));
    if (settings == nullptr)
        return;
    m_quickTime->HLock(settings);
    std::memcpy(*settings, m_exporterSettings.Data(), size);
    m_quickTime->HUnlock(settings);
    m_quickTime->MovieExportSetSettingsFromAtomContainer(exporter, settings);
    m_quickTime->DisposeHandle(settings);
}

void CQuickTimeExportEngine::ReadSettingsFromExporter(MovieExportComponent exporter)
{
    CSyncGuard guard(m_settingsLock);
    // Emptied first, so a failed read leaves no settings rather than the previous ones.
    m_exporterSettings.Truncate(0);
    QTAtomContainer settings = nullptr;
    if (m_quickTime->MovieExportGetSettingsAsAtomContainer(exporter, &settings) == noErr && settings != nullptr) {
        int32_t size = m_quickTime->GetHandleSize(settings);
        if (size > 0) {
            m_quickTime->HLock(settings);
            m_exporterSettings.Append(*settings, static_cast<uint32_t>(size));
            m_quickTime->HUnlock(settings);
        }
    }
    if (settings != nullptr)
        m_quickTime->QTDisposeAtomContainer(settings);
}

void CQuickTimeExportEngine::ReadLeftOutSamples()
{
    if (m_quickTime->QTGetComponentProperty == nullptr)
        return;
    QTMLLeftOutSamples leftOut = {};
    ByteCount used = 0;
    if (m_quickTime->QTGetComponentProperty(m_exporter, kQTMLPropertyClass, kQTMLLeftOutSamplesProperty,
                                            sizeof leftOut, &leftOut, &used) != noErr ||
        used != sizeof leftOut)
        return;
    m_leftOutFrames = leftOut.videoFrames;
    m_leftOutBuffers = leftOut.soundBuffers;
    if (leftOut.videoFrames != 0 || leftOut.soundBuffers != 0)
        Notify(kSamplesLeftOutEvent, nullptr, 0);
}

QTMLLeftOutSamples CQuickTimeExportEngine::LeftOutSamples() const
{
    return QTMLLeftOutSamples{m_leftOutFrames, m_leftOutBuffers};
}

CQuickTimeVideoExport2* CQuickTimeExportEngine::CreateVideoSource()
{
    auto* source = new (std::nothrow) CQuickTimeVideoExport2(*m_quickTime);
    // Passing true makes the source's Start copy the exporter's settings into its compressor. Null
    // is returned when memory runs out.
    if (source != nullptr)
        source->Bind(m_exporter, true);
    return source;
}

CQuickTimeAudioExport2* CQuickTimeExportEngine::CreateAudioSource()
{
    auto* source = new (std::nothrow) CQuickTimeAudioExport2(*m_quickTime);
    if (source != nullptr)
        source->Bind(m_exporter, true);
    return source;
}

bool CQuickTimeExportEngine::StartThread()
{
    return m_thread.Start(this) != static_cast<DWORD>(-1);
}

void CQuickTimeExportEngine::RequestStop()
{
    CSyncGuard guard(m_endLock);
    // A request that comes after the end was recorded has no effect.
    if (!m_finished)
        m_stopRequested = true;
}

void CQuickTimeExportEngine::EndOfExport()
{
    {
        CSyncGuard guard(m_endLock);
        // Whichever takes the lock first wins: after a stop request the end goes unreported, and
        // after m_finished is set a stop no longer counts. Exactly one outcome holds for a run.
        if (m_stopRequested)
            return;
        m_finished = true;
    }
    // Called outside the lock, so a RequestStop from another thread need not wait for the
    // notification.
    Notify(HasFailed() ? kExportFailedEvent : kExportFinishedEvent, nullptr, 0);
}

void CQuickTimeExportEngine::Export()
{
    AliasHandle alias = nullptr;
    m_quickTime->QTNewAlias(&m_outputSpec, &alias, true);
    if (alias == nullptr) {
        Fail(ERunFailure::kNoMemory);
        return;
    }
    SetLastError(ERROR_SUCCESS);
    ComponentResult result =
        m_quickTime->MovieExportFromProceduresToDataRef(m_exporter, reinterpret_cast<Handle>(alias), rAliasType);
    const DWORD lastError = GetLastError();
    m_quickTime->DisposeHandle(reinterpret_cast<Handle>(alias));
    ReadLeftOutSamples();
    if (result != noErr) {
        RunFailure failure = FailureOfExport(result, lastError);
        Fail(failure.kind, failure.systemError);
        return;
    }
    m_exported = true;
    // Tagged before the graph hears of the end, so a host that opens the file at
    // EC_COMPLETE finds its tags.
    if (m_exporterSubtype == kMovieExport3gppSubType && !WriteTags())
        Fail(ERunFailure::kTagWrite);
}

void CQuickTimeExportEngine::FinishExport()
{
    m_thread.Wait(INFINITE);
    m_quickTime->CloseComponent(m_exporter);
    m_exporter = nullptr;
    SettlePreviousOutput();
    // A run that wrote no movie has no file to tag: the old one is back at the path.
    if (m_exporterSubtype == kMovieExport3gppSubType && m_exported && !HasFailed())
        WriteTagsIfChanged();
}

void CQuickTimeExportEngine::WriteTagsIfChanged()
{
    {
        CSyncGuard guard(m_tagsLock);
        // The lock is dropped before WriteTags, which takes it again itself.
        if (m_tagsWritten)
            return;
    }
    if (!WriteTags()) {
        Fail(ERunFailure::kTagWrite);
        // EndOfExport has already had its turn, so this later failure needs an event of its own.
        Notify(kExportFailedEvent, nullptr, 0);
    }
}

bool CQuickTimeExportEngine::WriteTags()
{
    CNameValueList tags;
    CTagCatalogue* catalogue;
    {
        // Tags are copied and the catalogue gets an extra reference under the lock, so the slow
        // file write runs without it while the host may change either one.
        CSyncGuard guard(m_tagsLock);
        for (int i = 0; i < m_tags.Count(); ++i) {
            if (!tags.Set(m_tags.At(i)->Name(), m_tags.At(i)->Value()))
                return false;
        }
        // Set when the copy is taken, not after the write. A SetTags during the write clears it
        // again, and FinishExport picks the change up; setting it later would hide that change.
        m_tagsWritten = true;
        catalogue = m_catalogue;
        if (catalogue != nullptr)
            catalogue->AddRef();
    }
    CMp4TagWriter writer;
    Mp4TagResult result = writer.WriteTags(tags, m_outputPath, catalogue);
    if (catalogue != nullptr)
        catalogue->Release();
    // Having no tags to write counts as success.
    return result == Mp4TagResult::kWritten || result == Mp4TagResult::kNoTags;
}

bool CQuickTimeExportEngine::ShowExporterDialog()
{
    // The dialog gets its own exporter instance, so m_exporter and a running export are not
    // touched.
    MovieExportComponent exporter = OpenExporterComponent();
    if (exporter == nullptr)
        return false;
    ApplySettingsToExporter(exporter);
    Boolean cancelled = false;
    ComponentResult result = m_quickTime->MovieExportDoUserDialog(exporter, nullptr, nullptr, 0, 0, &cancelled);
    // Only a confirmed dialog replaces the stored settings; after a cancel they stay as they were.
    if (result == noErr && !cancelled)
        ReadSettingsFromExporter(exporter);
    m_quickTime->CloseComponent(exporter);
    return !cancelled;
}

void CQuickTimeExportThread2::ExecuteSelf(void*)
{
    TraceMessage("CQuickTimeExportThread2::ExecuteSelf start");
    CQuickTimeExportEngine& engine = m_engine;
    CQuickTimeDataSource* sources[] = {engine.m_videoSource.Get(), engine.m_audioSource.Get()};
    if (engine.m_prebuffer) {
        for (CQuickTimeDataSource* source : sources) {
            if (source != nullptr && source->IsActive())
                source->WaitForPrebuffer();
        }
    }
    for (CQuickTimeDataSource* source : sources) {
        if (source != nullptr && !source->Prepare())
            engine.Fail(ERunFailure::kTrackRefused);
    }
    if (!engine.HasFailed())
        engine.Export();
    // A failed export leaves streams that still take samples: a producer waiting at a
    // full queue goes, and what comes later is refused.
    for (CQuickTimeDataSource* source : sources) {
        if (source != nullptr)
            source->EndOfInput();
    }
    engine.EndOfExport();
    TraceMessage("CQuickTimeExportThread2::ExecuteSelf end");
}
