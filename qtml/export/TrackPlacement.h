// How one kind of media goes onto its track: what the source's properties decide, how
// each answer of its data procedure becomes encoded samples on the track's timeline,
// and where that timeline has got to. Encoders write into the track's pending chunks;
// the sample table is the track's.
//
// The procedure's data is valid only until its next call, so each answer is encoded
// before the track is pulled again.
#pragma once

#include <cstdint>

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/file/MovieFileWriter.h"

class ITrackPlacement {
public:
    virtual ~ITrackPlacement() = default;

    // An answer other than 0 leaves the exporter's own setting in place.
    virtual void AskProperties() = 0;
    // Where the placed samples end: in the source's time scale (the time to ask for
    // next), and in seconds.
    virtual TimeValue NextTime() const = 0;
    virtual double EndSeconds() const = 0;
    // noErr, or why the track ends here: paramErr for samples that cannot be written,
    // memFullErr when memory ran out. Answers of a shape the track cannot take are left
    // out, and counted.
    virtual OSErr Place(const MovieExportGetDataParams& params) = 0;
    virtual uint32_t LeftOut() const = 0;
    // After the last answer: what the encoder still holds.
    virtual OSErr Finish() = 0;
    // The track as the movie box describes it; false while no encoder was made.
    virtual bool Describe(CMovieTrack& track) const = 0;
};

// x * to / from, rounded half away from zero, for times that may be negative.
inline int64_t RescaleTime(int64_t x, int64_t to, int64_t from)
{
    if (to == from || from <= 0)
        return x;
    long double scaled = static_cast<long double>(x) * to / from;
    return static_cast<int64_t>(scaled < 0 ? scaled - 0.5L : scaled + 0.5L);
}
