#include "engine/QuickTimeVideoExport2.h"

#include <algorithm>
#include <cstring>

#include "utils/Trace.h"

namespace {

OSErr QTAPI VideoPropertyProc(void* refCon, int32_t, OSType property, void* value)
{
    // The class has two bases, so its data source part may lie at another address than the whole
    // object. The refCon therefore has to be a CQuickTimeDataSource pointer; the second cast
    // adjusts it.
    auto* source = static_cast<CQuickTimeVideoExport2*>(static_cast<CQuickTimeDataSource*>(refCon));
    return source->AnswerProperty(property, value);
}

OSErr QTAPI VideoDataProc(void* refCon, MovieExportGetDataParams* params)
{
    auto* source = static_cast<CQuickTimeVideoExport2*>(static_cast<CQuickTimeDataSource*>(refCon));
    return source->AnswerData(params);
}

// A frame rate as 16.16 fixed: the whole frames in the high half, the fraction below.
Fixed FrameRateAsFixed(double rate)
{
    int16_t whole = static_cast<int16_t>(static_cast<int32_t>(rate));
    // Cut off, not rounded: 29.97 gives 29 and 0.97 * 65536 = 63569, together 0x001DF851.
    uint16_t fraction = static_cast<uint16_t>(static_cast<int32_t>((rate - whole) * 65536.0));
    return static_cast<Fixed>((static_cast<uint32_t>(static_cast<uint16_t>(whole)) << 16) | fraction);
}

}  // namespace

CQuickTimeVideoExport2::CQuickTimeVideoExport2(const CQuickTimeLibrary& quickTime)
    : CQuickTimeDataSource(quickTime, VideoMediaType, StandardCompressionSubType)
{
}

MovieExportGetPropertyUPP CQuickTimeVideoExport2::PropertyProc() const
{
    return VideoPropertyProc;
}

MovieExportGetDataUPP CQuickTimeVideoExport2::DataProc() const
{
    return VideoDataProc;
}

bool CQuickTimeVideoExport2::FillBuffer(CSampleBuffer* buffer, const void* bytes, uint32_t length, double start,
                                        double stop)
{
    TraceMessage("CQuickTimeVideoExport2::CopyData");
    if (buffer == nullptr || bytes == nullptr)
        return false;
    buffer->Truncate(0);
    buffer->SetStart(start);
    buffer->SetDuration(stop - start);

    const CVideoFrameLayout layout = Layout();
    if (layout.IsEmpty() || !buffer->Resize(layout.FrameBytes(), false, false))
        return false;
    layout.Copy(static_cast<const uint8_t*>(bytes), length, buffer->Data());
    return true;
}

void CQuickTimeVideoExport2::FillDescription()
{
    CVideoFrameLayout layout;
    const VideoFormat format = Format(layout);
    Handle handle = reinterpret_cast<Handle>(m_description);
    m_quickTime.HLock(handle);
    ImageDescription* description = reinterpret_cast<ImageDescription*>(*handle);
    std::memset(description, 0, sizeof *description);
    description->idSize = kImageDescriptionSize;
    description->cType = layout.QuickTimeType();
    description->spatialQuality = 512;
    description->width = format.width;
    description->height = format.height;
    description->hRes = 0x00480000;
    description->vRes = 0x00480000;
    description->dataSize = static_cast<int32_t>(layout.FrameBytes());
    description->frameCount = 1;
    description->depth = layout.Depth();
    description->clutID = -1;
    m_quickTime.HUnlock(handle);
}

void CQuickTimeVideoExport2::FillDataParams(MovieExportGetDataParams* params)
{
    const CSampleBuffer* buffer = CurrentBuffer();
    params->actualTime = ToTimeValue(buffer->Start(), m_timeScale);
    // This points into the queue's own buffer, so the exporter must be done with the frame before
    // the next Get recycles it.
    params->dataPtr = reinterpret_cast<Ptr>(buffer->Data());
    params->dataSize = static_cast<int32_t>(buffer->Size());
    params->desc = m_description;
    params->descType = VideoMediaType;
    params->descSeed = 1;
    params->actualSampleCount = 1;
    params->durationPerSample = ToTimeValue(buffer->Duration(), m_timeScale);
    params->sampleFlags = 0;
}

OSErr CQuickTimeVideoExport2::AnswerData(MovieExportGetDataParams* params)
{
    // With no further sample, eofErr tells the exporter that this track has ended.
    if (!NextSample())
        return eofErr;
    FillDataParams(params);
    return noErr;
}

OSErr CQuickTimeVideoExport2::AnswerProperty(OSType property, void* value)
{
    // The compressor answers first and the cases below write over its answer. The spatial and
    // temporal cases set just some fields, so the others, such as the key frame rate, stay as the
    // compressor gave them. Its result code counts only in the default case.
    ComponentResult answer = m_compressor != nullptr ? m_quickTime.SCGetInfo(m_compressor, property, value) : 0;
    const VideoFormat format = Format();
    const int32_t quality = m_quality;
    switch (property) {
    // Sizes go out as 16.16 fixed: a width of 640 becomes 0x02800000.
    case movieExportWidth:
        *static_cast<Fixed*>(value) = static_cast<Fixed>(static_cast<uint32_t>(format.width) << 16);
        return noErr;
    case movieExportHeight:
        *static_cast<Fixed*>(value) = static_cast<Fixed>(static_cast<uint32_t>(format.height) << 16);
        return noErr;
    case movieExportTimeScale:
        *static_cast<TimeScale*>(value) = kVideoTimeScale;
        return noErr;
    // The rate is divided by 8 to turn bits into bytes. The frame duration is in milliseconds,
    // rounded to the nearest: 25 frames a second give 40, 29.97 give 33.
    case scDataRateSettingsType: {
        auto* settings = static_cast<SCDataRateSettings*>(value);
        settings->dataRate = static_cast<int32_t>(static_cast<uint32_t>(DataRate()) / 8);
        // An unknown frame rate (0) gives no frame duration rather than a division by zero.
        settings->frameDuration = format.frameRate > 0.0 ? static_cast<int32_t>(1000.0 / format.frameRate + 0.5) : 0;
        settings->minSpatialQuality = quality;
        settings->minTemporalQuality = quality;
        return noErr;
    }
    case scSpatialSettingsType:
        static_cast<SCSpatialSettings*>(value)->spatialQuality = quality;
        return noErr;
    case scTemporalSettingsType: {
        auto* settings = static_cast<SCTemporalSettings*>(value);
        settings->temporalQuality = quality;
        settings->frameRate = FrameRateAsFixed(format.frameRate);
        return noErr;
    }
    default:
        return answer == 0 ? noErr : paramErr;
    }
}
