// The content of the test source's streams, as functions of the frame or sample index,
// so that a test can regenerate what was sent and compare it with what arrived.
//
// Video: eight colour bars over the top three quarters, a white square that moves 2
// pixels right per frame across the middle, and the frame index as 16 black/white cells
// (most significant bit left) over the bottom quarter. Alpha is 0xFF. YCbCr layouts carry
// the same picture converted with BT.601's formulas, each chrominance sample from the
// mean of the pixels it covers.
// Audio: a 1 kHz sine, channel c a quarter period later than channel c - 1, with a
// few least significant bits of a per-sample hash added so no two buffers are alike.
//
// Units are frames, or sample frames of audio; a media sample holds a frame, or up to
// framesPerBuffer sample frames.
#pragma once

#include <cstdint>

#include "tools/testsource/PushStream.h"
#include "tools/testsource/TestSourceConfig.h"


class CTestVideoStream : public CPushStream {
public:
    explicit CTestVideoStream(const TestVideoConfig& config) : m_config(config) {}

    bool GetMediaType(CMediaType* type) const override;
    long BufferSize() const override { return FrameBytes(); }
    LONGLONG UnitCount() const override { return m_config.frameCount; }
    LONGLONG FirstUnitAt(REFERENCE_TIME position) const override;
    LONGLONG SampleEnd(LONGLONG first) const override { return first + 1; }
    REFERENCE_TIME UnitTime(LONGLONG frame) const override;
    REFERENCE_TIME StampTime(LONGLONG frame) const override;
    long Fill(LONGLONG first, LONGLONG end, BYTE* buffer) const override;

    // 0xAARRGGBB of the pixel in column x, row y counted from the top of the picture.
    uint32_t Pixel(LONGLONG frame, LONG x, LONG y) const;
    // The picture's planes, tightly packed: luminance, then Cb and Cr at half the width,
    // and at half the height too when chromaRows is halved.
    void Planes(LONGLONG frame, bool halfHeightChroma, BYTE* y, BYTE* cb, BYTE* cr) const;
    long FrameBytes() const;
    // Bytes from one row of the frame (of its luminance plane) to the next.
    long RowBytes() const;
    REFERENCE_TIME AverageTimePerFrame() const;
    // The frame index that the counter cells of a top-down picture row show.
    static LONGLONG ReadCounter(const uint32_t* row, LONG width);

private:
    LONG RowPixels() const { return m_config.rowPixels > 0 ? m_config.rowPixels : m_config.width; }
    bool IsRgb() const;

    TestVideoConfig m_config;
};

class CTestAudioStream : public CPushStream {
public:
    explicit CTestAudioStream(const TestAudioConfig& config) : m_config(config) {}

    bool GetMediaType(CMediaType* type) const override;
    long BufferSize() const override { return static_cast<long>(m_config.framesPerBuffer) * BlockAlign(); }
    LONGLONG UnitCount() const override { return m_config.sampleCount; }
    LONGLONG FirstUnitAt(REFERENCE_TIME position) const override;
    LONGLONG SampleEnd(LONGLONG first) const override;
    REFERENCE_TIME UnitTime(LONGLONG sample) const override;
    REFERENCE_TIME StampTime(LONGLONG sample) const override;
    long Fill(LONGLONG first, LONGLONG end, BYTE* buffer) const override;

    // Sample frames of silence a real gap puts before frame n.
    LONGLONG GapFramesBefore(LONGLONG n) const;
    // The value of one channel of sample frame n: signed for 16 bits, 0..255 for 8.
    // Wider samples and floats carry the 16-bit value with finer bits below it.
    int SampleValue(LONGLONG n, int channel) const;
    // What a sample of 24 or 32 bits holds, as a 32-bit integer (24 bits: in the high
    // three bytes), and what a float sample holds, unclipped.
    int32_t WideSampleValue(LONGLONG n, int channel) const;
    float FloatSampleValue(LONGLONG n, int channel) const;
    long BlockAlign() const { return m_config.channels * (m_config.bitsPerSample / 8); }

private:
    TestAudioConfig m_config;
};
