#include "filter/MediaFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/PixelFormat.h"
#include "engine/QuickTimeAudioExport2.h"
#include "engine/VideoFrameLayout.h"
#include "filter/PixelFormatMapping.h"

namespace {

// 10,000,000 / AvgTimePerFrame to two decimals; 0 when the rate is not known.
double FrameRateOf(REFERENCE_TIME averageTimePerFrame)
{
    if (averageTimePerFrame <= 0)
        return 0.0;
    return std::trunc(1e9 / static_cast<double>(averageTimePerFrame) + 0.5) * 0.01;
}

// The bitmap header of a type VideoFormatOf has read.
const BITMAPINFOHEADER& BitmapOf(const AM_MEDIA_TYPE& type)
{
    if (type.formattype == FORMAT_VideoInfo2)
        return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
}

}  // namespace

bool VideoFormatOf(const AM_MEDIA_TYPE& type, VideoFormat& format)
{
    if (type.pbFormat == nullptr)
        return false;
    const BITMAPINFOHEADER* bitmap;
    const RECT* target;
    REFERENCE_TIME averageTimePerFrame;
    double aspect;
    if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
        bitmap = &info->bmiHeader;
        target = &info->rcTarget;
        averageTimePerFrame = info->AvgTimePerFrame;
        aspect = info->dwPictAspectRatioY == 0
                     ? 0.0
                     : static_cast<double>(info->dwPictAspectRatioX) / static_cast<double>(info->dwPictAspectRatioY);
    } else if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        bitmap = &info->bmiHeader;
        target = &info->rcTarget;
        averageTimePerFrame = info->AvgTimePerFrame;
        aspect = bitmap->biHeight == 0 ? 0.0 : static_cast<double>(bitmap->biWidth) / std::abs(bitmap->biHeight);
    } else {
        return false;
    }
    format.pixelFormat = PixelFormatCodeOf(type);
    format.topDown = IsRgbPixelFormat(format.pixelFormat) ? bitmap->biHeight < 0 : true;
    format.width = static_cast<int16_t>(bitmap->biWidth & 0xFFFF);
    format.height = static_cast<int16_t>(std::abs(bitmap->biHeight));
    format.bufferWidth = bitmap->biWidth;
    format.bufferHeight = std::abs(bitmap->biHeight);
    format.left = 0;
    format.top = 0;
    // A target rectangle names the picture inside a frame whose rows are biWidth pixels
    // apart; an empty one, the whole frame. The source rectangle says which part of the
    // upstream picture that is and changes nothing here.
    if (target->right > target->left && target->bottom > target->top &&
        (target->left != 0 || target->top != 0 || target->right != bitmap->biWidth ||
         target->bottom != format.bufferHeight)) {
        format.left = target->left;
        format.top = target->top;
        format.width = static_cast<int16_t>(std::min<LONG>(target->right - target->left, INT16_MAX));
        format.height = static_cast<int16_t>(std::min<LONG>(target->bottom - target->top, INT16_MAX));
    }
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
    // format, whose sub-format GUID is MEDIASUBTYPE_PCM's for integers and
    // MEDIASUBTYPE_IEEE_FLOAT's for floats. Its channel mask names the speakers, which
    // come in the same order whatever it says.
    GUID subFormat = GUID_NULL;
    if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && type.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE))
        subFormat = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave)->SubFormat;
    const bool integers = wave->wFormatTag == WAVE_FORMAT_PCM || subFormat == MEDIASUBTYPE_PCM;
    const bool floats = wave->wFormatTag == WAVE_FORMAT_IEEE_FLOAT || subFormat == MEDIASUBTYPE_IEEE_FLOAT;
    if (!integers && !floats)
        return false;
    format.sampleRate = static_cast<int32_t>(wave->nSamplesPerSec);
    format.channels = static_cast<int16_t>(wave->nChannels);
    format.bitsPerSample = static_cast<int16_t>(wave->wBitsPerSample);
    format.floatingPoint = floats;
    return true;
}

const char* VideoTypeRefusal(const AM_MEDIA_TYPE& type)
{
    VideoFormat format;
    if (!VideoFormatOf(type, format))
        return "video refused: no VideoInfo or VideoInfo2 format block of its size";
    if (type.majortype != MEDIATYPE_Video)
        return "video refused: not a video type";
    const BITMAPINFOHEADER& bitmap = BitmapOf(type);
    // The track keeps its sizes in 16 bits, and a picture without pixels is no track.
    if (bitmap.biWidth <= 0 || bitmap.biWidth > INT16_MAX || bitmap.biHeight == 0 || bitmap.biHeight < -INT16_MAX ||
        bitmap.biHeight > INT16_MAX)
        return "video refused: the frame is empty or wider or taller than 32767 pixels";
    if (format.width <= 0 || format.height <= 0)
        return "video refused: the picture is empty";
    return CVideoFrameLayout::Refusal(format);
}

const char* AudioTypeRefusal(const AM_MEDIA_TYPE& type)
{
    AudioFormat format;
    if (!AudioFormatOf(type, format))
        return "audio refused: not PCM or IEEE float in a WAVEFORMATEX or WAVEFORMATEXTENSIBLE block";
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    if (wave->nChannels == 0 || wave->nChannels > INT16_MAX || wave->nSamplesPerSec == 0 ||
        wave->nSamplesPerSec > INT32_MAX)
        return "audio refused: no channels, no sample rate, or more of either than a track holds";
    const WORD bits = wave->wBitsPerSample;
    if (format.floatingPoint ? bits != 32 && bits != 64 : bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return "audio refused: integers are taken with 8, 16, 24 or 32 bits, floats with 32 or 64";
    // The block size and byte rate are what readers of the samples go by: a type whose
    // numbers disagree says two things about the same bytes.
    const uint64_t blockBytes = uint64_t{wave->nChannels} * (bits / 8);
    if (wave->nBlockAlign != blockBytes || wave->nAvgBytesPerSec != blockBytes * wave->nSamplesPerSec)
        return "audio refused: nBlockAlign or nAvgBytesPerSec disagrees with the channels, bits and rate";
    return CQuickTimeAudioExport2::Refusal(format);
}

bool VideoTypesShareTrack(const AM_MEDIA_TYPE& current, const AM_MEDIA_TYPE& next)
{
    VideoFormat was;
    VideoFormat is;
    CVideoFrameLayout wasLayout;
    CVideoFrameLayout isLayout;
    return VideoFormatOf(current, was) && VideoFormatOf(next, is) && wasLayout.Set(was) && isLayout.Set(is) &&
           wasLayout.QuickTimeType() == isLayout.QuickTimeType() && was.width == is.width && was.height == is.height;
}

bool AudioTypesShareTrack(const AM_MEDIA_TYPE& current, const AM_MEDIA_TYPE& next)
{
    AudioFormat was;
    AudioFormat is;
    return AudioFormatOf(current, was) && AudioFormatOf(next, is) && was.sampleRate == is.sampleRate &&
           was.channels == is.channels && was.bitsPerSample == is.bitsPerSample && was.floatingPoint == is.floatingPoint;
}
