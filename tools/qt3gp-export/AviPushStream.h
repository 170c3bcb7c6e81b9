// A stream of the AVI reader (AviStreams.h) as a push source's stream, offering the type
// its headers name, whatever the codec: the filter downstream decides whether it takes
// it.
#pragma once

#include <memory>

#include "tools/qt3gp-export/AviStreams.h"
#include "tools/testsource/PushStream.h"

bool AviMediaType(const CAviVideoStream& stream, CMediaType* type);
bool AviMediaType(const CAviAudioStream& stream, CMediaType* type);

template <class Stream>
class CAviPushStream : public CPushStream {
public:
    explicit CAviPushStream(std::unique_ptr<Stream> stream) : m_stream(std::move(stream)) {}

    bool GetMediaType(CMediaType* type) const override { return AviMediaType(*m_stream, type); }
    long BufferSize() const override { return static_cast<long>(m_stream->BufferSize()); }
    LONGLONG UnitCount() const override { return m_stream->UnitCount(); }
    LONGLONG FirstUnitAt(REFERENCE_TIME position) const override { return m_stream->FirstUnitAt(position); }
    LONGLONG SampleEnd(LONGLONG first) const override { return m_stream->SampleEnd(first); }
    REFERENCE_TIME UnitTime(LONGLONG unit) const override { return m_stream->UnitTime(unit); }
    REFERENCE_TIME StampTime(LONGLONG unit) const override { return m_stream->UnitTime(unit); }
    long Fill(LONGLONG first, LONGLONG end, BYTE* buffer) const override { return m_stream->Fill(first, end, buffer); }

private:
    std::unique_ptr<Stream> m_stream;
};
