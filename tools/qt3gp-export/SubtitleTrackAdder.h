// Adds a timed text track to a finished movie file, by writing the file anew under
// another name: the reader of the old one never sees a half-made movie, and the caller
// puts the new one in its place. The movie box gains the track as its last 'trak' (the
// duration and the next track id follow), the text goes into a media data box of its
// own, and the file type box keeps only brands that carry timed text: '3gp6' without
// '3gp5' and '3gp4', '3g2b' for '3g2a'. A movie box in front of the media stays there,
// using the room after it or moving the media on, its chunk offsets with it.
#pragma once

#include <cstdint>
#include <string>

#include "tools/qt3gp-export/TimedTextTrack.h"

class CSubtitleTrackAdder {
public:
    // Room left after a movie box in front of media that had to move, as the exporter
    // leaves it, so that tags fit later without moving the media again.
    static constexpr uint32_t kFrontRoom = 4096;

    // Writes the movie at from, with the track over a picture of width by height (0 for
    // none), to a new file at to. Paths are UTF-8. False with the reason in Failure(),
    // when to may hold part of a file.
    bool Add(const char* from, const char* to, const CTimedTextTrack& track, uint32_t width, uint32_t height);
    const std::string& Failure() const { return m_failure; }

private:
    bool Fail(const char* reason);

    std::string m_failure;
};
