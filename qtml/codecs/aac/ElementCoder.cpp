/*
 * Turns the spectra of one or two channels into the bits of an AAC element through a quantisation
 * that can be repeated at different noise levels. Configure sets the band layout, Analyse stores
 * the spectra and derives constants per band, and Evaluate uses them to pick scalefactors,
 * quantise and count bits. Write only reads what the last Evaluate left in m_channel and
 * m_maxBand, so the calls must come in that order. Counting and writing are separate code paths
 * that have to agree field by field.
 */
#include "qtml/codecs/aac/ElementCoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qtml/codecs/aac/HuffmanTables.h"
#include "qtml/codecs/aac/PsychoModel.h"
#include "qtml/codecs/aac/Quantizer.h"
#include "qtml/codecs/aac/CoefficientCoder.h"

namespace {

constexpr int kSingleChannelElement = 0;
constexpr int kChannelPairElement = 1;
constexpr int kElementHeaderBits = 3 + 4;  // id_syn_ele, element_instance_tag
constexpr int kIcsInfoBits = 1 + 2 + 1 + 6 + 1;
constexpr int kChannelFixedBits = 8 + 3;    // global_gain; pulse, tns and gain control flags
constexpr int kCommonWindowBits = 1;
constexpr int kMidSideModeBits = 2;
// log2(27 / 4): the noise of the non-uniform quantiser is about (4/27) s^(3/2) sqrt(|x|)
// per value for a step s = 2^((sf - 100) / 4).
constexpr double kNoiseModelOffset = 2.7549;

}  // namespace

bool CElementCoder::Configure(uint32_t sampleRate, int channels, uint32_t bandwidth)
{
    if (!IsSupportedSampleRate(sampleRate) || channels < 1 || channels > 2)
        return false;
    m_bands = LongWindowBands(sampleRate);
    m_channels = channels;
    const double binWidth = sampleRate / 2.0 / kFrameLength;
    m_codedBands = 0;
    // A band counts when its first bin lies below the bandwidth, so the band that straddles the
    // limit is coded whole. A bandwidth of 0 gives no coded bands.
    while (m_codedBands < m_bands.count && m_bands.offsets[m_codedBands] * binWidth < bandwidth)
        ++m_codedBands;
    return true;
}

void CElementCoder::Analyse(const float* const* spectra)
{
    const int codedEnd = m_bands.offsets[m_codedBands];
    double energies[2][kMaxBands];
    for (int c = 0; c < m_channels; ++c) {
        Channel& channel = m_channel[c];
        std::memcpy(channel.spectrum, spectra[c], sizeof(float) * codedEnd);
        std::fill(channel.spectrum + codedEnd, channel.spectrum + kFrameLength, 0.0f);
        for (int band = 0; band < m_codedBands; ++band) {
            double sum = 0.0;
            for (int i = m_bands.offsets[band]; i < m_bands.offsets[band + 1]; ++i)
                sum += double{channel.spectrum[i]} * channel.spectrum[i];
            energies[c][band] = sum;
        }
    }
    // Mono never reaches ChooseMidSide, and bands from m_codedBands up are not decided there, so
    // flags of an earlier frame have to be cleared here.
    std::fill(m_midSide, m_midSide + kMaxBands, false);
    if (m_channels == 2)
        ChooseMidSide(energies[0], energies[1]);
    float shapes[2][kMaxBands];
    for (int c = 0; c < m_channels; ++c) {
        // Energy per value makes bands of different widths comparable. These are still the left
        // and right energies, even where ChooseMidSide has just replaced the spectrum by mid and
        // side.
        double perValue[kMaxBands];
        for (int band = 0; band < m_codedBands; ++band)
            perValue[band] = energies[c][band] / (m_bands.offsets[band + 1] - m_bands.offsets[band]);
        CPsychoModel::NoiseShape(perValue, m_codedBands, shapes[c]);
    }
    // Left is mid plus side and right is mid minus side, so the noise of both lands in each
    // output. Taking the stricter shape and subtracting 1 in log2 halves it: shapes 6 and 4 both
    // become 3.
    for (int band = 0; band < m_codedBands; ++band) {
        // Mid and side each carry half the noise a left or right channel may.
        if (m_midSide[band])
            shapes[0][band] = shapes[1][band] = std::min(shapes[0][band], shapes[1][band]) - 1.0f;
    }
    for (int c = 0; c < m_channels; ++c)
        AnalyseChannel(m_channel[c], shapes[c]);
    FindLevelRange();
}

