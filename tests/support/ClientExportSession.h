// QuickTime started through the module's binding and one 3GPP exporter opened, as the
// module opens it; closed and ended again at the end of the test.
#pragma once

#include <string>
#include <vector>

#include "tests/support/TestSources.h"
#include "platform/quicktime/QuickTimeLibrary.h"

class CClientExportSession {
public:
    CClientExportSession();
    ~CClientExportSession();

    const CQuickTimeLibrary& qt;
    MovieExportComponent exporter = nullptr;

    ComponentResult Add(CTestSource& source, int32_t* trackId = nullptr);
    OSErr ExportTo(const std::string& path);
    // The thread's last error (errno off Windows) as the last ExportTo left it.
    uint32_t exportError = 0;
    std::vector<uint8_t> Settings() const;
    ComponentResult SetSettings(const std::vector<uint8_t>& container) const;
    // 'raw ' and 'sowt', for tests of exact pixels and samples.
    ComponentResult SelectRawCodecs() const;
};

// The settings an exporter settings container holds, as a test writes them itself. As
// they start, they choose the uncompressed codecs; the exporter's own defaults differ.
struct CTestSettings {
    OSType codec = FourCC("raw ");
    int16_t depth = 24;
    uint32_t spatialQuality = 512;
    uint32_t temporalQuality = 0;
    int32_t frameRate = 0;
    int32_t keyFrameRate = 0;
    int32_t dataRate = 0;
    int32_t frameDuration = 0;
    uint32_t minSpatialQuality = 0;
    uint32_t minTemporalQuality = 0;
    int16_t frameWidth = 0;
    int16_t frameHeight = 0;
    OSType soundFormat = FourCC("sowt");
    uint32_t sampleRate = 0;
    int16_t channels = 0;
    int16_t sampleSize = 0;
    int32_t bitRate = 0;
    uint32_t fastStart = 0;  // 'fast', a leaf of the root
    uint32_t threeGpp2 = 0;  // '3g2 ', a leaf of the root
    uint32_t maxSize = 0;    // 'msiz', a leaf of the root
};

// What a fresh exporter holds: H.263 at QCIF and at most 15 frames a second, the
// highest quality, a key frame every 30 frames, AAC.
CTestSettings ExporterDefaults();
// The same codecs at the source's own frame size and rate.
CTestSettings SourceShaped();

// The container in QuickTime's serialised layout, built here byte by byte; without the
// frame size, bit rate and fast start leaves when newLeaves is false, as older
// containers are.
std::vector<uint8_t> SettingsContainer(const CTestSettings& settings, bool newLeaves = true);

// The functions QTMLClient adds for tests, bound from the same library.
OSErr ScriptNextDialog(int32_t action, const void* settings, int32_t size);
OSErr SetLargeFileThreshold(int64_t bytes);
OSErr SetExportThreads(int32_t count);

// A path for a test's output file in the temporary directory; removed by the caller.
std::string OutputPath(const std::string& name);

// A test's output file, removed when the test ends, passed or failed.
class COutputFile {
public:
    explicit COutputFile(const std::string& name);
    ~COutputFile();
    const std::string path;
};
