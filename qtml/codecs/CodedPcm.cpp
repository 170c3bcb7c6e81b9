/*
 * Prepares PCM in up to two steps, first to 16 bits and then to stereo. The order matters because
 * the downmix reads 16-bit samples only. Configure decides which steps Prepare takes.
 */
#include "qtml/codecs/CodedPcm.h"

#include "qtml/codecs/SixteenBitPcm.h"

bool CCodedPcm::Configure(int16_t channels, int16_t sampleSize)
{
    m_channels = channels;
    m_sampleBytes = sampleSize / 8;
    m_downmixed = channels > kLargestChannels;
    return !m_downmixed || m_downmix.Configure(channels);
}

const uint8_t* CCodedPcm::Prepare(const uint8_t* pcm, uint32_t frames)
{
    if (m_sampleBytes != 2) {
        const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(m_channels);
        // Emptied first so that Extend starts at the front and the buffer doesn't grow with every
        // call.
        m_converted.Clear();
        uint8_t* converted = m_converted.Extend(samples * 2);
        if (converted == nullptr)
            return nullptr;
        ToSixteenBits(pcm, samples, m_sampleBytes, converted);
        pcm = converted;
    }
    if (m_downmixed) {
        m_mixed.Clear();
        uint8_t* mixed = m_mixed.Extend(static_cast<size_t>(frames) * 4);
        if (mixed == nullptr)
            return nullptr;
        m_downmix.Mix(pcm, frames, mixed);
        pcm = mixed;
    }
    return pcm;
}
