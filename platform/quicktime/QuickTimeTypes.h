// The QuickTime types, constants and records the module and our client layer share,
// written from QuickTime's public API. Records use QuickTime's 2-byte packing; numbers
// in them are in the host's byte order. Built for i686, every offset either side relies
// on is checked below; elsewhere the layouts follow the host's pointer size, the same on
// both sides because both compile this header.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
// The convention is part of each function pointer type. Callbacks passed to the library need it as
// well, since a mismatch on 32-bit Windows corrupts the stack.
#define QTAPI __cdecl
#else
#define QTAPI
#endif

typedef int16_t OSErr;
typedef int32_t ComponentResult;
typedef uint32_t OSType;
typedef uint8_t Boolean;
typedef int32_t TimeValue;
typedef int32_t TimeScale;
typedef int32_t Fixed;
typedef uint32_t UnsignedFixed;
typedef uint32_t CodecQ;
typedef OSType CodecType;
typedef uint32_t ByteCount;
typedef OSType ComponentPropertyClass;
typedef OSType ComponentPropertyID;
typedef void* ComponentValuePtr;
typedef unsigned char Str31[32];
typedef unsigned char Str255[256];

// A handle points at a master pointer, which points at the block.
typedef char* Ptr;
// The extra step lets a block move or grow while the handle stays the same. A Ptr copied out of
// the handle can go stale when that happens.
typedef Ptr* Handle;
typedef Handle QTAtomContainer;

// Left incomplete here, so users can only pass pointers to them. Separate structs let the compiler
// reject a Track where a Movie is expected.
struct ComponentRecord;
struct ComponentInstanceRecord;
struct MovieRecord;
struct TrackRecord;
typedef ComponentRecord* Component;
typedef ComponentInstanceRecord* ComponentInstance;
// An alias, not a new type: the compiler accepts any ComponentInstance where an exporter is
// wanted.
typedef ComponentInstance MovieExportComponent;
typedef Component CodecComponent;
typedef MovieRecord* Movie;
typedef TrackRecord* Track;

// A four-character code: its first character in the most significant byte.
constexpr OSType FourCC(const char (&code)[5])
{
    // The step through uint8_t keeps a character above 0x7F from spreading its sign into the
    // higher bytes. "spit" gives 0x73706974. The parameter is an array of exactly five chars, so a
    // code with fewer or more than four characters does not compile.
    return (static_cast<OSType>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<OSType>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<OSType>(static_cast<uint8_t>(code[2])) << 8) | static_cast<OSType>(static_cast<uint8_t>(code[3]));
}

// Result codes.
constexpr OSErr noErr = 0;
constexpr OSErr dskFulErr = -34;
constexpr OSErr ioErr = -36;
constexpr OSErr eofErr = -39;
constexpr OSErr bdNamErr = -37;
constexpr OSErr paramErr = -50;
constexpr OSErr memFullErr = -108;
constexpr OSErr fsDataTooBigErr = -1310;
constexpr OSErr nilHandleErr = -109;
// The exporter cannot code a track it was given (a frame size, a sound format).
constexpr OSErr invalidTrack = -2009;
constexpr OSErr kQTPropertyBadValueSizeErr = -2184;
constexpr OSErr kQTPropertyNotSupportedErr = -2195;
// Written as unsigned and cast, since the bit pattern exceeds the positive range of int32_t. The
// value is negative, like the other failure codes here.
constexpr ComponentResult badComponentInstance = static_cast<ComponentResult>(0x80008001u);
constexpr ComponentResult badComponentSelector = static_cast<ComponentResult>(0x80008002u);

// Components.
constexpr OSType MovieExportType = FourCC("spit");
constexpr OSType StandardCompressionType = FourCC("scdi");
constexpr OSType StandardCompressionSubType = FourCC("imag");
constexpr OSType StandardCompressionSubTypeSound = FourCC("soun");
constexpr OSType kMovieExport3gppSubType = FourCC("3gpp");
// Exporter flag: can export from data procedures.
constexpr uint32_t canMovieExportFromProcedures = 0x8000;