void CElementCoder::ChooseMidSide(const double* leftEnergies, const double* rightEnergies)
{
    const double noiseFloor = std::exp2(CPsychoModel::Log2NoiseFloor());
    float* left = m_channel[0].spectrum;
    float* right = m_channel[1].spectrum;
    for (int band = 0; band < m_codedBands; ++band) {
        const int start = m_bands.offsets[band];
        const int end = m_bands.offsets[band + 1];
        double mid = 0.0;
        double side = 0.0;
        for (int i = start; i < end; ++i) {
            const double m = 0.5 * (double{left[i]} + right[i]);
            const double s = 0.5 * (double{left[i]} - right[i]);
            mid += m * m;
            side += s * s;
        }
        m_midSide[band] = CPsychoModel::PreferMidSide(leftEnergies[band], rightEnergies[band], mid, side,
                                                      noiseFloor * (end - start));
        if (!m_midSide[band])
            continue;
        // Mid takes the left slot and side the right one. Both are computed before either is
        // stored, since each needs the two original values.
        for (int i = start; i < end; ++i) {
            const float m = 0.5f * (left[i] + right[i]);
            const float s = 0.5f * (left[i] - right[i]);
            left[i] = m;
            right[i] = s;
        }
    }
}

void CElementCoder::FindLevelRange()
{
    // Below the finest level every band sits at its finest useful scalefactor; from the
    // coarsest on every band is silent.
    m_silent = true;
    m_finestLevel = 0.0;
    m_coarsestLevel = 0.0;
    for (int c = 0; c < m_channels; ++c) {
        const Channel& channel = m_channel[c];
        for (int band = 0; band < m_codedBands; ++band) {
            if (channel.largest34[band] <= 0.0f)
                continue;
            // Evaluate rounds level + levelOffset, so subtracting the offset gives the level at
            // which a band reaches a limit. With finest 120, floor 110.5 and offset 100, the band
            // stops getting finer below level 20.
            const double useful = std::max<double>(channel.finest[band], channel.floorScalefactor[band]);
            const double finest = useful - channel.levelOffset[band];
            const double coarsest = kLargestScalefactor - channel.levelOffset[band];
            // m_silent doubles as the mark that no audible band has been seen yet: the first one
            // replaces the initial zeros, which would otherwise take part in the minimum and
            // maximum. If no band has content, both levels stay 0.
            m_finestLevel = m_silent ? finest : std::min(m_finestLevel, finest);
            m_coarsestLevel = m_silent ? coarsest : std::max(m_coarsestLevel, coarsest);
            m_silent = false;
        }
    }
}

void CElementCoder::AnalyseChannel(Channel& channel, const float* log2Shape)
{
    const int codedEnd = m_bands.offsets[m_codedBands];
    CQuantizer::Magnitudes34(channel.spectrum, codedEnd, channel.magnitudes34);
    const float log2Floor = CPsychoModel::Log2NoiseFloor();
    for (int band = 0; band < m_codedBands; ++band) {
        const int start = m_bands.offsets[band];
        const int end = m_bands.offsets[band + 1];
        float largest = 0.0f;
        double roots = 0.0;
        for (int i = start; i < end; ++i) {
            largest = std::max(largest, channel.magnitudes34[i]);
            roots += std::sqrt(std::fabs(channel.spectrum[i]));
        }
        channel.largest34[band] = largest;
        if (largest <= 0.0f) {
            channel.levelOffset[band] = 0.0f;
            channel.floorScalefactor[band] = 0.0f;
            channel.finest[band] = 0;
            continue;
        }
        const double log2Root = std::log2(roots / (end - start));
        // Solves the noise model for the scalefactor, where log2 of the noise grows by 3/8 per
        // step: a shape larger by 3 raises the result by 8. With shape 5 and a mean root of 16
        // (log2Root 4) the term is 8/3 * 3.7549, about 10 steps above kScalefactorOffset.
        channel.levelOffset[band] =
            static_cast<float>(kScalefactorOffset + 8.0 / 3.0 * (log2Shape[band] + kNoiseModelOffset - log2Root));
        channel.floorScalefactor[band] =
            static_cast<float>(kScalefactorOffset + 8.0 / 3.0 * (log2Floor + kNoiseModelOffset - log2Root));
        channel.finest[band] = CQuantizer::FinestScalefactor(largest);
    }
}

