// The 3GPP exporter's settings and their atom container:
//   'sean' 1 ─ 'vide' 1 ─ 'sptl' SCSpatialSettings (codec type, codec 0, depth, spatial quality)
//            │          ├ 'tprl' SCTemporalSettings (temporal quality, frame rate 16.16, key frame rate)
//            │          ├ 'drat' SCDataRateSettings
//            │          └ 'fsiz' output frame width, then height: two 16-bit values
//            ├ 'soun' 1 ─ 'ssct' compression type, 'ssrt' sample rate (unsigned 16.16),
//            │            'sscc' channels, 'ssss' sample size, 'brat' bit rate in bits
//            │            per second (32-bit)
//            ├ 'fast' 1   32-bit: 1 puts the movie box before the media data, for readers
//            │            that play as the file arrives
//            ├ '3g2 ' 1   32-bit: 1 writes a 3GPP2 file (brand '3g2a', '3g2b' with H.264)
//            └ 'msiz' 1   32-bit: the most bytes the file may have, 0 for no limit; a run
//                         whose file would be larger fails and keeps no file
// Leaf data is big-endian. 0 in a value means "as the source" ('drat' and 'brat': the
// encoder's default). The frame size applies to H.263 and H.264, which round it down to
// multiples of 4 and 2, and so does the frame rate, the most frames a second they write;
// the sample rate, channels and bit rate to AAC (AMR takes the bit rate only); 'raw ' and
// PCM keep the source's own.
// Containers written before 'fsiz', 'brat', 'fast', '3g2 ' and 'msiz' existed still read: a missing leaf
// keeps the current value.
#pragma once

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/file/AtomContainerWriter.h"
#include "qtml/codecs/Encoders.h"

constexpr OSType kFrameSizeSettingsType = FourCC("fsiz");
constexpr OSType kSoundBitRateSettingsType = FourCC("brat");
constexpr OSType kFastStartSettingsType = FourCC("fast");
constexpr OSType kThreeGpp2SettingsType = FourCC("3g2 ");
constexpr OSType kMaxSizeSettingsType = FourCC("msiz");

class CExportSettings {
public:
    static constexpr OSType kDefaultVideoCodec = kH263CodecType;
    static constexpr int16_t kDefaultDepth = 24;
    // The highest, as the filter's engine asks by default: a host of the client layer
    // alone gets the same file, and the dialog shows what a file is made with.
    static constexpr CodecQ kDefaultSpatialQuality = 1023;
    static constexpr int32_t kDefaultKeyFrameRate = 30;
    static constexpr OSType kDefaultAudioFormat = kMPEG4AudioFormat;
    static constexpr int16_t kDefaultFrameWidth = 176;
    static constexpr int16_t kDefaultFrameHeight = 144;
    static constexpr Fixed kDefaultFrameRate = 15 << 16;

    // The defaults are what a handset decodes: H.263 (profile 0) at QCIF and at most 15
    // frames a second, spatial quality 1023, a key frame every 30 frames, at the rate the
    // encoder picks for that (level 45's 128 kbit/s); AAC at the source's rate and
    // channels and the encoder's bit rate (32 kbit/s mono, 64 kbit/s stereo).
    CExportSettings();

    // Takes the values a container holds; values it lacks keep their current setting.
    // False, with nothing changed, for a container that is not well formed or holds a
    // leaf of the wrong size.
    bool Read(const uint8_t* bytes, uint32_t size);
    bool Write(CAtomContainerWriter& writer) const;

    // Codec types, depths and audio formats we cannot write become the defaults; frame
    // sizes and bit rates below 0 become 0.
    void Normalise();

    SCSpatialSettings spatial;
    SCTemporalSettings temporal;
    SCDataRateSettings dataRate;
    int16_t frameWidth;
    int16_t frameHeight;
    OSType soundFormat;
    UnsignedFixed sampleRate;
    int16_t channels;
    int16_t sampleSize;
    int32_t bitRate;
    bool fastStart;
    bool threeGpp2;
    uint32_t maxSize;
};
