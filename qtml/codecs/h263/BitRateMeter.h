// Measures what a 'bitr' box reports: the average bit rate of the whole stream and the
// highest rate over any one-second window of consecutive pictures.
#pragma once

#include <cstdint>
#include <memory>

class CBitRateMeter {
public:
    bool Open(double frameRate);
    void Add(uint64_t bits);
    uint32_t Average() const;
    uint32_t Maximum() const;
    // The window's length in seconds, and the bits its next picture joins: those of
    // the pictures that stay in it.
    double WindowSeconds() const { return m_windowFrames / m_frameRate; }
    uint64_t BitsStaying() const { return m_windowBits - m_window[m_next]; }
    int WindowFrames() const { return m_windowFrames; }
    // The bits of the picture added `ago` pictures back (1: the last), for ago below
    // the window's length; 0 before the first.
    uint64_t BitsAgo(int ago) const { return m_window[(m_next + m_windowFrames - ago) % m_windowFrames]; }

private:
    std::unique_ptr<uint64_t[]> m_window; // the last second's pictures, as a ring
    int m_windowFrames = 1;
    int m_next = 0;
    double m_frameRate = 0.0;
    uint64_t m_frames = 0;
    uint64_t m_totalBits = 0;
    uint64_t m_windowBits = 0;
    uint64_t m_maxWindowBits = 0;
};
