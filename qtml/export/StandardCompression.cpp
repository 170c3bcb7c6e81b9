/*
 * Answers settings queries by copying one field of a stored CExportSettings into the caller's
 * buffer, and replaces that store from a container. GetInfo and SetSettings take the same lock, so
 * a query never meets settings that are half read. The subclass's Answer runs under that lock,
 * which is not recursive, so it must not call either method.
 */
#include "qtml/export/StandardCompression.h"

#include <cstring>

#include "qtml/client/Handles.h"

ComponentResult CStandardCompression::GetInfo(OSType infoType, void* info)
{
    if (info == nullptr)
        return paramErr;
    std::lock_guard<std::mutex> guard(m_lock);
    return Answer(m_settings, infoType, info) ? noErr : scTypeNotFoundErr;
}

ComponentResult CStandardCompression::SetSettings(QTAtomContainer settings)
{
    if (settings == nullptr)
        return paramErr;
    std::lock_guard<std::mutex> guard(m_lock);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*settings);
    // One dereference of the handle gives the container's bytes, and HandleSize tells Read how
    // many there are.
    return m_settings.Read(bytes, static_cast<uint32_t>(HandleSize(settings))) ? noErr : paramErr;
}

bool CImageCompression::Answer(const CExportSettings& settings, OSType infoType, void* info) const
{
    switch (infoType) {
    // No size comes with info, so the caller must provide room for the whole field that infoType
    // selects.
    case scSpatialSettingsType:
        std::memcpy(info, &settings.spatial, sizeof settings.spatial);
        return true;
    case scTemporalSettingsType:
        std::memcpy(info, &settings.temporal, sizeof settings.temporal);
        return true;
    case scDataRateSettingsType:
        std::memcpy(info, &settings.dataRate, sizeof settings.dataRate);
        return true;
    default:
        return false;
    }
}

bool CSoundCompression::Answer(const CExportSettings& settings, OSType infoType, void* info) const
{
    switch (infoType) {
    case scSoundCompressionType:
        std::memcpy(info, &settings.soundFormat, sizeof settings.soundFormat);
        return true;
    case scSoundSampleRateType:
        std::memcpy(info, &settings.sampleRate, sizeof settings.sampleRate);
        return true;
    case scSoundChannelCountType:
        std::memcpy(info, &settings.channels, sizeof settings.channels);
        return true;
    case scSoundSampleSizeType:
        std::memcpy(info, &settings.sampleSize, sizeof settings.sampleSize);
        return true;
    default:
        return false;
    }
}
