#include "qtml/codecs/h263/PreparedPictures.h"

#include <utility>

bool CPreparedPictures::Prepare(CFrameConverter& converter, const CVideoFrame& frame, bool taken, int width,
                                int height)
{
    const int slot = static_cast<int>(m_prepared++ % kCount);
    CPicture& picture = m_pictures[slot];
    // The size asked, not the picture's: the coding thread swaps its own in.
    m_usable[slot] = taken && (picture.Width() == width || picture.Allocate(width, height)) && converter.Convert(frame, picture);
    return m_usable[slot];
}

bool CPreparedPictures::SwapOldestInto(CPicture& current)
{
    const int slot = static_cast<int>(m_taken++ % kCount);
    if (!m_usable[slot])
        return false;
    std::swap(current, m_pictures[slot]);
    return true;
}
