// The stream headers of an MPEG-4 Visual simple-profile stream and the header of each
// of its VOPs: a visual object sequence with one video object and one rectangular
// layer of the display size, square pixels, H.263 quantisation, a fixed VOP rate on a
// clock that counts the frame rate exactly where a clock of 16 bits can, VOPs in video
// packets behind resync markers (no data partitioning, no reversible VLCs), low delay
// (no B-VOPs).
#pragma once

#include <cstdint>
#include <vector>

#include "qtml/codecs/h263/H263BitWriter.h"

class CVideoObjectLayer {
public:
    // False for a size or frame rate the layer cannot carry.
    bool Open(int width, int height, double frameRate);

    // The visual object sequence, visual object, video object and video object layer
    // headers, as the decoder configuration carries them.
    void WriteConfig(CH263BitWriter& writer, uint8_t profileAndLevel) const;
    // The VOP header of picture frameNumber (counted from 0) up to its macroblocks.
    void WriteVopHeader(CH263BitWriter& writer, bool intra, int qp, uint32_t frameNumber) const;
    // The header of a video packet after the first, at a byte boundary: its first
    // macroblock (raster order) and quantiser.
    void WritePacketHeader(CH263BitWriter& writer, bool intra, int firstMacroblock, int qp) const;

    uint32_t TimeResolution() const { return m_resolution; }
    uint32_t TicksPerFrame() const { return m_increment; }

    static bool IsCodableSize(int width, int height);

private:
    int m_width = 0;
    int m_height = 0;
    uint32_t m_resolution = 0; // vop_time_increment_resolution: ticks per second
    uint32_t m_increment = 0;  // ticks per VOP
    int m_incrementBits = 1;
    int m_macroblockNumberBits = 1;
};

// Stuffing to the next byte boundary as start codes want it: a zero, then ones.
void WriteMpeg4Stuffing(CH263BitWriter& writer);
