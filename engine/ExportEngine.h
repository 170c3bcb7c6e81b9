// The export engine: what the host and the pins tell it between runs (output path, the
// wanted streams, formats, rates, quality), and one export run at a time, from OpenRun
// to CloseRun, written in terms of the steps a concrete engine supplies.
//
// The engine lock is held for the whole of OpenRun and CloseRun; the export thread
// never takes it, so CloseRun can wait for that thread. Pins deliver without it, each
// stream under a lock of its own that keeps its data source alive while in use.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/AudioExportStream.h"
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
    // Answers the path's length plus one, or 0 when it is too long to keep.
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
    virtual int SetTags(const CNameValueList& tags);

    const char* OutputPath() const { return m_outputPath; }
    VideoFormat CurrentVideoFormat() const;
    AudioFormat CurrentAudioFormat() const;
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

    CSyncLock m_lock;
    char m_outputPath[kMaxPathLength + 1] = {};
    std::atomic<bool> m_videoWanted{true};
    std::atomic<bool> m_audioWanted{true};
    // Guard each stream's source pointer and what is applied to it: a pin may deliver
    // while a host thread creates or deletes the source.
    mutable CSyncLock m_videoLock;
    mutable CSyncLock m_audioLock;
    CQuickTimeVideoExport2* m_videoSource = nullptr;
    CQuickTimeAudioExport2* m_audioSource = nullptr;

private:
    VideoFormat m_videoFormat;
    AudioFormat m_audioFormat;
    std::atomic<int32_t> m_videoDataRate{0};
    std::atomic<uint8_t> m_videoQuality{100};
    std::atomic<int32_t> m_audioDataRate{0};
};
