// The export engine: what the host and the pins tell it between runs (output path, the
// wanted streams, formats, rates, quality), and one export run at a time, from OpenRun
// to CloseRun, written in terms of the steps a concrete engine supplies.
//
// The engine lock is held for the whole of OpenRun and CloseRun; the export thread
// never takes it, so CloseRun can wait for that thread. Pins deliver without any lock:
// each stream's slot keeps its data source alive while a delivery is inside.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/AudioExportStream.h"
#include "engine/RunFailure.h"
#include "engine/SourceSlot.h"
#include "engine/VideoExportStream.h"
#include "utils/NameValueList.h"
#include "utils/SyncLock.h"

class CQuickTimeVideoExport2;
class CQuickTimeAudioExport2;

class CExportEngine {
public:
    static constexpr uint32_t kMaxPathLength = 259;

    CExportEngine() = default;
    CExportEngine(const CExportEngine&) = delete;
    CExportEngine& operator=(const CExportEngine&) = delete;
    virtual ~CExportEngine();

    virtual void SetVideoWanted(bool wanted) { m_videoWanted = wanted; }
    virtual void SetAudioWanted(bool wanted) { m_audioWanted = wanted; }
    // Whether a run may replace an existing output file (the default) or fails instead.
    virtual void SetOverwrite(bool overwrite) { m_overwrite = overwrite; }
    // The path is UTF-8. Answers its length plus one, or 0 when it is too long to keep.
    virtual uint32_t SetOutputPath(const char* path);
    virtual bool IsVideoFormatSupported(const VideoFormat& format) const = 0;
    virtual bool IsAudioFormatSupported(const AudioFormat& format) const = 0;
    virtual void SetVideoFormat(const VideoFormat& format);
    virtual void SetVideoDataRate(int32_t bitsPerSecond);
    virtual int32_t GetVideoDataRate() const { return m_videoDataRate; }
    virtual void SetVideoQuality(uint8_t percent);
    virtual uint8_t GetVideoQuality() const { return m_videoQuality; }
    virtual void SetAudioFormat(const AudioFormat& format);
    virtual void SetAudioDataRate(int32_t bitsPerSecond);
    virtual int32_t GetAudioDataRate() const { return m_audioDataRate; }
    virtual bool OpenRun();
    virtual void CloseRun();
    virtual bool DeliverVideo(const void* bytes, uint32_t length, double start, double stop);
    virtual bool DeliverAudio(const void* bytes, uint32_t length, double start, double stop);
    virtual bool EndVideo();
    virtual bool EndAudio();
    // While a stream flushes its deliveries are refused, one waiting in its queue too.
    virtual void SetVideoFlushing(bool flushing);
    virtual void SetAudioFlushing(bool flushing);
    virtual int SetTags(const CNameValueList& tags);

    // The first failure of the open run, or of the last one; none while all goes well.
    // Once a run has failed its streams take no more samples.
    RunFailure Failure() const;
    bool HasFailed() const { return m_failed; }

    const char* OutputPath() const { return m_outputPath; }
    // The quality percent as the exporter's 0..1023 scale.
    static int32_t QualityValue(uint8_t percent);

protected:
    virtual void ApplyVideoFormat();
    virtual void ApplyAudioFormat();
    virtual bool OpenExporter() = 0;
    virtual bool CreateSources();
    virtual bool StartThread() = 0;
    virtual bool IsExporterOpen() const = 0;
    virtual void RequestStop() = 0;
    virtual void StopSources();
    virtual void FinishExport() = 0;
    virtual void DeleteSources();
    virtual CQuickTimeVideoExport2* CreateVideoSource() = 0;
    virtual CQuickTimeAudioExport2* CreateAudioSource() = 0;

    // Keeps the first failure of a run; answers false, for the step that failed.
    bool Fail(ERunFailure kind, DWORD systemError = 0);

    CSyncLock m_lock;
    char m_outputPath[kMaxPathLength + 1] = {};
    std::atomic<bool> m_videoWanted{true};
    std::atomic<bool> m_audioWanted{true};
    std::atomic<bool> m_overwrite{true};
    // Guard what is applied to each stream's source against its creation and deletion
    // on another thread; deliveries go through the slots alone.
    mutable CSyncLock m_videoLock;
    mutable CSyncLock m_audioLock;
    CSourceSlot<CQuickTimeVideoExport2> m_videoSource;
    CSourceSlot<CQuickTimeAudioExport2> m_audioSource;

private:
    mutable CSyncLock m_failureLock;
    RunFailure m_failure;
    // Read by every delivery without the lock.
    std::atomic<bool> m_failed{false};
    VideoFormat m_videoFormat;
    AudioFormat m_audioFormat;
    std::atomic<int32_t> m_videoDataRate{0};
    std::atomic<uint8_t> m_videoQuality{100};
    std::atomic<int32_t> m_audioDataRate{0};
};
