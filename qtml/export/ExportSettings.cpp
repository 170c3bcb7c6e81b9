#include "qtml/export/ExportSettings.h"

#include "qtml/file/AtomContainerReader.h"
#include "qtml/file/BigEndian.h"
#include "qtml/codecs/Encoders.h"

namespace {

constexpr int32_t kAtomId = 1;
// The packed sizes in the container, not sizeof the structs: the spatial leaf is 4 + 4 + 2 + 4 =
// 14 bytes, with no padding and a 32-bit codec field whatever the pointer size.
constexpr uint32_t kSpatialSize = 14;
constexpr uint32_t kTemporalSize = 12;
constexpr uint32_t kDataRateSize = 16;
constexpr uint32_t kFrameSizeSize = 4;

// Tells three cases apart: a missing leaf gives false and leaves wrongSize alone, a leaf that
// cannot be read or has another size gives false and sets it, and a good one gives true. data may
// be used only after true.
bool Leaf(const CAtomContainerReader& reader, const CAtomContainerReader::CAtom& parent, OSType type,
          uint32_t expectedSize, const uint8_t*& data, bool& wrongSize)
{
    CAtomContainerReader::CAtom atom;
    uint32_t size;
    if (!reader.FindChild(&parent, type, kAtomId, atom))
        return false;
    if (!reader.LeafData(atom, data, size) || size != expectedSize) {
        wrongSize = true;
        return false;
    }
    return true;
}

}  // namespace

CExportSettings::CExportSettings()
    : spatial{kDefaultVideoCodec, nullptr, kDefaultDepth, kDefaultSpatialQuality},
      temporal{0, kDefaultFrameRate, kDefaultKeyFrameRate},
      dataRate{0, 0, 0, 0},
      frameWidth(kDefaultFrameWidth),
      frameHeight(kDefaultFrameHeight),
      soundFormat(kDefaultAudioFormat),
      sampleRate(0),
      channels(0),
      sampleSize(0),
      bitRate(0),
      fastStart(false),
      threeGpp2(false),
      maxSize(0)
{
}

bool CExportSettings::Read(const uint8_t* bytes, uint32_t size)
{
    CAtomContainerReader reader;
    if (!reader.Parse(bytes, size))
        return false;
    CAtomContainerReader::CAtom root;
    if (!reader.FindChild(nullptr, kQTSettingsRootType, kAtomId, root))
        return false;
    CExportSettings read = *this;
    bool wrongSize = false;
    const uint8_t* p;
    CAtomContainerReader::CAtom video;
    if (reader.FindChild(&root, VideoMediaType, kAtomId, video)) {
        if (Leaf(reader, video, scSpatialSettingsType, kSpatialSize, p, wrongSize)) {
            read.spatial.codecType = LoadBig32(p);
            read.spatial.codec = nullptr;
            read.spatial.depth = static_cast<int16_t>(LoadBig16(p + 8));
            read.spatial.spatialQuality = LoadBig32(p + 10);
        }
        if (Leaf(reader, video, scTemporalSettingsType, kTemporalSize, p, wrongSize)) {
            read.temporal.temporalQuality = LoadBig32(p);
            read.temporal.frameRate = static_cast<Fixed>(LoadBig32(p + 4));
            read.temporal.keyFrameRate = static_cast<int32_t>(LoadBig32(p + 8));
        }
        if (Leaf(reader, video, scDataRateSettingsType, kDataRateSize, p, wrongSize)) {
            read.dataRate.dataRate = static_cast<int32_t>(LoadBig32(p));
            read.dataRate.frameDuration = static_cast<int32_t>(LoadBig32(p + 4));
            read.dataRate.minSpatialQuality = LoadBig32(p + 8);
            read.dataRate.minTemporalQuality = LoadBig32(p + 12);
        }
        if (Leaf(reader, video, kFrameSizeSettingsType, kFrameSizeSize, p, wrongSize)) {
            read.frameWidth = static_cast<int16_t>(LoadBig16(p));
            read.frameHeight = static_cast<int16_t>(LoadBig16(p + 2));
        }
    }
    CAtomContainerReader::CAtom sound;
    if (reader.FindChild(&root, SoundMediaType, kAtomId, sound)) {
        if (Leaf(reader, sound, scSoundCompressionType, 4, p, wrongSize))
            read.soundFormat = LoadBig32(p);
        if (Leaf(reader, sound, scSoundSampleRateType, 4, p, wrongSize))
            read.sampleRate = LoadBig32(p);
        if (Leaf(reader, sound, scSoundChannelCountType, 2, p, wrongSize))
            read.channels = static_cast<int16_t>(LoadBig16(p));
        if (Leaf(reader, sound, scSoundSampleSizeType, 2, p, wrongSize))
            read.sampleSize = static_cast<int16_t>(LoadBig16(p));
        if (Leaf(reader, sound, kSoundBitRateSettingsType, 4, p, wrongSize))
            read.bitRate = static_cast<int32_t>(LoadBig32(p));
    }
    if (Leaf(reader, root, kFastStartSettingsType, 4, p, wrongSize))
        read.fastStart = LoadBig32(p) == 1;
    if (Leaf(reader, root, kThreeGpp2SettingsType, 4, p, wrongSize))
        read.threeGpp2 = LoadBig32(p) == 1;
    if (Leaf(reader, root, kMaxSizeSettingsType, 4, p, wrongSize))
        read.maxSize = LoadBig32(p);
    if (wrongSize)
        return false;
    read.Normalise();
    *this = read;
    return true;
}

