// Media types that hand-fed sources offer in the graph tests.
#pragma once

#include "platform/directshow/Streams.h"

// 25 frames a second.
constexpr REFERENCE_TIME kTestFrameTime = 400000;

// An uncompressed video type in a VideoInfo block; a frame wider than the picture names
// the picture with its target rectangle.
inline CMediaType VideoType(const GUID& subtype, WORD bits, LONG width, LONG height, LONG rowPixels = 0)
{
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER info = {};
    info.AvgTimePerFrame = kTestFrameTime;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = rowPixels > 0 ? rowPixels : width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    if (rowPixels > width)
        info.rcTarget = RECT{0, 0, width, height < 0 ? -height : height};
    type.SetFormat(reinterpret_cast<BYTE*>(&info), sizeof info);
    return type;
}

inline CMediaType PcmType(DWORD rate, WORD channels, WORD bits)
{
    CMediaType type(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wave = {};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = channels;
    wave.nSamplesPerSec = rate;
    wave.wBitsPerSample = bits;
    wave.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
    type.SetFormat(reinterpret_cast<BYTE*>(&wave), sizeof wave);
    return type;
}
