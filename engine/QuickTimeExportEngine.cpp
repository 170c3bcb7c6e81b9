#include "engine/QuickTimeExportEngine.h"

#include <cstring>
#include <new>

#include "engine/PixelFormat.h"
#include "engine/QuickTimeAudioExport2.h"
#include "engine/QuickTimeVideoExport2.h"
#include "tagging/Mp4TagWriter.h"
#include "utils/Files.h"
#include "utils/Trace.h"

namespace {

constexpr DWORD kFirstWaitMs = 250;
constexpr DWORD kPollMs = 50;
constexpr DWORD kDialogPollMs = 20;

}  // namespace

CQuickTimeExportEngine::CQuickTimeExportEngine(const CQuickTimeLibrary* quickTime) : m_quickTime(quickTime) {}

CQuickTimeExportEngine::~CQuickTimeExportEngine()
{
    {
        CSyncGuard guard(m_settingsLock);
        m_exporterSettings.Clear();
    }
    CloseRun();
}

bool CQuickTimeExportEngine::IsVideoFormatSupported(const VideoFormat& format) const
{
    return format.pixelFormat == kPixelFormatRgb32;
}

bool CQuickTimeExportEngine::IsAudioFormatSupported(const AudioFormat&) const
{
    return true;
}

int CQuickTimeExportEngine::SetTags(const CNameValueList& tags)
{
    CSyncGuard guard(m_lock);
    for (int i = 0; i < tags.Count(); ++i)
        m_tags.Set(tags.At(i)->Name(), tags.At(i)->Value());
    return tags.Count();
}

void CQuickTimeExportEngine::SetExporterSettings(const void* bytes, uint32_t length)
{
    CSyncGuard guard(m_settingsLock);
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
    const size_t length = std::strlen(m_outputPath);
    // The file specification holds the path behind one length byte: a longer path would
    // name another file, so it is refused before any file is touched.
    if (m_quickTime == nullptr || length == 0 || length > kMaxSpecPathLength)
        return false;
    DeleteNamedFile(m_outputPath);
    unsigned char pascalPath[kMaxSpecPathLength + 1];
    pascalPath[0] = static_cast<unsigned char>(length);
    std::memcpy(pascalPath + 1, m_outputPath, length);
    m_quickTime->FSMakeFSSpec(0, 0, pascalPath, &m_outputSpec);

    ComponentDescription wanted = {MovieExportType, m_exporterSubtype, 0, canMovieExportFromProcedures,
                                   canMovieExportFromProcedures};
    Component component = m_quickTime->FindNextComponent(nullptr, &wanted);
    m_exporter = component != nullptr ? m_quickTime->OpenComponent(component) : nullptr;
    if (m_exporter == nullptr)
        return false;
    ApplySettingsToExporter();
    return true;
}

void CQuickTimeExportEngine::ApplySettingsToExporter()
{
    CSyncGuard guard(m_settingsLock);
    const uint32_t size = m_exporterSettings.Size();
    if (size == 0)
        return;
    Handle settings = m_quickTime->NewHandleClear(static_cast<int32_t>(size));
    if (settings == nullptr)
        return;
    m_quickTime->HLock(settings);
    std::memcpy(*settings, m_exporterSettings.Data(), size);
    m_quickTime->HUnlock(settings);
    m_quickTime->MovieExportSetSettingsFromAtomContainer(m_exporter, settings);
    m_quickTime->DisposeHandle(settings);
}

void CQuickTimeExportEngine::ReadSettingsFromExporter()
{
    if (m_exporter == nullptr)
        return;
    CSyncGuard guard(m_settingsLock);
    m_exporterSettings.Truncate(0);
    QTAtomContainer settings = nullptr;
    if (m_quickTime->MovieExportGetSettingsAsAtomContainer(m_exporter, &settings) == noErr && settings != nullptr) {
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

CQuickTimeVideoExport2* CQuickTimeExportEngine::CreateVideoSource()
{
    auto* source = new (std::nothrow) CQuickTimeVideoExport2(*m_quickTime);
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
    if (!m_finished)
        m_stopRequested = true;
}

void CQuickTimeExportEngine::EndOfExport()
{
    {
        CSyncGuard guard(m_endLock);
        if (m_stopRequested)
            return;
        m_finished = true;
    }
    Notify(kExportFinishedEvent, nullptr, 0);
}

void CQuickTimeExportEngine::FinishExport()
{
    Sleep(kFirstWaitMs);
    while (m_thread.IsRunning())
        Sleep(kPollMs);
    m_quickTime->CloseComponent(m_exporter);
    m_exporter = nullptr;
    if (m_exporterSubtype == kMovieExport3gppSubType)
        WriteTags();
}

void CQuickTimeExportEngine::WriteTags()
{
    CMp4TagWriter writer;
    writer.WriteTags(m_tags, m_outputPath);
}

bool CQuickTimeExportEngine::ShowExporterDialog()
{
    {
        CSyncGuard guard(m_lock);
        // A run opened for the dialog waits with its export until the dialog is closed;
        // a run already under way goes on.
        m_holdExport = !IsExporterOpen();
        if (!OpenRun()) {
            m_holdExport = false;
            return false;
        }
    }
    Boolean cancelled = false;
    ComponentResult result = m_quickTime->MovieExportDoUserDialog(m_exporter, nullptr, nullptr, 0, 0, &cancelled);
    if (result == noErr && !cancelled)
        ReadSettingsFromExporter();
    m_holdExport = false;
    CloseRun();
    return !cancelled;
}

void CQuickTimeExportThread2::ExecuteSelf(void*)
{
    TraceMessage("CQuickTimeExportThread2::ExecuteSelf start");
    CQuickTimeExportEngine& engine = m_engine;
    const CQuickTimeLibrary& quickTime = *engine.m_quickTime;
    while (engine.m_holdExport)
        Sleep(kDialogPollMs);
    CQuickTimeDataSource* sources[] = {engine.m_videoSource, engine.m_audioSource};
    if (engine.m_prebuffer) {
        for (CQuickTimeDataSource* source : sources) {
            if (source != nullptr && source->IsActive())
                source->WaitForPrebuffer();
        }
    }
    for (CQuickTimeDataSource* source : sources) {
        if (source != nullptr)
            source->Prepare();
    }
    AliasHandle alias = nullptr;
    quickTime.QTNewAlias(&engine.m_outputSpec, &alias, true);
    quickTime.MovieExportFromProceduresToDataRef(engine.m_exporter, reinterpret_cast<Handle>(alias), rAliasType);
    if (alias != nullptr)
        quickTime.DisposeHandle(reinterpret_cast<Handle>(alias));
    engine.EndOfExport();
    TraceMessage("CQuickTimeExportThread2::ExecuteSelf end");
}