void CElementCoder::QuantizeBand(Channel& channel, int band, int scalefactor)
{
    const int start = m_bands.offsets[band];
    const int width = m_bands.offsets[band + 1] - start;
    channel.scalefactors[band] = scalefactor;
    if (CQuantizer::QuantizesToZero(channel.largest34[band], scalefactor)) {
        std::fill(channel.quantized + start, channel.quantized + start + width, 0);
        channel.largest[band] = 0;
        return;
    }
    channel.largest[band] =
        CQuantizer::Quantize(channel.spectrum + start, channel.magnitudes34 + start, width, scalefactor, channel.quantized + start);
}

int CElementCoder::Evaluate(double level)
{
    m_maxBand = 0;
    for (int c = 0; c < m_channels; ++c) {
        Channel& channel = m_channel[c];
        for (int band = 0; band < m_codedBands; ++band) {
            if (channel.largest34[band] <= 0.0f) {
                QuantizeBand(channel, band, kLargestScalefactor);
                continue;
            }
            // The level cannot push a band below its noise floor, and the clamp then applies the
            // hard limits. With offset 100 and floor 110.5, level 20 gives 120, while level 5
            // gives 105, is lifted to 110.5 and rounds to 111.
            const double wanted = std::max(level + channel.levelOffset[band], double{channel.floorScalefactor[band]});
            const int scalefactor = std::clamp(static_cast<int>(std::lround(wanted)), channel.finest[band], kLargestScalefactor);
            QuantizeBand(channel, band, scalefactor);
        }
        LimitScalefactorSteps(channel);
        // Runs after LimitScalefactorSteps because coarsening can silence a band. Both channels
        // share one band count, so the second channel only searches above what the first needs.
        for (int band = m_codedBands - 1; band >= m_maxBand; --band) {
            if (channel.largest[band] != 0) {
                m_maxBand = band + 1;
                break;
            }
        }
    }
    int bits = kElementHeaderBits + kIcsInfoBits;
    if (m_channels == 2)
        bits += kCommonWindowBits + kMidSideModeBits + (MidSideMode() == 1 ? m_maxBand : 0);
    for (int c = 0; c < m_channels; ++c)
        bits += ChannelBits(m_channel[c]);
    return bits;
}

void CElementCoder::LimitScalefactorSteps(Channel& channel)
{
    // Consecutive transmitted scalefactors may differ by at most 60. Only ever coarsen:
    // that keeps every value within the escape book's range.
    bool changed = true;
    while (changed) {
        changed = false;
        int previous = -1;
        for (int band = 0; band < m_codedBands && !changed; ++band) {
            if (channel.largest[band] == 0)
                continue;
            if (previous >= 0) {
                const int step = channel.scalefactors[band] - channel.scalefactors[previous];
                // A drop is cured at the current band: after 100, a 30 becomes 40. If that
                // silences the band, it no longer counts as a step and previous stays where it
                // was.
                if (step < -kScalefactorDifferenceLimit) {
                    QuantizeBand(channel, band, channel.scalefactors[previous] - kScalefactorDifferenceLimit);
                    if (channel.largest[band] == 0)
                        continue;
                } else if (step > kScalefactorDifferenceLimit) {
                    // A rise is cured at the earlier band: 100 before 180 becomes 120. That may
                    // open too large a step to the band before it, so the scan restarts; it ends
                    // because scalefactors only grow and never pass the largest one present at the
                    // start.
                    QuantizeBand(channel, previous, channel.scalefactors[band] - kScalefactorDifferenceLimit);
                    changed = true;
                }
            }
            previous = band;
        }
    }
}

