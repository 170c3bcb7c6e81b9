#include "qtml/codecs/AmrAudioEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace {

constexpr OSType kAmrDecoderSpecific = FourCC("damr");
constexpr uint32_t kVendor = 0x564C4D52;  // 'VLMR'
// Beyond this the resampler's filters would grow past reason.
constexpr int32_t kLargestInputRate = 384000;

}  // namespace

bool CAmrAudioEncoder::Open()
{
    // The pointer aims at a member of this same object, so a memberwise copy would go on driving
    // the original's encoder.
    if (m_config.format == kAmrWbAudioFormat)
        m_encoder = &m_wideband;
    if (m_config.channels < 1 || m_config.sampleRate <= 0 || m_config.sampleRate > kLargestInputRate)
        return false;
    // CCodedPcm only divides the size by 8 and rejects nothing, so odd sizes have to be stopped
    // here.
    if (m_config.sampleSize != 8 && m_config.sampleSize != 16 && m_config.sampleSize != 24 && m_config.sampleSize != 32)
        return false;
    if (!m_input.Configure(m_config.channels, m_config.sampleSize))
        return false;
    if (!m_converter.Configure(m_input.Channels(), 16, 1))
        return false;
    const uint32_t rate = m_encoder->SampleRate();
    m_resampling = static_cast<uint32_t>(m_config.sampleRate) != rate;
    if (m_resampling && !m_resampler.Configure(static_cast<uint32_t>(m_config.sampleRate), rate))
        return false;
    return m_encoder->Open(m_config.bitRate > 0 ? static_cast<uint32_t>(m_config.bitRate) : 0);
}

bool CAmrAudioEncoder::Encode(const uint8_t* pcm, uint32_t frames, ISampleWriter& out)
{
    if (frames == 0)
        return true;
    pcm = m_input.Prepare(pcm, frames);
    if (pcm == nullptr)
        return false;
    const size_t before = m_speech.size();
    if (m_resampling) {
        m_mono.clear();
        m_converter.Convert(pcm, frames, &m_mono);
        m_resampler.Push(m_mono.data(), m_mono.size(), m_speech);
    } else {
        m_converter.Convert(pcm, frames, &m_speech);
    }
    m_sourceSamples += m_speech.size() - before;
    return CodeFrames(out);
}

bool CAmrAudioEncoder::Flush(ISampleWriter& out)
{
    if (m_resampling) {
        const size_t before = m_speech.size();
        m_resampler.Finish(m_speech);
        m_sourceSamples += m_speech.size() - before;
    }
    // The delay's worth of silence brings the last of the source out; the last frame is
    // filled up with more.
    m_speech.resize(m_speech.size() + m_encoder->DelaySamples(), 0.0f);
    const size_t frameSamples = m_encoder->FrameSamples();
    const size_t partial = m_speech.size() % frameSamples;
    if (partial != 0)
        m_speech.resize(m_speech.size() + frameSamples - partial, 0.0f);
    return CodeFrames(out);
}

bool CAmrAudioEncoder::CodeFrames(ISampleWriter& out)
{
    const size_t frameSamples = m_encoder->FrameSamples();
    // Sized for the wideband frame, the longer of the two, so either codec fits.
    int16_t samples[CAmrWbEncoder::kFrameSamples];
    size_t consumed = 0;
    bool ok = true;
    while (ok && m_speech.size() - consumed >= frameSamples) {
        for (size_t i = 0; i < frameSamples; ++i) {
            const float value = std::round(m_speech[consumed + i]);
            // Clamped before the cast, since converting an out-of-range float to an integer is
            // undefined.
            samples[i] = static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
        }
        consumed += frameSamples;
        // The coded size is known only after encoding, so the largest is reserved and the actual
        // size committed.
        uint8_t* dest = out.Reserve(static_cast<uint32_t>(m_encoder->LargestFrameBytes()));
        const size_t size = dest != nullptr ? m_encoder->Encode(samples, dest) : 0;
        ok = size > 0 && out.Commit(static_cast<uint32_t>(size), 1, static_cast<uint32_t>(frameSamples), true);
    }
    // Erased once after the loop, so the remainder moves only once. A frame that failed is dropped
    // too, as consumed has already passed it.
    m_speech.erase(m_speech.begin(), m_speech.begin() + static_cast<ptrdiff_t>(consumed));
    return ok;
}

bool CAmrAudioEncoder::PlayedMedia(uint64_t& start, uint64_t& duration) const
{
    start = m_encoder->DelaySamples();
    duration = m_sourceSamples;
    return true;
}

bool CAmrAudioEncoder::WriteEntry(CAtomWriter& atoms, uint16_t channelCount) const
{
    size_t entry = atoms.Begin(m_config.format == kAmrWbAudioFormat ? kAmrWbAudioFormat : kAmrNbAudioFormat);
    atoms.Zeros(6);
    atoms.U16(1);  // data reference index
    atoms.Zeros(8);
    atoms.U16(channelCount);  // and sample size: 3GPP's fixed values, the codec says what it is
    atoms.U16(16);
    atoms.Zeros(4);
    atoms.U16(static_cast<uint16_t>(m_encoder->SampleRate()));
    atoms.Zeros(2);
    size_t damr = atoms.Begin(kAmrDecoderSpecific);
    atoms.U32(kVendor);
    atoms.U8(0);  // decoder version
    atoms.U16(static_cast<uint16_t>(1u << m_encoder->Mode()));  // the one mode every frame uses
    atoms.U8(0);  // mode change period: the mode never changes
    atoms.U8(1);  // frames per sample
    atoms.End(damr);
    atoms.End(entry);
    return !atoms.Failed();
}
