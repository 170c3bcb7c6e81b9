#include "qtml/codecs/AacAudioEncoder.h"

#include <algorithm>
#include <cstring>

#include "qtml/codecs/ElementaryStreamDescriptor.h"
#include "qtml/codecs/aac/BandTables.h"

namespace {

constexpr uint8_t kAudioObjectTypeIndication = 0x40;  // ISO/IEC 14496-3
constexpr uint8_t kAudioStreamType = 0x05;

}  // namespace

bool CAacAudioEncoder::Open()
{
    if (m_config.channels < 1 || m_config.sampleRate <= 0)
        return false;
    if (!m_input.Configure(m_config.channels, m_config.sampleSize))
        return false;
    AacSettings settings;
    settings.inputRate = static_cast<uint32_t>(m_config.sampleRate);
    settings.inputChannels = static_cast<uint32_t>(m_input.Channels());
    // Always 16, whatever the source holds, because Prepare converts to that before the encoder
    // sees the PCM.
    settings.bitsPerSample = 16;
    // Rates beyond what AAC-LC is written at here take the nearest one it has.
    if (m_config.outputRate > 0)
        settings.outputRate = NearestSupportedSampleRate(static_cast<uint32_t>(m_config.outputRate));
    if (m_config.outputChannels > 0)
        settings.outputChannels = static_cast<uint32_t>(std::min(m_config.outputChannels, CCodedPcm::kLargestChannels));
    settings.bitRate = m_config.bitRate > 0 ? static_cast<uint32_t>(m_config.bitRate) : 0;
    settings.variableRate = m_config.variableBitRate;
    if (!m_encoder.Open(settings))
        return false;
    const uint32_t unit = CAacEncoder::kFrameSamples;
    // Rounded up so that the ring spans at least a second: 44100 Hz gives 44 units, or 45056
    // samples.
    const size_t unitsPerSecond = (m_encoder.SampleRate() + unit - 1) / unit;
    uint32_t* window = m_window.Extend(unitsPerSecond);
    if (window == nullptr)
        return false;
    // Measure subtracts a slot's old value before its first real use, so unused slots must read as
    // zero.
    std::memset(window, 0, unitsPerSecond * sizeof *window);
    return true;
}

bool CAacAudioEncoder::Encode(const uint8_t* pcm, uint32_t frames, ISampleWriter& out)
{
    if (frames == 0)
        return true;
    pcm = m_input.Prepare(pcm, frames);
    if (pcm == nullptr)
        return false;
    return m_encoder.Encode(pcm, frames) && CommitUnits(out);
}

bool CAacAudioEncoder::Flush(ISampleWriter& out)
{
    return m_encoder.Flush() && CommitUnits(out);
}

bool CAacAudioEncoder::CommitUnits(ISampleWriter& out)
{
    while (m_encoder.PopAccessUnit(m_unit)) {
        const uint32_t size = static_cast<uint32_t>(m_unit.size());
        if (!out.CommitBytes(m_unit, CAacEncoder::kFrameSamples, true))
            return false;
        Measure(size);
    }
    return true;
}

void CAacAudioEncoder::Measure(uint32_t unitBytes)
{
    ++m_units;
    m_bytes += unitBytes;
    m_windowBytes += unitBytes;
    // The slot about to be overwritten holds the oldest unit, so the sum stays that of the ring
    // without adding it up again.
    m_windowBytes -= m_window[m_windowNext];
    m_window[m_windowNext] = unitBytes;
    m_windowNext = (m_windowNext + 1) % m_window.Count();
    if (m_windowBytes > m_busiestBytes)
        m_busiestBytes = m_windowBytes;
}

bool CAacAudioEncoder::PlayedMedia(uint64_t& start, uint64_t& duration) const
{
    start = m_encoder.EncoderDelay();
    duration = m_encoder.SourceSamples();
    return true;
}

bool CAacAudioEncoder::WriteSampleEntry(CAtomWriter& atoms) const
{
    const std::vector<uint8_t>& config = m_encoder.AudioSpecificConfig();
    const uint64_t rate = m_encoder.SampleRate();
    const uint64_t mediaSamples = m_units * CAacEncoder::kFrameSamples;
    // 430 units of 372 bytes at 44100 Hz give 128165 bits per second. With no units the encoder's
    // own rate stands in, which avoids dividing by zero.
    const uint32_t average =
        mediaSamples > 0 ? static_cast<uint32_t>(m_bytes * 8 * rate / mediaSamples) : m_encoder.BitRate();
    // The window holds a second's worth of units, a little more than a second of audio.
    const uint64_t windowSamples = m_window.Count() * CAacEncoder::kFrameSamples;
    uint32_t busiest = static_cast<uint32_t>(m_busiestBytes * 8 * rate / windowSamples);
    // A track shorter than the ring is still divided by the full span: 10 such units give only
    // 29128, below their average.
    if (busiest < average)
        busiest = average;

    size_t entry = atoms.Begin(kMPEG4AudioFormat);
    atoms.Zeros(6);
    atoms.U16(1);  // data reference index
    atoms.Zeros(8);
    atoms.U16(static_cast<uint16_t>(m_encoder.Channels()));
    atoms.U16(16);  // sample size
    atoms.U16(0);   // compression id
    atoms.U16(0);   // packet size
    // The rate is 16.16 fixed point: 44100 becomes 0xAC440000.
    atoms.U32(static_cast<uint32_t>(rate) << 16);

    CElementaryStreamDescription stream{kAudioObjectTypeIndication, kAudioStreamType, m_encoder.BufferSizeBytes(),
                                        busiest, average, config.data(), config.size()};
    WriteElementaryStreamDescriptors(atoms, stream);
    atoms.End(entry);
    return !atoms.Failed();
}
