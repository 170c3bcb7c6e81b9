#include "qtml/codecs/pcm/PcmConverter.h"

bool CPcmConverter::Configure(int inputChannels, int bitsPerSample, int outputChannels)
{
    if (inputChannels < 1 || inputChannels > 2 || outputChannels < 1 || outputChannels > 2)
        return false;
    if (bitsPerSample != 8 && bitsPerSample != 16)
        return false;
    m_inputChannels = inputChannels;
    m_bitsPerSample = bitsPerSample;
    m_outputChannels = outputChannels;
    return true;
}

float CPcmConverter::Sample(const uint8_t* at) const
{
    if (m_bitsPerSample == 8)
        return (at[0] - 128) * 256.0f;
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

void CPcmConverter::Convert(const uint8_t* pcm, size_t frames, std::vector<float>* planes) const
{
    const size_t sampleBytes = m_bitsPerSample / 8;
    const size_t frameBytes = BytesPerFrame();
    for (int c = 0; c < m_outputChannels; ++c)
        planes[c].reserve(planes[c].size() + frames);
    for (size_t frame = 0; frame < frames; ++frame) {
        const uint8_t* at = pcm + frame * frameBytes;
        const float first = Sample(at);
        if (m_inputChannels == 1) {
            for (int c = 0; c < m_outputChannels; ++c)
                planes[c].push_back(first);
            continue;
        }
        const float second = Sample(at + sampleBytes);
        if (m_outputChannels == 1) {
            planes[0].push_back(0.5f * (first + second));
        } else {
            planes[0].push_back(first);
            planes[1].push_back(second);
        }
    }
}
