// The audio track's data source: a queue of PCM buffers handed to the exporter in place,
// on a time line whose scale is the sample rate. Audio is a continuous sample clock:
// upstream time stamps are rounded or jittered, so a buffer whose stamp lies within
// kToleranceMs of the time the exporter asks for is answered at that time. Beyond it the
// clock resynchronises: a real gap is answered with silence, a second at most per
// answer, before the buffer; a real overlap loses the buffer's overlapping frames. The
// first buffer keeps its own time, with silence before a late start.
//
// Audio the track cannot hold (a sample size the exporter has no layout for, a sample
// past the 32-bit time line) is refused: the data request answers paramErr, which ends
// the export as failed, rather than a track that never moves on or hours of silence. Once
// the run is stopped, what is queued goes out as far as it continues the audio; a gap is
// no longer filled, so the stop does not wait for silence to be made.
//
// 8-bit PCM is unsigned, as in WAV: it is described as 'raw ' and its silence is 0x80.
// 32-bit float samples become 32-bit integers in the copy into the queue, clipped to
// full scale, and are described as such: every path of the exporter takes integers.
#pragma once

#include "engine/AudioExportStream.h"
#include "engine/QuickTimeDataSource.h"

class CQuickTimeAudioExport2 : public CAudioExportStream, public CQuickTimeDataSource {
public:
    static constexpr int32_t kSoundDescriptionSize = 36;
    // Below what anyone sees as lip-sync error, well above the jitter and rounding of
    // real sources, and minutes of a few ms/min of clock drift.
    static constexpr int32_t kToleranceMs = 40;

    explicit CQuickTimeAudioExport2(const CQuickTimeLibrary& quickTime);

    // Why samples of this format cannot be taken, or null when they can.
    static const char* Refusal(const AudioFormat& format);

    bool Start() override { return CQuickTimeDataSource::Start(); }
    bool IsActive() const override { return CQuickTimeDataSource::IsActive(); }
    void Stop() override { CQuickTimeDataSource::Stop(); }
    bool Put(const void* bytes, uint32_t length, double start, double stop) override
    {
        return CQuickTimeDataSource::Put(bytes, length, start, stop);
    }

    // The copy into a queue buffer: as it comes, or float samples as integers.
    bool FillBuffer(CSampleBuffer* buffer, const void* bytes, uint32_t length, double start, double stop) override;

    bool Prepare() override;
    int32_t DescriptionSize() const override { return kSoundDescriptionSize; }
    void FillDescription() override;
    void SetTimeScale() override { m_timeScale = Format().sampleRate; }
    void FillDataParams(MovieExportGetDataParams* params) override;

    OSErr AnswerProperty(OSType property, void* value);
    OSErr AnswerData(MovieExportGetDataParams* params);

protected:
    MovieExportGetPropertyUPP PropertyProc() const override;
    MovieExportGetDataUPP DataProc() const override;

private:
    // Makes a zeroed buffer of the given size the current one, with the real buffer put
    // back at the head of the queue; false (and nothing changed) when none can be had.
    bool SwapInSilence(uint32_t bytes, uint8_t silence);
    // Frames of the current buffer to leave out in front: those before the requested
    // time, on a real overlap.
    int64_t OverlapFrames(TimeValue start, TimeValue requested) const;
    int64_t ToleranceFrames() const { return int64_t{Format().sampleRate} * kToleranceMs / 1000; }
    bool WhollyOverlapped(TimeValue requested) const;
    // Whether the answer to a request at this time is silence before the current buffer.
    bool AnswersSilence(TimeValue start, TimeValue requested) const;
    bool OnTimeLine(const CSampleBuffer& buffer) const;

    // Whether real audio has been answered yet, and whether silence is being answered
    // up to the current buffer's start.
    bool m_started = false;
    bool m_filling = false;
};
