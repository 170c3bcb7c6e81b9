#include "qtml/codecs/aac/AacEncoder.h"

#include <algorithm>
#include <cmath>

#include "qtml/codecs/aac/BandTables.h"

namespace {

constexpr uint32_t kDefaultStereoRate = 64000;
constexpr uint32_t kDefaultMonoRate = 32000;
constexpr uint32_t kSmallestBitRate = 8000;
constexpr uint32_t kLargestInputRate = 384000;
constexpr int kAudioObjectTypeLc = 2;
constexpr int kAudioObjectTypeSbr = 5;
constexpr uint32_t kSyncExtensionType = 0x2B7;
// At these rates and below, decoders that see no extension may take the stream for
// implicit SBR and play it at twice the rate.
constexpr uint32_t kLargestImplicitSbrRate = 24000;
constexpr int kFillElement = 6;
constexpr int kEndElement = 7;
constexpr int kLargestFillCount = 15 + 255 - 1;
constexpr size_t kInputChunkFrames = 4096;
constexpr double kPairShare = 0.6;
// A frame is close enough to its target within this share.
constexpr double kTargetTolerance = 0.03;
constexpr double kLevelResolution = 0.2;

// Audio bandwidth by bit rate per channel, between these points linearly: what a rate
// can carry without starving the lower bands.
uint32_t Bandwidth(uint32_t bitRate, uint32_t channels, uint32_t sampleRate)
{
    static const double kRates[] = {8000, 16000, 24000, 32000, 48000, 64000, 96000, 128000};
    static const double kBandwidths[] = {3000, 5000, 7500, 10000, 13500, 16000, 19000, 20000};
    constexpr int kPoints = sizeof kRates / sizeof kRates[0];
    // Mid/side makes a pair cheaper than two single channels.
    const double perChannel = channels == 2 ? kPairShare * bitRate : double(bitRate);
    double bandwidth = kBandwidths[kPoints - 1];
    if (perChannel <= kRates[0]) {
        bandwidth = kBandwidths[0];
    } else {
        for (int i = 1; i < kPoints; ++i) {
            if (perChannel < kRates[i]) {
                const double share = (perChannel - kRates[i - 1]) / (kRates[i] - kRates[i - 1]);
                bandwidth = kBandwidths[i - 1] + share * (kBandwidths[i] - kBandwidths[i - 1]);
                break;
            }
        }
    }
    return static_cast<uint32_t>(std::min(bandwidth, sampleRate / 2.0));
}

// Fill elements of at least bits bits. An element of count bytes takes 7 + 8 count bits,
// or 15 + 8 count from 15 bytes on; its first byte names the fill extension, the others
// are fill bytes.
void WriteFill(CBitWriter& writer, int bits)
{
    while (bits > 0) {
        int count = bits / 8;  // 7 + 8 count >= bits
        const bool escaped = count >= 15;
        if (escaped)
            count = std::min(std::max(15, (bits - 8) / 8), kLargestFillCount);
        writer.Write(kFillElement, 3);
        if (escaped) {
            writer.Write(15, 4);
            writer.Write(static_cast<uint32_t>(count - 14), 8);
        } else {
            writer.Write(static_cast<uint32_t>(count), 4);
        }
        for (int i = 0; i < count; ++i)
            writer.Write(i == 0 ? 0x00 : 0xA5, 8);
        bits -= (escaped ? 15 : 7) + 8 * count;
    }
}

}  // namespace

