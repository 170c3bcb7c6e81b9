// What the coded audio paths take: 16-bit PCM of at most two channels. Other sample sizes
// become 16 bits, and more channels are mixed down to stereo, in buffers kept from one
// call to the next.
#pragma once

#include <cstdint>

#include "qtml/codecs/ChannelDownmix.h"
#include "qtml/file/GrowArray.h"

class CCodedPcm {
public:
    static constexpr int16_t kLargestChannels = 2;

    // False for a layout the downmix cannot take.
    bool Configure(int16_t channels, int16_t sampleSize);
    int16_t Channels() const { return m_channels < kLargestChannels ? m_channels : kLargestChannels; }
    // frames of the source's PCM in that form: the source itself when it is so already;
    // null when memory ran out. Valid until the next call.
    const uint8_t* Prepare(const uint8_t* pcm, uint32_t frames);

private:
    int16_t m_channels = 0;
    int m_sampleBytes = 2;
    CGrowArray<uint8_t> m_converted;  // 16-bit PCM of sources with other sample sizes
    bool m_downmixed = false;
    CChannelDownmix m_downmix;
    CGrowArray<uint8_t> m_mixed;  // stereo PCM of sources with more channels
};