// Media, data references and description types.
constexpr OSType VideoMediaType = FourCC("vide");
// Equal in value to StandardCompressionSubTypeSound; the field or argument it is used in tells the
// two apart.
constexpr OSType SoundMediaType = FourCC("soun");
constexpr OSType rAliasType = FourCC("alis");

// Exporter properties and standard compression info types.
constexpr OSType movieExportWidth = FourCC("wdth");
// The spelling is the value, so these four letters must stay as they are.
constexpr OSType movieExportHeight = FourCC("hegt");
constexpr OSType movieExportTimeScale = FourCC("tmsc");
constexpr OSType scSpatialSettingsType = FourCC("sptl");
constexpr OSType scTemporalSettingsType = FourCC("tprl");
constexpr OSType scDataRateSettingsType = FourCC("drat");
constexpr OSType scSoundCompressionType = FourCC("ssct");
constexpr OSType scSoundSampleRateType = FourCC("ssrt");
constexpr OSType scSoundChannelCountType = FourCC("sscc");
constexpr OSType scSoundSampleSizeType = FourCC("ssss");
constexpr OSType scSoundVBRCompressionOK = FourCC("cvbr");

// The client layer's exporter property, read after an export: the answers of the data
// procedures it left out because they had a shape their track cannot take (no or a
// short description, no data, a frame too small for its size, a frame size or sound
// format other than the track's first). QuickTime's own exporter has no such property.
constexpr ComponentPropertyClass kQTMLPropertyClass = FourCC("qtml");
constexpr ComponentPropertyID kQTMLLeftOutSamplesProperty = FourCC("lout");
struct QTMLLeftOutSamples {
    uint32_t videoFrames;
    uint32_t soundBuffers;
};

// The root atom of a settings container.
constexpr OSType kQTSettingsRootType = FourCC("sean");

// Pixel formats and codecs.
constexpr OSType k32BGRAPixelFormat = FourCC("BGRA");
constexpr OSType k24BGRPixelFormat = FourCC("24BG");
constexpr OSType k2vuyPixelFormat = FourCC("2vuy");  // 4:2:2, Cb Y0 Cr Y1
constexpr OSType kYUVSPixelFormat = FourCC("yuvs");  // 4:2:2, Y0 Cb Y1 Cr
constexpr OSType kYUV420CodecType = FourCC("y420");  // 4:2:0 planes Y, Cb, Cr
// The trailing space is the fourth character. The same code means unsigned 8-bit PCM in a sound
// description, so it can be read only together with the kind of description it came from.
constexpr OSType kRawCodecType = FourCC("raw ");
constexpr OSType k8BitOffsetBinaryFormat = FourCC("raw ");  // unsigned 8-bit PCM
constexpr OSType k16BitLittleEndianFormat = FourCC("sowt");
constexpr OSType k16BitBigEndianFormat = FourCC("twos");
constexpr OSType kMPEG4AudioFormat = FourCC("mp4a");
// Codes compare as numbers, so the capital Q matters.
constexpr OSType kQUALCOMMCompression = FourCC("Qclp");

#pragma pack(push, 2)

// In a component search, zero in the type, subtype or manufacturer matches anything, and
// componentFlagsMask selects the flag bits that are compared.
struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    uint32_t componentFlags;
    uint32_t componentFlagsMask;
};

// Volume 0, directory 0 and the full path as a length-prefixed UTF-8 text in name. Larger than
// QuickTime's own record, which callers only store and pass by address.
struct FSSpec {
    // Two bytes, with parID directly behind at offset 2; natural alignment would move parID to 4.
    int16_t vRefNum;
    int32_t parID;
    // The first byte holds the length, which limits a path to 255 bytes.
    Str255 name;
};

// Six bytes under the 2-byte packing, where natural alignment would round it up to 8.
struct AliasRecord {
    OSType userType;
    uint16_t aliasSize;
};
typedef AliasRecord* AliasPtr;
typedef AliasPtr* AliasHandle;

// The common head of ImageDescription and SoundDescription, whose first five fields have the same
// sizes and order. This lets a SampleDescriptionHandle refer to either, so a change to these
// fields must be made in all three.
struct SampleDescription {
    int32_t descSize;
    OSType dataFormat;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
};
typedef SampleDescription* SampleDescriptionPtr;
typedef SampleDescriptionPtr* SampleDescriptionHandle;

