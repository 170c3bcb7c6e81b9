// Frames converted ahead of their coding, for the encoders on H.263's machinery: a ring
// of pictures one thread fills while another codes the oldest, so that a frame need not
// outlive the call that hands it in. As long as no more than kCount wait, the two
// threads never touch the same picture.
#pragma once

#include <cstdint>

#include "qtml/codecs/VideoFrame.h"
#include "qtml/codecs/h263/FrameConverter.h"
#include "qtml/codecs/h263/Picture.h"

class CPreparedPictures {
public:
    static constexpr int kCount = 4;

    // Converts the frame into the next picture, of width x height; false, and that
    // picture marked unusable, when the encoder does not take the frame (`taken` false)
    // or the conversion fails.
    bool Prepare(CFrameConverter& converter, const CVideoFrame& frame, bool taken, int width, int height);
    // Swaps the oldest prepared picture with current, whose picture the slot keeps for a
    // frame to come; false, current unchanged, when that preparation failed.
    bool SwapOldestInto(CPicture& current);

private:
    CPicture m_pictures[kCount];
    bool m_usable[kCount] = {};
    uint32_t m_prepared = 0;  // by the preparing thread
    uint32_t m_taken = 0;     // by the coding thread
};
