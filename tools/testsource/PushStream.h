// What a push source sends on one pin: a media type and a stream cut into units (a
// frame, or one sample frame of audio) with their times, delivered in media samples of
// one or more units.
#pragma once

#include "platform/directshow/MediaType.h"

class CPushStream {
public:
    CPushStream() = default;
    CPushStream(const CPushStream&) = delete;
    CPushStream& operator=(const CPushStream&) = delete;
    virtual ~CPushStream() = default;

    virtual bool GetMediaType(CMediaType* type) const = 0;
    virtual long BufferSize() const = 0;
    virtual LONGLONG UnitCount() const = 0;
    // The first unit whose start is at or after position.
    virtual LONGLONG FirstUnitAt(REFERENCE_TIME position) const = 0;
    // The unit after the media sample that begins at unit first.
    virtual LONGLONG SampleEnd(LONGLONG first) const = 0;
    virtual REFERENCE_TIME UnitTime(LONGLONG unit) const = 0;
    // The time stamp of a media sample that begins at unit: its time as the stream's
    // stamps give it.
    virtual REFERENCE_TIME StampTime(LONGLONG unit) const = 0;
    // Writes units [first, end) and answers the byte count; negative when they could
    // not be read, with the reason in GetLastError.
    virtual long Fill(LONGLONG first, LONGLONG end, BYTE* buffer) const = 0;

    // Where the stream ends on the timeline.
    REFERENCE_TIME EndTime() const { return UnitTime(UnitCount()); }
};
