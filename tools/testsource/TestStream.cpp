#include "tools/testsource/TestStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr LONGLONG kUnitsPerSecond = 10000000;
constexpr double kPi = 3.14159265358979323846;
constexpr int kCounterCells = 16;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kBars[8] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF, 0x000000};

uint32_t SampleHash(LONGLONG n, int channel)
{
    uint32_t x = static_cast<uint32_t>(n) * 2654435761u ^ static_cast<uint32_t>(n >> 32) ^
                 static_cast<uint32_t>(channel) * 0x9E3779B9u;
    x ^= x >> 15;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    return x;
}

LONG GreatestCommonDivisor(LONG a, LONG b)
{
    while (b != 0) {
        LONG rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

// A unit's time as a stream's stamps give it.
REFERENCE_TIME Stamped(REFERENCE_TIME exact, LONGLONG unit, TestStamps stamps)
{
    constexpr LONGLONG kMillisecond = 10000;
    if (unit == 0)
        return exact;
    switch (stamps) {
    case TestStamps::roundedToMilliseconds:
        return (exact + kMillisecond / 2) / kMillisecond * kMillisecond;
    case TestStamps::jitteredByFiveMilliseconds:
        return exact + static_cast<LONGLONG>(SampleHash(unit, 7) % (10 * kMillisecond + 1)) - 5 * kMillisecond;
    case TestStamps::exact:
        break;
    }
    return exact;
}

}  // namespace

REFERENCE_TIME CTestVideoStream::StampTime(LONGLONG frame) const
{
    return Stamped(UnitTime(frame), frame, m_config.stamps);
}

REFERENCE_TIME CTestVideoStream::UnitTime(LONGLONG frame) const
{
    return m_config.startOffset +
           frame * kUnitsPerSecond * m_config.framesPerSecondDenominator / m_config.framesPerSecondNumerator;
}

REFERENCE_TIME CTestVideoStream::AverageTimePerFrame() const
{
    LONGLONG numerator = m_config.framesPerSecondNumerator;
    return (kUnitsPerSecond * m_config.framesPerSecondDenominator + numerator / 2) / numerator;
}

LONGLONG CTestVideoStream::FirstUnitAt(REFERENCE_TIME position) const
{
    if (position <= m_config.startOffset)
        return 0;
    LONGLONG frame = (position - m_config.startOffset) * m_config.framesPerSecondNumerator /
                     (kUnitsPerSecond * m_config.framesPerSecondDenominator);
    while (frame < UnitCount() && UnitTime(frame) < position)
        ++frame;
    return std::min(frame, UnitCount());
}

uint32_t CTestVideoStream::Pixel(LONGLONG frame, LONG x, LONG y) const
{
    const LONG width = m_config.width;
    const LONG height = m_config.height;
    if (y >= height - height / 4) {
        int cell = static_cast<int>(static_cast<LONGLONG>(x) * kCounterCells / width);
        bool set = ((frame >> (kCounterCells - 1 - cell)) & 1) != 0;
        return kOpaque | (set ? 0xFFFFFFu : 0x000000u);
    }
    LONG side = std::max<LONG>(1, std::min(width, height) / 8);
    LONG left = static_cast<LONG>((frame * 2) % std::max<LONG>(1, width - side + 1));
    LONG top = (height - height / 4) / 2 - side / 2;
    if (x >= left && x < left + side && y >= top && y < top + side)
        return kOpaque | 0xFFFFFFu;
    return kOpaque | kBars[static_cast<LONGLONG>(x) * 8 / width];
}

long CTestVideoStream::Fill(LONGLONG first, LONGLONG, BYTE* buffer) const
{
    const LONG width = m_config.width;
    const LONG height = m_config.height;
    for (LONG row = 0; row < height; ++row) {
        LONG y = m_config.topDown ? row : height - 1 - row;
        BYTE* out = buffer + static_cast<size_t>(row) * width * 4;
        for (LONG x = 0; x < width; ++x) {
            uint32_t pixel = Pixel(first, x, y);
            std::memcpy(out + x * 4, &pixel, 4);
        }
    }
    return FrameBytes();
}

LONGLONG CTestVideoStream::ReadCounter(const uint32_t* row, LONG width)
{
    LONGLONG frame = 0;
    for (int cell = 0; cell < kCounterCells; ++cell) {
        // The middle of each cell, clear of rounding at its edges.
        LONG x = static_cast<LONG>((2 * cell + 1) * static_cast<LONGLONG>(width) / (2 * kCounterCells));
        frame = (frame << 1) | ((row[x] & 0xFFFFFFu) == 0xFFFFFFu ? 1 : 0);
    }
    return frame;
}

bool CTestVideoStream::GetMediaType(CMediaType* type) const
{
    BITMAPINFOHEADER bitmap = {};
    bitmap.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.biWidth = m_config.width;
    bitmap.biHeight = m_config.topDown ? -m_config.height : m_config.height;
    bitmap.biPlanes = 1;
    bitmap.biBitCount = 32;
    bitmap.biCompression = BI_RGB;
    bitmap.biSizeImage = static_cast<DWORD>(FrameBytes());

    RECT picture = {0, 0, m_config.width, m_config.height};
    LONGLONG bitRate = static_cast<LONGLONG>(FrameBytes()) * 8 * m_config.framesPerSecondNumerator /
                       m_config.framesPerSecondDenominator;
    DWORD bitRateField = static_cast<DWORD>(std::min<LONGLONG>(bitRate, 0xFFFFFFFFLL));

    type->InitMediaType();
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&MEDIASUBTYPE_RGB32);
    type->SetSampleSize(static_cast<ULONG>(FrameBytes()));
    type->SetTemporalCompression(FALSE);
    if (m_config.videoInfo2) {
        VIDEOINFOHEADER2 info = {};
        info.rcSource = picture;
        info.rcTarget = picture;
        info.dwBitRate = bitRateField;
        info.AvgTimePerFrame = AverageTimePerFrame();
        LONG divisor = GreatestCommonDivisor(m_config.width, m_config.height);
        info.dwPictAspectRatioX = static_cast<DWORD>(m_config.width / divisor);
        info.dwPictAspectRatioY = static_cast<DWORD>(m_config.height / divisor);
        info.bmiHeader = bitmap;
        type->SetFormatType(&FORMAT_VideoInfo2);
        return type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
    }
    VIDEOINFOHEADER info = {};
    info.rcSource = picture;
    info.rcTarget = picture;
    info.dwBitRate = bitRateField;
    info.AvgTimePerFrame = AverageTimePerFrame();
    info.bmiHeader = bitmap;
    type->SetFormatType(&FORMAT_VideoInfo);
    return type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
}

