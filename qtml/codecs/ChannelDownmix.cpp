/*
 * Folds interleaved 16-bit PCM of three to eight channels into stereo with one weight per channel
 * and side. Configure finds the layout for a channel count and stores its normalised weights,
 * which Mix then applies to each frame, so Configure must have succeeded first.
 */
#include "qtml/codecs/ChannelDownmix.h"

#include <cmath>

namespace {

constexpr float kSide = 0.70710678f;  // 1/sqrt2
constexpr float kBackCentre = 0.5f;

// Left and right weights of each channel of a layout, in channel order.
struct CLayout {
    int channels;
    float left[CChannelDownmix::kLargestChannels];
    float right[CChannelDownmix::kLargestChannels];
};

const CLayout kLayouts[] = {
    {3, {1, 0, kSide}, {0, 1, kSide}},
    {4, {1, 0, kSide, 0}, {0, 1, 0, kSide}},
    {5, {1, 0, kSide, kSide, 0}, {0, 1, kSide, 0, kSide}},
    {6, {1, 0, kSide, 0, kSide, 0}, {0, 1, kSide, 0, 0, kSide}},
    {7, {1, 0, kSide, 0, kBackCentre, kSide, 0}, {0, 1, kSide, 0, kBackCentre, 0, kSide}},
    {8, {1, 0, kSide, 0, kSide, 0, kSide, 0}, {0, 1, kSide, 0, 0, kSide, 0, kSide}},
};

// The limits catch sums that float rounding carries just past the 16-bit range.
int16_t ToSample(float value)
{
    const float rounded = std::nearbyint(value);
    if (rounded > 32767.0f)
        return 32767;
    if (rounded < -32768.0f)
        return -32768;
    return static_cast<int16_t>(rounded);
}

}  // namespace

bool CChannelDownmix::Configure(int channels)
{
    for (const CLayout& layout : kLayouts) {
        if (layout.channels != channels)
            continue;
        float leftSum = 0, rightSum = 0;
        for (int c = 0; c < channels; ++c) {
            leftSum += layout.left[c];
            rightSum += layout.right[c];
        }
        for (int c = 0; c < channels; ++c) {
            // For six channels the left sum is 2.4142, so left gets 0.4142 and centre and left
            // surround 0.2929 each. Every row has a weight of 1 on each side, so neither sum is
            // zero.
            m_left[c] = layout.left[c] / leftSum;
            m_right[c] = layout.right[c] / rightSum;
        }
        m_channels = channels;
        return true;
    }
    return false;
}

void CChannelDownmix::Mix(const uint8_t* in, size_t frames, uint8_t* out) const
{
    for (size_t frame = 0; frame < frames; ++frame, in += 2 * m_channels, out += 4) {
        float left = 0, right = 0;
        for (int c = 0; c < m_channels; ++c) {
            // The bytes are joined unsigned and then read as signed, whatever the host's byte
            // order: 00 80 becomes -32768.
            const float sample = static_cast<int16_t>(static_cast<uint16_t>(in[2 * c] | (in[2 * c + 1] << 8)));
            left += m_left[c] * sample;
            right += m_right[c] * sample;
        }
        const uint16_t l = static_cast<uint16_t>(ToSample(left));
        const uint16_t r = static_cast<uint16_t>(ToSample(right));
        out[0] = static_cast<uint8_t>(l);
        out[1] = static_cast<uint8_t>(l >> 8);
        out[2] = static_cast<uint8_t>(r);
        out[3] = static_cast<uint8_t>(r >> 8);
    }
}
