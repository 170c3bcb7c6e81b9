#include "engine/ExportEngine.h"

#include <cstring>

#include "engine/QuickTimeAudioExport2.h"
#include "engine/QuickTimeVideoExport2.h"

// Frees no sources: DeleteSources does that, so a run has to be closed before its engine goes.
CExportEngine::~CExportEngine() = default;

// Null counts as an empty path and answers 1. The longest path, 259 characters, answers 260; a
// longer one answers 0 and leaves the previous path in place.
uint32_t CExportEngine::SetOutputPath(const char* path)
{
    if (path == nullptr)
        path = "";
    size_t length = std::strlen(path);
    if (length > kMaxPathLength)
        return 0;
    CSyncGuard guard(m_lock);
    std::memcpy(m_outputPath, path, length + 1);
    return static_cast<uint32_t>(length + 1);
}

int32_t CExportEngine::QualityValue(uint8_t percent)
{
    // 50 gives 512 and 99 gives 1013; 100 would give 1024, one past the scale, and is cut to 1023.
    int32_t value = percent * 1024 / 100;
    return value > 1023 ? 1023 : value;
}

void CExportEngine::SetVideoFormat(const VideoFormat& format)
{
    CSyncGuard guard(m_videoLock);
    m_videoFormat = format;
    ApplyVideoFormat();
}

void CExportEngine::SetVideoDataRate(int32_t bitsPerSecond)
{
    m_videoDataRate = bitsPerSecond;
    CSyncGuard guard(m_videoLock);
    ApplyVideoFormat();
}

void CExportEngine::SetVideoQuality(uint8_t percent)
{
    m_videoQuality = percent;
    CSyncGuard guard(m_videoLock);
    ApplyVideoFormat();
}

void CExportEngine::SetAudioFormat(const AudioFormat& format)
{
    CSyncGuard guard(m_audioLock);
    m_audioFormat = format;
    ApplyAudioFormat();
}

void CExportEngine::SetAudioDataRate(int32_t bitsPerSecond)
{
    m_audioDataRate = bitsPerSecond;
    CSyncGuard guard(m_audioLock);
    ApplyAudioFormat();
}

void CExportEngine::ApplyVideoFormat()
{
    CSyncGuard guard(m_videoLock);
    CQuickTimeVideoExport2* source = m_videoSource.Get();
    if (source == nullptr)
        return;
    source->SetFormat(m_videoFormat);
    source->SetDataRate(m_videoDataRate);
    source->SetQualityValue(QualityValue(m_videoQuality));
}

void CExportEngine::ApplyAudioFormat()
{
    CSyncGuard guard(m_audioLock);
    CQuickTimeAudioExport2* source = m_audioSource.Get();
    if (source == nullptr)
        return;
    source->SetFormat(m_audioFormat);
    source->SetDataRate(m_audioDataRate);
}

RunFailure CExportEngine::Failure() const
{
    CSyncGuard guard(m_failureLock);
    return m_failure;
}

// Later failures are mostly consequences of the first, so they do not replace it.
bool CExportEngine::Fail(ERunFailure kind, DWORD systemError)
{
    CSyncGuard guard(m_failureLock);
    if (!m_failure.Failed()) {
        m_failure.kind = kind;
        m_failure.systemError = systemError;
        m_failed = true;
    }
    return false;
}

// A run that is already open is left alone and counts as success.
bool CExportEngine::OpenRun()
{
    CSyncGuard guard(m_lock);
    if (IsExporterOpen())
        return true;
    {
        // Cleared before the first step, so that whatever OpenExporter or a later step records
        // belongs to this run.
        CSyncGuard failureGuard(m_failureLock);
        m_failure = RunFailure();
        m_failed = false;
    }
    if (OpenExporter() && CreateSources() && StartThread())
        return true;
    // Undoes the steps that succeeded, and does nothing if the exporter never opened. The recorded
    // failure stays readable.
    CloseRun();
    return false;
}

bool CExportEngine::CreateSources()
{
    bool ok = true;
    if (m_videoWanted) {
        CSyncGuard guard(m_videoLock);
        CQuickTimeVideoExport2* source = CreateVideoSource();
        if (source == nullptr)
            return Fail(ERunFailure::kNoMemory);
        m_videoSource.Set(source);
        ApplyVideoFormat();
        ok = source->Start();
    }
    if (m_audioWanted) {
        if (!ok)
            return false;
        CSyncGuard guard(m_audioLock);
        CQuickTimeAudioExport2* source = CreateAudioSource();
        if (source == nullptr)
            return Fail(ERunFailure::kNoMemory);
        m_audioSource.Set(source);
        ApplyAudioFormat();
        ok = source->Start();
    }
    return ok && (m_videoSource.Get() != nullptr || m_audioSource.Get() != nullptr);
}

void CExportEngine::CloseRun()
{
    CSyncGuard guard(m_lock);
    if (!IsExporterOpen())
        return;
    // The order matters: the sources are stopped but stay alive until FinishExport has returned,
    // and only then are deleted.
    RequestStop();
    StopSources();
    FinishExport();
    DeleteSources();
}

// The sources change only under the engine lock, which the caller holds. Stopping them
// releases a delivery that waits at its queue's cap.
void CExportEngine::StopSources()
{
    if (m_videoSource.Get() != nullptr)
        m_videoSource.Get()->Stop();
    if (m_audioSource.Get() != nullptr)
        m_audioSource.Get()->Stop();
}

void CExportEngine::SetVideoFlushing(bool flushing)
{
    CSyncGuard guard(m_lock);
    if (m_videoSource.Get() != nullptr)
        m_videoSource.Get()->SetFlushing(flushing);
}

void CExportEngine::SetAudioFlushing(bool flushing)
{
    CSyncGuard guard(m_lock);
    if (m_audioSource.Get() != nullptr)
        m_audioSource.Get()->SetFlushing(flushing);
}

void CExportEngine::DeleteSources()
{
    {
        CSyncGuard guard(m_videoLock);
        delete m_videoSource.Take();
    }
    CSyncGuard guard(m_audioLock);
    delete m_audioSource.Take();
}

bool CExportEngine::DeliverVideo(const void* bytes, uint32_t length, double start, double stop)
{
    return !m_failed && m_videoSource.Deliver(bytes, length, start, stop);
}

bool CExportEngine::DeliverAudio(const void* bytes, uint32_t length, double start, double stop)
{
    return !m_failed && m_audioSource.Deliver(bytes, length, start, stop);
}

bool CExportEngine::EndVideo()
{
    CSyncGuard guard(m_videoLock);
    if (m_videoSource.Get() != nullptr)
        m_videoSource.Get()->EndOfInput();
    return true;
}

bool CExportEngine::EndAudio()
{
    CSyncGuard guard(m_audioLock);
    if (m_audioSource.Get() != nullptr)
        m_audioSource.Get()->EndOfInput();
    return true;
}

// The tags are dropped here; an engine that writes them has to override this.
int CExportEngine::SetTags(const CNameValueList&)
{
    return 0;
}
