// The first video and the first audio stream of an AVI file as push streams, read
// straight from the file into the media samples. Each offers the type its header
// names, whatever the codec: the filter downstream decides whether it takes it.
// Video: one sample per frame, as stored; an empty chunk (a dropped frame) extends the
// frame before it. Audio: whole sample frames, 100 ms a sample, across chunk bounds.
#pragma once

#include <string>
#include <vector>

#include "tools/qt3gp-export/AviFile.h"
#include "tools/qt3gp-export/ReadHandle.h"
#include "tools/testsource/PushStream.h"

class CAviVideoStream : public CPushStream {
public:
    // Null when the stream's header or format cannot describe a media type.
    static CAviVideoStream* Create(const std::string& path, const AviStream& stream);

    bool GetMediaType(CMediaType* type) const override;
    long BufferSize() const override { return static_cast<long>(m_largestFrame); }
    LONGLONG UnitCount() const override { return static_cast<LONGLONG>(m_frames.size()); }
    LONGLONG FirstUnitAt(REFERENCE_TIME position) const override;
    LONGLONG SampleEnd(LONGLONG first) const override { return first + 1; }
    REFERENCE_TIME UnitTime(LONGLONG unit) const override;
    REFERENCE_TIME StampTime(LONGLONG unit) const override { return UnitTime(unit); }
    long Fill(LONGLONG first, LONGLONG end, BYTE* buffer) const override;

private:
    CAviVideoStream(const std::string& path, const AviStream& stream);

    CReadHandle m_file;
    AviStream m_stream;
    // Where the non-empty chunks are in m_stream.chunks, in order.
    std::vector<uint32_t> m_frames;
    uint32_t m_largestFrame = 0;
};

class CAviAudioStream : public CPushStream {
public:
    // Null when the format is no WAVEFORMATEX with a sample rate and block size.
    static CAviAudioStream* Create(const std::string& path, const AviStream& stream);

    bool GetMediaType(CMediaType* type) const override;
    long BufferSize() const override { return static_cast<long>(m_framesPerBuffer * m_blockAlign); }
    LONGLONG UnitCount() const override { return m_frameCount; }
    LONGLONG FirstUnitAt(REFERENCE_TIME position) const override;
    LONGLONG SampleEnd(LONGLONG first) const override;
    REFERENCE_TIME UnitTime(LONGLONG frame) const override;
    REFERENCE_TIME StampTime(LONGLONG frame) const override { return UnitTime(frame); }
    long Fill(LONGLONG first, LONGLONG end, BYTE* buffer) const override;

private:
    CAviAudioStream(const std::string& path, const AviStream& stream);

    CReadHandle m_file;
    AviStream m_stream;
    // WAVEFORMATEX and what follows it, with cbSize present.
    std::vector<uint8_t> m_wave;
    uint32_t m_blockAlign = 0;
    uint32_t m_samplesPerSecond = 0;
    LONGLONG m_framesPerBuffer = 0;
    LONGLONG m_frameCount = 0;
    // The byte each chunk starts at in the stream's data, one past the end last.
    std::vector<uint64_t> m_chunkStarts;
};