int CElementCoder::ChannelBits(Channel& channel)
{
    int bits = kChannelFixedBits;
    bits += CCoefficientCoder::ChooseCodebooks(channel.quantized, m_bands.offsets, m_maxBand, channel.largest,
                                            channel.codebooks);
    // Silent bands inside a section take the scalefactor before them (or, at the start,
    // the first one transmitted): the one-bit code of no change, which the codebook
    // choice has already counted.
    int previous = -1;
    // ChooseCodebooks has one bit in its total for each of these bands and ScalefactorBits counts
    // their code again, so the return subtracts them once.
    int silentInSections = 0;
    for (int band = 0; band < m_maxBand; ++band) {
        if (channel.codebooks[band] == 0)
            continue;
        if (channel.largest[band] == 0) {
            ++silentInSections;
            if (previous >= 0)
                channel.scalefactors[band] = previous;
            continue;
        }
        if (previous < 0) {
            // Without this the leading silent bands would keep their own scalefactor, WriteChannel
            // would take it as the global gain, and the step to the first audible band could
            // exceed the limit of 60.
            for (int before = 0; before < band; ++before)
                channel.scalefactors[before] = channel.scalefactors[band];
        }
        previous = channel.scalefactors[band];
    }
    return bits - silentInSections + ScalefactorBits(channel);
}

int CElementCoder::ScalefactorBits(const Channel& channel) const
{
    int bits = 0;
    int previous = -1;
    for (int band = 0; band < m_maxBand; ++band) {
        if (channel.codebooks[band] == 0)
            continue;
        // The first transmitted band equals the global gain in WriteChannel, so its difference is
        // 0, but its code is still sent.
        if (previous >= 0)
            bits += ScalefactorCodeLength(channel.scalefactors[band] - previous);
        else
            bits += ScalefactorCodeLength(0);
        previous = channel.scalefactors[band];
    }
    return bits;
}

int CElementCoder::MidSideMode() const
{
    int used = 0;
    for (int band = 0; band < m_maxBand; ++band)
        used += m_midSide[band] ? 1 : 0;
    // Tested before the comparison below, so that an m_maxBand of 0 gives mode 0 and not 2. Of 40
    // transmitted bands, 12 in use give mode 1 and 40 flag bits; 40 in use give mode 2 and no
    // flags.
    if (used == 0)
        return 0;
    return used == m_maxBand ? 2 : 1;
}

void CElementCoder::WriteIcsInfo(CBitWriter& writer) const
{
    writer.Write(0, 1);  // ics_reserved_bit
    writer.Write(0, 2);  // ONLY_LONG_SEQUENCE
    writer.Write(0, 1);  // sine window
    writer.Write(static_cast<uint32_t>(m_maxBand), 6);
    writer.Write(0, 1);  // no prediction
}

void CElementCoder::WriteChannel(CBitWriter& writer, const Channel& channel) const
{
    int globalGain = 0;
    for (int band = 0; band < m_maxBand; ++band) {
        if (channel.codebooks[band] != 0) {
            globalGain = channel.scalefactors[band];
            break;
        }
    }
    writer.Write(static_cast<uint32_t>(globalGain), 8);
    if (m_channels == 1)
        WriteIcsInfo(writer);
    CCoefficientCoder::WriteSectionData(writer, channel.codebooks, m_maxBand);
    // Scalefactors 120, 118, 121 give a gain of 120 and differences 0, -2, 3.
    int previous = globalGain;
    for (int band = 0; band < m_maxBand; ++band) {
        if (channel.codebooks[band] == 0)
            continue;
        const int difference = channel.scalefactors[band] - previous;
        writer.Write(ScalefactorCode(difference), ScalefactorCodeLength(difference));
        previous = channel.scalefactors[band];
    }
    writer.Write(0, 3);  // no pulse data, TNS or gain control
    CCoefficientCoder::WriteSpectralData(writer, channel.quantized, m_bands.offsets, channel.codebooks, m_maxBand);
}

void CElementCoder::Write(CBitWriter& writer) const
{
    if (m_channels == 1) {
        writer.Write(kSingleChannelElement, 3);
        writer.Write(0, 4);
        WriteChannel(writer, m_channel[0]);
        return;
    }
    writer.Write(kChannelPairElement, 3);
    writer.Write(0, 4);
    writer.Write(1, 1);  // common window
    WriteIcsInfo(writer);
    const int mode = MidSideMode();
    writer.Write(static_cast<uint32_t>(mode), 2);
    // Only mode 1 carries flags, the case for which Evaluate adds m_maxBand bits.
    if (mode == 1) {
        for (int band = 0; band < m_maxBand; ++band)
            writer.Write(m_midSide[band] ? 1 : 0, 1);
    }
    WriteChannel(writer, m_channel[0]);
    WriteChannel(writer, m_channel[1]);
}