bool CAacEncoder::Open(const AacSettings& settings)
{
    m_open = false;
    m_units.clear();
    // Beyond 384 kHz the resampler's filters would grow past reason.
    if (settings.inputRate == 0 || settings.inputRate > kLargestInputRate)
        return false;
    const uint32_t outputRate = settings.outputRate != 0 ? settings.outputRate : NearestSupportedSampleRate(settings.inputRate);
    const uint32_t channels = settings.outputChannels != 0 ? settings.outputChannels : settings.inputChannels;
    if (!IsSupportedSampleRate(outputRate))
        return false;
    if (!m_converter.Configure(int(settings.inputChannels), int(settings.bitsPerSample), int(channels)))
        return false;
    m_sampleRate = outputRate;
    m_channels = channels;
    m_variable = settings.variableRate;
    uint32_t bitRate = settings.bitRate != 0 ? settings.bitRate : (channels == 2 ? kDefaultStereoRate : kDefaultMonoRate);
    // A frame holds at most 6144 bits a channel.
    const uint32_t largest = static_cast<uint32_t>(uint64_t{CRateControl::kMaxBitsPerChannel} * channels * outputRate / kFrameSamples);
    m_bitRate = std::clamp(bitRate, kSmallestBitRate, largest);
    if (!m_coder.Configure(outputRate, int(channels), Bandwidth(m_bitRate, channels, outputRate)))
        return false;
    m_rate.Reset(m_bitRate, outputRate, int(channels), m_variable);
    m_resampling = settings.inputRate != outputRate;
    for (uint32_t c = 0; c < 2; ++c) {
        m_converted[c].clear();
        m_pending[c].assign(c < channels ? kFrameSamples : 0, 0.0f);
        if (m_resampling && c < channels)
            m_resamplers[c].Configure(settings.inputRate, outputRate);
    }
    m_sourceSamples = 0;
    m_framesCoded = 0;
    m_flushed = false;
    BuildConfig();
    m_open = true;
    return true;
}

void CAacEncoder::BuildConfig()
{
    CBitWriter writer;
    writer.Write(kAudioObjectTypeLc, 5);
    writer.Write(static_cast<uint32_t>(SamplingFrequencyIndex(m_sampleRate)), 4);
    writer.Write(m_channels, 4);
    writer.Write(0, 3);  // 1024-sample frames, no core coder, no extension
    if (m_sampleRate <= kLargestImplicitSbrRate) {
        // Backward-compatible signalling that there is no SBR: plain LC decoders stop
        // before it, SBR-aware ones read it and keep the core rate.
        writer.Write(kSyncExtensionType, 11);
        writer.Write(kAudioObjectTypeSbr, 5);
        writer.Write(0, 1);  // sbrPresentFlag
    }
    writer.TakeBytes(m_config);
}

bool CAacEncoder::Encode(const void* pcm, size_t frames)
{
    if (!m_open || m_flushed)
        return false;
    if (frames == 0)
        return true;
    if (pcm == nullptr)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(pcm);
    while (frames > 0) {
        const size_t chunk = std::min(frames, kInputChunkFrames);
        m_converter.Convert(bytes, chunk, m_resampling ? m_converted : m_pending);
        if (!m_resampling)
            m_sourceSamples += chunk;
        Resample(false);
        EncodeReadyFrames();
        bytes += chunk * m_converter.BytesPerFrame();
        frames -= chunk;
    }
    return true;
}

bool CAacEncoder::Flush()
{
    if (!m_open)
        return false;
    if (m_flushed)
        return true;
    Resample(true);
    m_flushed = true;
    if (m_sourceSamples == 0)
        return true;
    // The decoder's output of frame k covers input [(k - 1) * 1024, k * 1024): code until
    // the last input sample is out, on zeros past the end.
    const uint64_t frames = (m_sourceSamples + kFrameSamples - 1) / kFrameSamples + 1;
    const size_t needed = size_t(frames - m_framesCoded + 1) * kFrameSamples;
    for (uint32_t c = 0; c < m_channels; ++c)
        m_pending[c].resize(std::max(m_pending[c].size(), needed), 0.0f);
    EncodeReadyFrames();
    return true;
}

bool CAacEncoder::PopAccessUnit(std::vector<uint8_t>& unit)
{
    if (m_units.empty())
        return false;
    unit.swap(m_units.front());
    m_units.pop_front();
    return true;
}

