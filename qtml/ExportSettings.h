// The 3GPP exporter's settings and their atom container:
//   'sean' 1 ─ 'vide' 1 ─ 'sptl' SCSpatialSettings (codec type, codec 0, depth, spatial quality)
//            │          ├ 'tprl' SCTemporalSettings (temporal quality, frame rate 16.16, key frame rate)
//            │          └ 'drat' SCDataRateSettings
//            └ 'soun' 1 ─ 'ssct' compression type, 'ssrt' sample rate (unsigned 16.16),
//                         'sscc' channels, 'ssss' sample size
// Leaf data is big-endian. 0 in a value means "as the source".
#pragma once

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/AtomContainerWriter.h"

class CExportSettings {
public:
    static constexpr OSType kDefaultVideoCodec = kRawCodecType;
    static constexpr int16_t kDefaultDepth = 24;
    static constexpr CodecQ kDefaultSpatialQuality = 512;
    static constexpr OSType kDefaultAudioFormat = k16BitLittleEndianFormat;

    // The defaults: 'raw ' at depth 24, spatial quality 512; 'sowt' audio; the rest 0.
    CExportSettings();

    // Takes the values a container holds; values it lacks keep their current setting.
    // False, with nothing changed, for a container that is not well formed or holds a
    // leaf of the wrong size.
    bool Read(const uint8_t* bytes, uint32_t size);
    bool Write(CAtomContainerWriter& writer) const;

    // Codec types, depths and audio formats we cannot write become the defaults.
    void Normalise();

    SCSpatialSettings spatial;
    SCTemporalSettings temporal;
    SCDataRateSettings dataRate;
    OSType soundFormat;
    UnsignedFixed sampleRate;
    int16_t channels;
    int16_t sampleSize;
};
