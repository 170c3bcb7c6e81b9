// Mixes PCM of more than two channels down to stereo for codecs that take at most two.
// The channels are in the WAVE order of the layout their count usually means there,
// since neither the source's media type nor a sound description carries the speaker
// positions on to the exporter:
//   3: L R C            4: L R Ls Rs (quad)      5: L R C Ls Rs
//   6: L R C LFE Ls Rs  7: L R C LFE Cs Ls Rs    8: L R C LFE Ls Rs Lside Rside
// The ITU downmix: L' = L + C/sqrt2 + Ls/sqrt2 (and each further surround pair at 1/sqrt2,
// a back centre at 1/2 on both sides), R' alike; LFE is left out. Each side is scaled by
// the sum of its weights, so full-scale input cannot clip.
#pragma once

#include <cstddef>
#include <cstdint>

class CChannelDownmix {
public:
    static constexpr int kLargestChannels = 8;

    // False for a channel count without a layout here (fewer than three, more than eight).
    bool Configure(int channels);
    // Interleaved 16-bit little-endian PCM of the configured channels to interleaved
    // 16-bit stereo; frames of out must not overlap those of in.
    void Mix(const uint8_t* in, size_t frames, uint8_t* out) const;

private:
    int m_channels = 0;
    float m_left[kLargestChannels] = {};
    float m_right[kLargestChannels] = {};
};
