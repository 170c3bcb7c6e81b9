#include "tools/qt3gp-export/AviPushStream.h"

#include <cstring>

namespace {

constexpr WORD kExtensibleTag = 0xFFFE;
constexpr size_t kSubFormatAt = 24;

// The standard subtype of a four-character code or a wave format tag.
GUID CodeSubtype(DWORD code)
{
    return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

}  // namespace

bool AviMediaType(const CAviVideoStream& stream, CMediaType* type)
{
    BITMAPINFOHEADER bitmap;
    std::memcpy(&bitmap, stream.Format().data(), sizeof bitmap);
    GUID subtype = CodeSubtype(bitmap.biCompression);
    if (bitmap.biCompression == BI_RGB)
        subtype = bitmap.biBitCount == 32 ? MEDIASUBTYPE_RGB32 : bitmap.biBitCount == 24 ? MEDIASUBTYPE_RGB24 : GUID_NULL;
    if (subtype == GUID_NULL)
        return false;
    VIDEOINFOHEADER info = {};
    info.AvgTimePerFrame = stream.FrameDuration();
    info.bmiHeader = bitmap;
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&subtype);
    type->SetSampleSize(stream.BufferSize());
    type->SetTemporalCompression(FALSE);
    type->SetFormatType(&FORMAT_VideoInfo);
    return type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
}

bool AviMediaType(const CAviAudioStream& stream, CMediaType* type)
{
    const std::vector<uint8_t>& block = stream.Format();
    WAVEFORMATEX wave;
    std::memcpy(&wave, block.data(), sizeof wave);
    GUID subtype = CodeSubtype(wave.wFormatTag);
    if (wave.wFormatTag == kExtensibleTag)
        std::memcpy(&subtype, block.data() + kSubFormatAt, sizeof subtype);
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&subtype);
    type->SetSampleSize(stream.BlockAlign());
    type->SetTemporalCompression(FALSE);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    return type->SetFormat(block.data(), static_cast<ULONG>(block.size()));
}
