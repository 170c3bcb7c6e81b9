// A 3GPP timed text track of subtitle cues. Its samples are one per cue (the text's
// 16-bit length, then the UTF-8 text) and an empty one (length 0) for each gap, the one
// before the first cue too, all in one chunk; the track ends with the last cue. Its
// 'tx3g' entry puts the text centred over the bottom of the picture, white on nothing,
// in the one font of its table, and the track lies over the picture (layer -1).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/qt3gp-export/SrtReader.h"

class CTimedTextTrack {
public:
    // Milliseconds, the precision of the cues.
    static constexpr uint32_t kTimeScale = 1000;
    // The picture a track without video lies over.
    static constexpr uint32_t kDefaultWidth = 176;
    static constexpr uint32_t kDefaultHeight = 144;

    // Cues in order and apart, as CSrtReader gives them.
    explicit CTimedTextTrack(const std::vector<SubtitleCue>& cues);

    // The chunk of every sample, in order.
    const std::vector<uint8_t>& Samples() const { return m_samples; }
    uint32_t Duration() const { return m_duration; }

    // What the 'trak' box needs of the movie it joins.
    struct Placement {
        uint32_t trackId;
        uint32_t movieTimeScale;
        uint64_t created;   // seconds since 1904, as the movie says
        uint64_t modified;
        uint32_t width;     // the picture, in pixels
        uint32_t height;
        uint64_t chunkOffset;
        bool largeOffset;   // 'co64' in place of 'stco'
    };
    // The whole 'trak' box; its last bytes are the chunk offset.
    std::vector<uint8_t> TrackBox(const Placement& placement) const;
    // The track's duration in a movie time scale.
    uint64_t MovieDuration(uint32_t movieTimeScale) const;

private:
    void AddSample(const char* text, uint32_t length, uint32_t duration);

    std::vector<uint8_t> m_samples;
    std::vector<uint32_t> m_sizes;
    std::vector<uint32_t> m_durations;
    uint32_t m_duration = 0;
};
