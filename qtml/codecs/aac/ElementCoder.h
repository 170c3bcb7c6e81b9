// Quantises and writes one syntax element of a frame: a single channel element (mono) or a
// channel pair element (stereo, common window, mid/side chosen per band). The frame's
// spectra are analysed once; then Evaluate tries noise levels (in scalefactor steps,
// higher is coarser) until the rate control is content, and Write writes the last one.
#pragma once

#include <cstdint>

#include "qtml/codecs/aac/BandTables.h"
#include "qtml/codecs/aac/BitWriter.h"

class CElementCoder {
public:
    bool Configure(uint32_t sampleRate, int channels, uint32_t bandwidth);
    void Analyse(const float* const* spectra);
    // Answers the bits of the whole element at this level.
    int Evaluate(double level);
    void Write(CBitWriter& writer) const;

    // Levels outside this range change nothing: all bands at their finest scalefactor,
    // or all silent.
    double FinestLevel() const { return m_finestLevel; }
    double CoarsestLevel() const { return m_coarsestLevel; }
    // True when the analysed frame has nothing to code below the bandwidth.
    bool IsSilent() const { return m_silent; }

private:
    struct Channel {
        float spectrum[kFrameLength];
        float magnitudes34[kFrameLength];
        int quantized[kFrameLength];
        float levelOffset[kMaxBands];  // scalefactor = level + levelOffset
        float floorScalefactor[kMaxBands];
        float largest34[kMaxBands];
        int finest[kMaxBands];
        int scalefactors[kMaxBands];
        int largest[kMaxBands];
        int codebooks[kMaxBands];
    };

    void ChooseMidSide(const double* leftEnergies, const double* rightEnergies);
    void AnalyseChannel(Channel& channel, const float* log2Shape);
    void FindLevelRange();
    void QuantizeBand(Channel& channel, int band, int scalefactor);
    void LimitScalefactorSteps(Channel& channel);
    int ChannelBits(Channel& channel);
    int ScalefactorBits(const Channel& channel) const;
    int MidSideMode() const;
    void WriteIcsInfo(CBitWriter& writer) const;
    void WriteChannel(CBitWriter& writer, const Channel& channel) const;

    BandLayout m_bands{};
    int m_channels = 0;
    int m_codedBands = 0;  // bands below the bandwidth
    int m_maxBand = 0;     // bands transmitted in the last evaluation
    double m_finestLevel = 0.0;
    double m_coarsestLevel = 0.0;
    bool m_silent = true;
    bool m_midSide[kMaxBands] = {};
    Channel m_channel[2];
};