REFERENCE_TIME CTestAudioStream::UnitTime(LONGLONG sample) const
{
    const REFERENCE_TIME gap = m_config.gapLength > 0 && sample >= m_config.gapAtFrame ? m_config.gapLength : 0;
    return m_config.startOffset + gap + sample * kUnitsPerSecond / m_config.samplesPerSecond;
}

REFERENCE_TIME CTestAudioStream::StampTime(LONGLONG sample) const
{
    return Stamped(UnitTime(sample), sample, m_config.stamps);
}

LONGLONG CTestAudioStream::GapFramesBefore(LONGLONG n) const
{
    if (m_config.gapLength <= 0 || n < m_config.gapAtFrame)
        return 0;
    return m_config.gapLength * m_config.samplesPerSecond / kUnitsPerSecond;
}

LONGLONG CTestAudioStream::FirstUnitAt(REFERENCE_TIME position) const
{
    if (position <= m_config.startOffset)
        return 0;
    // From the estimate that leaves the gap out, which is never past the answer.
    LONGLONG sample = (position - m_config.startOffset - std::max<REFERENCE_TIME>(m_config.gapLength, 0)) *
                      m_config.samplesPerSecond / kUnitsPerSecond;
    sample = std::max<LONGLONG>(sample, 0);
    while (sample < UnitCount() && UnitTime(sample) < position)
        ++sample;
    return std::min(sample, UnitCount());
}

LONGLONG CTestAudioStream::SampleEnd(LONGLONG first) const
{
    return std::min(first + static_cast<LONGLONG>(m_config.framesPerBuffer), UnitCount());
}

int CTestAudioStream::SampleValue(LONGLONG n, int channel) const
{
    const LONGLONG rate = m_config.samplesPerSecond;
    // Reduced to one period before the sine, so the value does not drift with n.
    double angle = 2.0 * kPi * static_cast<double>((1000 * n) % rate) / static_cast<double>(rate) +
                   channel * (kPi / 2.0);
    uint32_t hash = SampleHash(n, channel);
    if (m_config.bitsPerSample == 8)
        return 128 + static_cast<int>(std::lround(80.0 * std::sin(angle))) + static_cast<int>(hash & 3u) - 1;
    return static_cast<int>(std::lround(12000.0 * std::sin(angle))) + static_cast<int>(hash & 7u) - 3;
}

long CTestAudioStream::Fill(LONGLONG first, LONGLONG end, BYTE* buffer) const
{
    BYTE* out = buffer;
    for (LONGLONG n = first; n < end; ++n) {
        for (int channel = 0; channel < m_config.channels; ++channel) {
            int value = SampleValue(n, channel);
            if (m_config.bitsPerSample == 8) {
                *out++ = static_cast<BYTE>(value);
            } else {
                *out++ = static_cast<BYTE>(value & 0xFF);
                *out++ = static_cast<BYTE>((value >> 8) & 0xFF);
            }
        }
    }
    return static_cast<long>(out - buffer);
}

bool CTestAudioStream::GetMediaType(CMediaType* type) const
{
    WAVEFORMATEX wave = {};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = m_config.channels;
    wave.nSamplesPerSec = m_config.samplesPerSecond;
    wave.nBlockAlign = static_cast<WORD>(BlockAlign());
    wave.nAvgBytesPerSec = m_config.samplesPerSecond * static_cast<DWORD>(BlockAlign());
    wave.wBitsPerSample = m_config.bitsPerSample;
    wave.cbSize = 0;

    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&MEDIASUBTYPE_PCM);
    type->SetSampleSize(static_cast<ULONG>(BlockAlign()));
    type->SetTemporalCompression(FALSE);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    return type->SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof(wave));
}