bool CExportSettings::Write(CAtomContainerWriter& writer) const
{
    uint8_t spatialBytes[kSpatialSize];
    StoreBig32(spatialBytes, spatial.codecType);
    StoreBig32(spatialBytes + 4, 0);
    StoreBig16(spatialBytes + 8, static_cast<uint16_t>(spatial.depth));
    StoreBig32(spatialBytes + 10, spatial.spatialQuality);
    uint8_t temporalBytes[kTemporalSize];
    StoreBig32(temporalBytes, temporal.temporalQuality);
    StoreBig32(temporalBytes + 4, static_cast<uint32_t>(temporal.frameRate));
    StoreBig32(temporalBytes + 8, static_cast<uint32_t>(temporal.keyFrameRate));
    uint8_t dataRateBytes[kDataRateSize];
    StoreBig32(dataRateBytes, static_cast<uint32_t>(dataRate.dataRate));
    StoreBig32(dataRateBytes + 4, static_cast<uint32_t>(dataRate.frameDuration));
    StoreBig32(dataRateBytes + 8, dataRate.minSpatialQuality);
    StoreBig32(dataRateBytes + 12, dataRate.minTemporalQuality);
    uint8_t frameSizeBytes[kFrameSizeSize];
    StoreBig16(frameSizeBytes, static_cast<uint16_t>(frameWidth));
    StoreBig16(frameSizeBytes + 2, static_cast<uint16_t>(frameHeight));
    uint8_t formatBytes[4], rateBytes[4], channelBytes[2], sizeBytes[2], bitRateBytes[4];
    StoreBig32(formatBytes, soundFormat);
    StoreBig32(rateBytes, sampleRate);
    StoreBig16(channelBytes, static_cast<uint16_t>(channels));
    StoreBig16(sizeBytes, static_cast<uint16_t>(sampleSize));
    StoreBig32(bitRateBytes, static_cast<uint32_t>(bitRate));
    uint8_t fastStartBytes[4];
    StoreBig32(fastStartBytes, fastStart ? 1 : 0);
    uint8_t threeGpp2Bytes[4];
    StoreBig32(threeGpp2Bytes, threeGpp2 ? 1 : 0);
    uint8_t maxSizeBytes[4];
    StoreBig32(maxSizeBytes, maxSize);

    writer.BeginParent(kQTSettingsRootType, kAtomId);
    writer.BeginParent(VideoMediaType, kAtomId);
    writer.AddLeaf(scSpatialSettingsType, kAtomId, spatialBytes, sizeof spatialBytes);
    writer.AddLeaf(scTemporalSettingsType, kAtomId, temporalBytes, sizeof temporalBytes);
    writer.AddLeaf(scDataRateSettingsType, kAtomId, dataRateBytes, sizeof dataRateBytes);
    writer.AddLeaf(kFrameSizeSettingsType, kAtomId, frameSizeBytes, sizeof frameSizeBytes);
    writer.EndParent();
    writer.BeginParent(SoundMediaType, kAtomId);
    writer.AddLeaf(scSoundCompressionType, kAtomId, formatBytes, sizeof formatBytes);
    writer.AddLeaf(scSoundSampleRateType, kAtomId, rateBytes, sizeof rateBytes);
    writer.AddLeaf(scSoundChannelCountType, kAtomId, channelBytes, sizeof channelBytes);
    writer.AddLeaf(scSoundSampleSizeType, kAtomId, sizeBytes, sizeof sizeBytes);
    writer.AddLeaf(kSoundBitRateSettingsType, kAtomId, bitRateBytes, sizeof bitRateBytes);
    writer.EndParent();
    writer.AddLeaf(kFastStartSettingsType, kAtomId, fastStartBytes, sizeof fastStartBytes);
    writer.AddLeaf(kThreeGpp2SettingsType, kAtomId, threeGpp2Bytes, sizeof threeGpp2Bytes);
    writer.AddLeaf(kMaxSizeSettingsType, kAtomId, maxSizeBytes, sizeof maxSizeBytes);
    writer.EndParent();
    return !writer.Failed();
}

void CExportSettings::Normalise()
{
    // Codec and depth are tested and replaced together, as the default codec may not take the
    // depth that came with the refused one. The qualities and rates are kept.
    if (!CEncoders::CanEncodeVideo(spatial.codecType, spatial.depth)) {
        spatial.codecType = kDefaultVideoCodec;
        spatial.depth = kDefaultDepth;
    }
    if (!CEncoders::CanEncodeAudio(soundFormat))
        soundFormat = kDefaultAudioFormat;
    // 0 stands for the source's own size, so a negative width falls back to that, without touching
    // the height.
    if (frameWidth < 0)
        frameWidth = 0;
    if (frameHeight < 0)
        frameHeight = 0;
    if (bitRate < 0)
        bitRate = 0;
}
