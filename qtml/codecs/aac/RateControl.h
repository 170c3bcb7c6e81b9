// Shares the bit rate among frames through a bit reservoir. A frame is offered the mean
// plus part of what it needs beyond the mean at the recent noise level (its demand), and
// a share of the reservoir's distance from half full. At a constant rate the reservoir is
// the decoder's buffer (6144 bits a channel less one frame's mean) and bits it cannot
// hold are padded; at a variable rate it spans two seconds, demand counts for more and
// nothing is padded, so simple passages cost less.
#pragma once

#include <cstdint>

class CRateControl {
public:
    static constexpr int kMaxBitsPerChannel = 6144;

    void Reset(uint32_t bitRate, uint32_t sampleRate, int channels, bool variable);
    // The level the last frames were coded at; none before the first that had sound.
    bool HasLevel() const { return m_hasLevel; }
    double Level() const { return m_level; }
    double MeanBits() const { return m_meanBits; }
    // The bits a frame's syntax elements may not exceed.
    int MaximumBits() const;
    // The bits to aim at for a frame that needs demandBits at Level().
    int TargetBits(int demandBits) const;
    // Bits a frame of codedBits (all of it) must add so that the reservoir does not
    // overflow, within the frame's limit.
    int PaddingBits(int codedBits) const;
    // Records a frame as written, padding included.
    void Commit(int writtenBits);
    // Records the level a frame with something to code was coded at.
    void NoteLevel(double level);

private:
    int MinimumBits() const;

    double m_meanBits = 0.0;
    double m_capacity = 0.0;
    double m_fullness = 0.0;  // bits saved for later frames
    double m_level = 0.0;
    int m_frameLimit = 0;
    bool m_variable = false;
    bool m_hasLevel = false;
};
