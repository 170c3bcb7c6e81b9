/*
 * Draws each frame from the size, noise level and index alone, so frames can be made in any order
 * and come out the same every time. Render picks a background by row, lays the marker over it and
 * adds noise last; Frame wraps it with a tightly packed buffer.
 */
#include "tests/qtml/codecs/h263/TestPattern.h"

#include <cmath>

namespace {

const uint8_t kBars[8][3] = {
    // B, G, R at 75%
    {191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
    {191, 0, 191}, {0, 0, 191}, {191, 0, 0}, {0, 0, 0},
};

uint8_t Clamp(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// A triangle wave over 2 * range that reaches both ends: with range 10, position 10 gives 10 and
// 13 gives 7.
int Bounce(int position, int range)
{
    // A marker as large as the picture has no room to move, and the modulo below would divide by
    // zero.
    if (range <= 0)
        return 0;
    int period = 2 * range;
    int p = position % period;
    return p < range ? p : period - p;
}

} // namespace

void CTestPattern::Render(int index, uint8_t* bgra, ptrdiff_t stride) const
{
    const int barsEnd = m_height * 5 / 8;
    const int textureEnd = m_height * 7 / 8;
    const int marker = m_width / 10 > 4 ? m_width / 10 : 4;
    const int markerX = Bounce(index * 5, m_width - marker);
    const int markerY = Bounce(index * 3, m_height - marker);
    const double pan = index * 1.5;
    uint32_t seed = 0x9E3779B9u * static_cast<uint32_t>(index + 1);
    for (int y = 0; y < m_height; ++y) {
        uint8_t* row = bgra + y * stride;
        for (int x = 0; x < m_width; ++x) {
            int b, g, r;
            if (y < barsEnd) {
                const uint8_t* bar = kBars[x * 8 / m_width];
                b = bar[0];
                g = bar[1];
                r = bar[2];
            } else if (y < textureEnd) {
                double u = (x + pan) * 0.21;
                double v = y * 0.17;
                int value = static_cast<int>(128 + 60 * std::sin(u) * std::cos(v) + 30 * std::sin(u * 0.31 + v * 0.7));
                b = value;
                g = 255 - value;
                // Wraps rather than clamps, putting hard edges in red: 191 gives 255, 192 gives 0.
                r = (value + 64) & 0xFF;
            } else {
                b = g = r = x * 255 / (m_width > 1 ? m_width - 1 : 1);
            }
            if (x >= markerX && x < markerX + marker && y >= markerY && y < markerY + marker) {
                bool core = x >= markerX + marker / 4 && x < markerX + marker * 3 / 4 && y >= markerY + marker / 4
                    && y < markerY + marker * 3 / 4;
                b = g = r = core ? 32 : 235;
            }
            if (m_noise > 0) {
                seed = seed * 1664525u + 1013904223u;
                // Takes the high byte because the low bits of such a generator repeat quickly;
                // noise 3 gives -3 to 3.
                int n = static_cast<int>((seed >> 24) % (2 * m_noise + 1)) - m_noise;
                b += n;
                g += n;
                r += n;
            }
            // Noise can push the ramp's ends outside 0 to 255.
            row[x * 4 + 0] = Clamp(b);
            row[x * 4 + 1] = Clamp(g);
            row[x * 4 + 2] = Clamp(r);
            row[x * 4 + 3] = 255;
        }
    }
}

std::vector<uint8_t> CTestPattern::Frame(int index) const
{
    std::vector<uint8_t> frame(static_cast<size_t>(m_width) * m_height * 4);
    Render(index, frame.data(), static_cast<ptrdiff_t>(m_width) * 4);
    return frame;
}
