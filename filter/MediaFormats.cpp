#include "filter/MediaFormats.h"

#include <cmath>
#include <cstdlib>

#include "engine/PixelFormat.h"
#include "filter/PixelFormatMapping.h"

namespace {

// 10,000,000 / AvgTimePerFrame to two decimals; 0 when the rate is not known.
double FrameRateOf(REFERENCE_TIME averageTimePerFrame)
{
    if (averageTimePerFrame <= 0)
        return 0.0;
    return std::trunc(1e9 / static_cast<double>(averageTimePerFrame) + 0.5) * 0.01;
}

}  // namespace

bool VideoFormatOf(const AM_MEDIA_TYPE& type, VideoFormat& format)
{
    if (type.pbFormat == nullptr)
        return false;
    const BITMAPINFOHEADER* bitmap;
    REFERENCE_TIME averageTimePerFrame;
    double aspect;
    if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
        bitmap = &info->bmiHeader;
        averageTimePerFrame = info->AvgTimePerFrame;
        aspect = info->dwPictAspectRatioY == 0
                     ? 0.0
                     : static_cast<double>(info->dwPictAspectRatioX) / static_cast<double>(info->dwPictAspectRatioY);
    } else if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        bitmap = &info->bmiHeader;
        averageTimePerFrame = info->AvgTimePerFrame;
        aspect = bitmap->biHeight == 0 ? 0.0 : static_cast<double>(bitmap->biWidth) / std::abs(bitmap->biHeight);
    } else {
        return false;
    }
    format.pixelFormat = PixelFormatCodeOf(type);
    format.topDown = IsRgbPixelFormat(format.pixelFormat) ? bitmap->biHeight < 0 : true;
    format.width = static_cast<int16_t>(bitmap->biWidth & 0xFFFF);
    format.height = static_cast<int16_t>(std::abs(bitmap->biHeight));
    format.frameRate = FrameRateOf(averageTimePerFrame);
    format.aspect = aspect;
    return true;
}

bool AudioFormatOf(const AM_MEDIA_TYPE& type, AudioFormat& format)
{
    if (type.majortype != MEDIATYPE_Audio || type.formattype != FORMAT_WaveFormatEx || type.pbFormat == nullptr ||
        type.cbFormat < sizeof(PCMWAVEFORMAT))
        return false;
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    // Splitters describe PCM of more than two channels or 16 bits as the extensible
    // format, whose sub-format GUID for integer PCM is MEDIASUBTYPE_PCM's.
    const bool extensiblePcm = wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                               type.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE) &&
                               reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave)->SubFormat == MEDIASUBTYPE_PCM;
    if (wave->wFormatTag != WAVE_FORMAT_PCM && !extensiblePcm)
        return false;
    format.sampleRate = static_cast<int32_t>(wave->nSamplesPerSec);
    format.channels = static_cast<int16_t>(wave->nChannels);
    format.bitsPerSample = static_cast<int16_t>(wave->wBitsPerSample);
    return true;
}