void CAacEncoder::Resample(bool finishing)
{
    if (!m_resampling)
        return;
    const size_t before = m_pending[0].size();
    for (uint32_t c = 0; c < m_channels; ++c) {
        m_resamplers[c].Push(m_converted[c].data(), m_converted[c].size(), m_pending[c]);
        m_converted[c].clear();
        if (finishing)
            m_resamplers[c].Finish(m_pending[c]);
    }
    m_sourceSamples += m_pending[0].size() - before;
}

void CAacEncoder::EncodeReadyFrames()
{
    size_t consumed = 0;
    while (m_pending[0].size() - consumed >= 2 * kFrameSamples) {
        const float* windows[2] = {m_pending[0].data() + consumed, m_channels == 2 ? m_pending[1].data() + consumed : nullptr};
        EncodeFrame(windows);
        consumed += kFrameSamples;
    }
    for (uint32_t c = 0; c < m_channels; ++c)
        m_pending[c].erase(m_pending[c].begin(), m_pending[c].begin() + consumed);
}

void CAacEncoder::EncodeFrame(const float* const* windows)
{
    const float* spectra[2] = {m_spectrum[0], m_spectrum[1]};
    for (uint32_t c = 0; c < m_channels; ++c)
        m_mdct.Forward(windows[c], m_spectrum[c]);
    m_coder.Analyse(spectra);

    const double start = m_rate.HasLevel() ? m_rate.Level() : 0.5 * (m_coder.FinestLevel() + m_coder.CoarsestLevel());
    const int demand = m_coder.Evaluate(start);
    const int target = m_rate.TargetBits(m_rate.HasLevel() ? demand : int(m_rate.MeanBits()));
    int bits = demand;
    const double level = SearchLevel(target, start, bits);

    m_writer.Clear();
    m_coder.Write(m_writer);
    const int trailer = 3 + (8 - (bits + 3) % 8) % 8;
    const int padding = m_rate.PaddingBits(bits + trailer);
    if (padding > 0)
        WriteFill(m_writer, padding);
    m_writer.Write(kEndElement, 3);
    m_writer.AlignToByte();
    m_rate.Commit(int(m_writer.BitCount()));
    // A silent frame says nothing about the level the music needs.
    if (!m_coder.IsSilent())
        m_rate.NoteLevel(level);
    m_units.emplace_back();
    m_writer.TakeBytes(m_units.back());
    ++m_framesCoded;
}

double CAacEncoder::SearchLevel(int target, double start, int& bits)
{
    // Bits fall as the level rises. Bracket the target between a level that needs too
    // many bits (fine) and one that fits (coarse), then halve the bracket.
    double evaluated = start;
    auto evaluate = [&](double level) {
        evaluated = level;
        return m_coder.Evaluate(level);
    };
    const double finestLevel = m_coder.FinestLevel();
    const double coarsestLevel = m_coder.CoarsestLevel() + 1.0;
    const int closeEnough = int(target * (1.0 - kTargetTolerance));
    double fine = start;
    double coarse = start;
    int coarseBits = bits;
    double step = 1.0;
    if (bits > target) {
        do {
            fine = coarse;
            coarse = std::min(start + step, coarsestLevel);
            coarseBits = evaluate(coarse);
            step *= 2.0;
        } while (coarseBits > target && coarse < coarsestLevel);
    } else {
        if (bits >= closeEnough || start <= finestLevel)
            return start;
        for (;;) {
            fine = std::max(start - step, finestLevel);
            const int fineBits = evaluate(fine);
            if (fineBits > target)
                break;
            coarse = fine;
            coarseBits = fineBits;
            if (fine <= finestLevel || fineBits >= closeEnough) {
                bits = fineBits;
                return fine;
            }
            step *= 2.0;
        }
    }
    while (coarse - fine > kLevelResolution && coarseBits < closeEnough) {
        const double middle = 0.5 * (fine + coarse);
        const int middleBits = evaluate(middle);
        if (middleBits <= target) {
            coarse = middle;
            coarseBits = middleBits;
        } else {
            fine = middle;
        }
    }
    if (evaluated != coarse)
        coarseBits = evaluate(coarse);
    bits = coarseBits;
    return coarse;
}