// The fields add up to 86 bytes. Without the packing the compiler would pad the end to 88, and
// sizeof would no longer give the record's size.
struct ImageDescription {
    int32_t idSize;
    CodecType cType;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version;
    int16_t revisionLevel;
    int32_t vendor;
    CodecQ temporalQuality;
    CodecQ spatialQuality;
    int16_t width;
    int16_t height;
    Fixed hRes;
    Fixed vRes;
    int32_t dataSize;
    int16_t frameCount;
    // A length byte followed by up to 31 characters, not a null-terminated string.
    Str31 name;
    int16_t depth;
    int16_t clutID;
};

struct SoundDescription {
    int32_t descSize;
    OSType dataFormat;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version;
    int16_t revlevel;
    int32_t vendor;
    int16_t numChannels;
    int16_t sampleSize;
    int16_t compressionID;
    int16_t packetSize;
    // The rate in hertz sits in the upper 16 bits: 8000 Hz is stored as 8000 << 16 = 524288000.
    UnsignedFixed sampleRate;
};

struct SCSpatialSettings {
    CodecType codecType;
    // A pointer inside the record, so its size follows the host: 14 bytes with 4-byte pointers, 18
    // with 8-byte ones.
    CodecComponent codec;
    int16_t depth;
    CodecQ spatialQuality;
};

struct SCTemporalSettings {
    CodecQ temporalQuality;
    // Frames per second in 16.16 fixed point: 25 is stored as 1638400.
    Fixed frameRate;
    int32_t keyFrameRate;
};

struct SCDataRateSettings {
    int32_t dataRate;
    int32_t frameDuration;
    CodecQ minSpatialQuality;
    CodecQ minTemporalQuality;
};

// The record the exporter hands a data procedure: it fills in the requested time, the
// data procedure answers with the sample.
struct MovieExportGetDataParams {
    int32_t recordSize;
    int32_t trackID;
    // Units per second for the times in this record: at a scale of 600, a requestedTime of 300 is
    // half a second.
    TimeScale sourceTimeScale;
    TimeValue requestedTime;
    TimeValue actualTime;
    // At offset 20, which is no multiple of 8, so a 64-bit build also depends on the packing to
    // keep the pointer there.
    Ptr dataPtr;
    int32_t dataSize;
    SampleDescriptionHandle desc;
    OSType descType;
    int32_t descSeed;
    int32_t requestedSampleCount;
    int32_t actualSampleCount;
    TimeValue durationPerSample;
    int32_t sampleFlags;
};

#pragma pack(pop)

// propertyValue is untyped: propertyType decides what the callback writes there. refCon is the
// caller's own pointer, given when the data source is added.
typedef OSErr(QTAPI* MovieExportGetPropertyProcPtr)(void* refCon, int32_t trackID, OSType propertyType,
                                                     void* propertyValue);
typedef OSErr(QTAPI* MovieExportGetDataProcPtr)(void* refCon, MovieExportGetDataParams* params);
// Plain function pointers under the UPP names, so a callback is passed directly, with no wrapper
// to create or dispose of.
typedef MovieExportGetPropertyProcPtr MovieExportGetPropertyUPP;
typedef MovieExportGetDataProcPtr MovieExportGetDataUPP;

#if defined(_WIN32) && defined(__i386__)
// The figures below assume 4-byte pointers, so they are tested only on that target. A field added
// or resized in a checked record must keep them true, or the build stops.
static_assert(sizeof(ComponentDescription) == 20, "ComponentDescription");
static_assert(offsetof(FSSpec, parID) == 2 && offsetof(FSSpec, name) == 6 && sizeof(FSSpec) == 262, "FSSpec");
static_assert(sizeof(SampleDescription) == 16, "SampleDescription");

