// What an exported file really holds, read back from its 'moov': for each track its
// kind, codec, picture size or sample rate and channels, sample count, bytes and length.
// The summary, the rate check and the check that every stream the filter took was
// written rest on it, not on what the input offered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TrackSummary {
    uint32_t handler = 0;  // 'vide' or 'soun'
    uint32_t codec = 0;    // the sample entry's type
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint32_t sampleCount = 0;
    // The sizes of all its samples together.
    uint64_t bytes = 0;
    double seconds = 0.0;
};

class CReadHandle;

class CMovieSummary {
public:
    // False when the file has no readable top-level 'moov' or an atom runs past its end.
    bool Read(const std::string& path);
    // The length of the longest track.
    double Seconds() const;
    // The first track of a kind, or null.
    const TrackSummary* Track(uint32_t handler) const;
    // "H.263", "AAC", ... or the code itself for one we do not name.
    static std::string CodecName(uint32_t codec);
    // "1 channel", "2 channels".
    static std::string Channels(unsigned count);

private:
    bool ReadMoov(CReadHandle& file, uint64_t offset, uint64_t size);
    void ReadTrack(const uint8_t* trak, uint32_t size);

    std::vector<TrackSummary> m_tracks;
};

constexpr uint32_t kVideoHandler = 0x76696465;  // 'vide'
constexpr uint32_t kSoundHandler = 0x736F756E;  // 'soun'
