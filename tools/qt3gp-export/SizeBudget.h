// The rates that keep an export within --max-size. Before the first pass they come from
// the length and an estimate of the container's overhead (headers, the sample tables of
// every frame and audio frame, the tags); after a pass, from what that pass really
// wrote, which replaces the estimate. Every pass's sizes are kept.
#pragma once

#include <cstdint>
#include <vector>

// One stream of the export, as far as its size goes.
struct SizedStream {
    bool present = false;
    // Samples a second as the file stores them: video frames, AAC frames of 1024
    // samples, AMR frames of 20 ms.
    double samplesPerSecond = 0.0;
    double keyFramesPerSecond = 0.0;
    // Bits a second: the least the codec codes, and what the export takes without a
    // size limit (the rate asked, or the codec's default).
    long lowest = 0;
    long highest = 0;
};

// What one pass wrote, in bytes, and at which rates.
struct PassSizes {
    uint64_t file = 0;
    uint64_t video = 0;
    uint64_t audio = 0;
    long videoRate = 0;
    long audioRate = 0;
};

class CSizeBudget {
public:
    enum EVerdict {
        kKeep,       // within the size, and 90 % of it, or at rates the codecs do not spend
        kAgain,      // the corrected rates make a file that fits better
        kCannotFit,  // over the size, and no lower rate is left
    };

    // otherBytes: what the file holds besides the streams and their tables (the tags).
    CSizeBudget(uint64_t maxBytes, double seconds, const SizedStream& video, const SizedStream& audio,
                uint64_t otherBytes);

    // Whether the streams fit at their lowest rates, and the longest length that does.
    bool Fits() const;
    double LongestFitting() const;
    // The rates of the next pass, in bits a second (0 for a stream not present).
    long VideoRate() const { return m_videoRate; }
    long AudioRate() const { return m_audioRate; }
    // Judges the pass just made at the current rates; on kAgain the rates are corrected.
    EVerdict Judge(uint64_t fileBytes, uint64_t videoBytes, uint64_t audioBytes);
    const std::vector<PassSizes>& Passes() const { return m_passes; }

    // The least of the size a file of a source long enough to need it fills.
    static constexpr double kLeastFilled = 0.90;

private:
    // What a pass aims at: room for the rate controls' error on either side.
    static constexpr double kAimed = 0.95;
    static constexpr double kAimedAfterOver = 0.93;
    // Further under its rate than any rate control strays.
    static constexpr double kWellUnder = 0.75;
    // Within the codecs' own jitter of the pass before.
    static constexpr double kNoSmaller = 0.99;

    uint64_t Overhead(double seconds) const;
    double LowestBitsPerSecond() const;
    // Splits bits a second for the media between the streams, within their bounds.
    void Share(double bitsPerSecond);
    bool AtHighest() const;
    bool CorrectedSpendsLess(uint64_t videoBytes, uint64_t audioBytes) const;
    // The video rate that writes this many bytes, from the passes made.
    double RateFor(double videoBytes) const;

    uint64_t m_maxBytes;
    double m_seconds;
    SizedStream m_video;
    SizedStream m_audio;
    uint64_t m_otherBytes;
    long m_videoRate = 0;
    long m_audioRate = 0;
    std::vector<PassSizes> m_passes;
};