static_assert(offsetof(ImageDescription, cType) == 4, "ImageDescription");
static_assert(offsetof(ImageDescription, dataRefIndex) == 14, "ImageDescription");
static_assert(offsetof(ImageDescription, version) == 16, "ImageDescription");
static_assert(offsetof(ImageDescription, vendor) == 20, "ImageDescription");
static_assert(offsetof(ImageDescription, temporalQuality) == 24, "ImageDescription");
static_assert(offsetof(ImageDescription, spatialQuality) == 28, "ImageDescription");
static_assert(offsetof(ImageDescription, width) == 32 && offsetof(ImageDescription, height) == 34, "ImageDescription");
static_assert(offsetof(ImageDescription, hRes) == 36 && offsetof(ImageDescription, vRes) == 40, "ImageDescription");
static_assert(offsetof(ImageDescription, dataSize) == 44, "ImageDescription");
// name takes 32 bytes from offset 50, which puts depth at 82.
static_assert(offsetof(ImageDescription, frameCount) == 48 && offsetof(ImageDescription, name) == 50, "ImageDescription");
static_assert(offsetof(ImageDescription, depth) == 82 && offsetof(ImageDescription, clutID) == 84, "ImageDescription");
static_assert(sizeof(ImageDescription) == 86, "ImageDescription");

static_assert(offsetof(SoundDescription, dataFormat) == 4, "SoundDescription");
static_assert(offsetof(SoundDescription, numChannels) == 24 && offsetof(SoundDescription, sampleSize) == 26,
              "SoundDescription");
static_assert(offsetof(SoundDescription, compressionID) == 28 && offsetof(SoundDescription, packetSize) == 30,
              "SoundDescription");
static_assert(offsetof(SoundDescription, sampleRate) == 32 && sizeof(SoundDescription) == 36, "SoundDescription");

static_assert(offsetof(SCSpatialSettings, codec) == 4 && offsetof(SCSpatialSettings, depth) == 8, "SCSpatialSettings");
// 10 follows from the packing: depth ends there, and natural alignment would put spatialQuality at
// 12.
static_assert(offsetof(SCSpatialSettings, spatialQuality) == 10 && sizeof(SCSpatialSettings) == 14,
              "SCSpatialSettings");
static_assert(offsetof(SCTemporalSettings, frameRate) == 4 && offsetof(SCTemporalSettings, keyFrameRate) == 8 &&
                  sizeof(SCTemporalSettings) == 12,
              "SCTemporalSettings");
static_assert(offsetof(SCDataRateSettings, frameDuration) == 4 && offsetof(SCDataRateSettings, minSpatialQuality) == 8 &&
                  offsetof(SCDataRateSettings, minTemporalQuality) == 12 && sizeof(SCDataRateSettings) == 16,
              "SCDataRateSettings");

static_assert(offsetof(MovieExportGetDataParams, sourceTimeScale) == 8, "MovieExportGetDataParams");
static_assert(offsetof(MovieExportGetDataParams, requestedTime) == 12, "MovieExportGetDataParams");
static_assert(offsetof(MovieExportGetDataParams, actualTime) == 16, "MovieExportGetDataParams");
static_assert(offsetof(MovieExportGetDataParams, dataPtr) == 20, "MovieExportGetDataParams");
static_assert(offsetof(MovieExportGetDataParams, dataSize) == 24, "MovieExportGetDataParams");
// Offsets from here on count the 4-byte dataPtr at 20; with 8-byte pointers desc would start at
// 32.
static_assert(offsetof(MovieExportGetDataParams, desc) == 28, "MovieExportGetDataParams");
static_assert(offsetof(MovieExportGetDataParams, descType) == 32, "MovieExportGetDataParams");
static_assert(offsetof(MovieExportGetDataParams, descSeed) == 36, "MovieExportGetDataParams");
static_assert(offsetof(MovieExportGetDataParams, requestedSampleCount) == 40, "MovieExportGetDataParams");
static_assert(offsetof(MovieExportGetDataParams, actualSampleCount) == 44, "MovieExportGetDataParams");
static_assert(offsetof(MovieExportGetDataParams, durationPerSample) == 48, "MovieExportGetDataParams");
static_assert(offsetof(MovieExportGetDataParams, sampleFlags) == 52, "MovieExportGetDataParams");
// Fourteen fields of four bytes each, with no padding between them.
static_assert(sizeof(MovieExportGetDataParams) == 56, "MovieExportGetDataParams");
#endif
