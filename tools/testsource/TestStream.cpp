/*
 * Computes the test picture and tone from the configuration and a frame or sample index alone, so
 * the same index gives the same bytes again. Fill writes one media sample: video takes its pixels
 * from Pixel, for YCbCr by way of Planes, and audio its values from SampleValue, directly or
 * through the wide and float variants. UnitTime gives the exact time of an index, StampTime adds
 * rounding or jitter, and FirstUnitAt leads from a time back to an index. GetMediaType describes
 * the layout Fill writes, so the two must change together.
 */
#include "tools/testsource/TestStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr LONGLONG kUnitsPerSecond = 10000000;
constexpr double kPi = 3.14159265358979323846;
constexpr int kCounterCells = 16;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kBars[8] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF, 0x000000};

// Mixes index and channel into 32 scattered bits. It keeps no state, so noise and jitter can be
// computed again for any index in any order.
uint32_t SampleHash(LONGLONG n, int channel)
{
    uint32_t x = static_cast<uint32_t>(n) * 2654435761u ^ static_cast<uint32_t>(n >> 32) ^
                 static_cast<uint32_t>(channel) * 0x9E3779B9u;
    x ^= x >> 15;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    return x;
}

DWORD FourCCValue(const char (&code)[5])
{
    // The first character lands in the lowest byte: YUY2 gives 0x32595559.
    return static_cast<BYTE>(code[0]) | (static_cast<BYTE>(code[1]) << 8) | (static_cast<BYTE>(code[2]) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(code[3])) << 24);
}

// A subtype made from a four-character code, as the standard media subtypes are.
GUID FourCCSubtype(const char (&code)[5])
{
    return GUID{FourCCValue(code), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// Euclid's method, for positive arguments: 160 and 120 leave 40, then 120 and 40 leave 0, so the
// answer is 40.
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
        // Half a millisecond is added so that the division rounds to the nearest: 333333 becomes
        // 338333, then 33 whole milliseconds, 330000.
        return (exact + kMillisecond / 2) / kMillisecond * kMillisecond;
    case TestStamps::jitteredByFiveMilliseconds:
        // The remainder runs from 0 to 100000, so the offset runs from -50000 to 50000 units. It
        // depends on the unit alone and repeats when the stream is sent again.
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
    // Computed from the start for each frame, not by adding up a rounded duration, so the error
    // stays below one unit. At 30000/1001 frames per second frame 1 is at 333666 and frame 3 at
    // 1001000, not 1000998.
    return m_config.startOffset +
           frame * kUnitsPerSecond * m_config.framesPerSecondDenominator / m_config.framesPerSecondNumerator;
}

REFERENCE_TIME CTestVideoStream::AverageTimePerFrame() const
{
    LONGLONG numerator = m_config.framesPerSecondNumerator;
    // Half the divisor is added to round to the nearest, where UnitTime truncates: 30000/1001
    // gives 333667.
    return (kUnitsPerSecond * m_config.framesPerSecondDenominator + numerator / 2) / numerator;
}

LONGLONG CTestVideoStream::FirstUnitAt(REFERENCE_TIME position) const
{
    if (position <= m_config.startOffset)
        return 0;
    // The division truncates, so the loop moves the estimate up to the first frame at or after
    // position. At 25 frames per second and no start offset, 500000 gives 1.25, hence 1; frame 1
    // is at 400000, so the answer is 2. Past the last frame it is UnitCount.
    LONGLONG frame = (position - m_config.startOffset) * m_config.framesPerSecondNumerator /
                     (kUnitsPerSecond * m_config.framesPerSecondDenominator);
    while (frame < UnitCount() && UnitTime(frame) < position)
        ++frame;
    return std::min(frame, UnitCount());
}

// Decides by region, in this order: counter strip, moving square, bars. Only the bars get grain,
// so the counter keeps the pure black and white that ReadCounter looks for.
uint32_t CTestVideoStream::Pixel(LONGLONG frame, LONG x, LONG y) const
{
    const LONG width = m_config.width;
    const LONG height = m_config.height;
    if (y >= height - height / 4) {
        // At a width of 160 each cell is 10 pixels wide, and cell 15 at the right shows bit 0.
        // Frame 5 lights cells 13 and 15. Only the low 16 bits are shown, so frame 65536 looks
        // like frame 0.
        int cell = static_cast<int>(static_cast<LONGLONG>(x) * kCounterCells / width);
        bool set = ((frame >> (kCounterCells - 1 - cell)) & 1) != 0;
        return kOpaque | (set ? 0xFFFFFFu : 0x000000u);
    }
    // At 160 by 120 the square has a side of 15 and covers rows 38 to 52. Its left edge moves from
    // 0 to 144 and is back at 0 in frame 73.
    LONG side = std::max<LONG>(1, std::min(width, height) / 8);
    LONG left = static_cast<LONG>((frame * 2) % std::max<LONG>(1, width - side + 1));
    LONG top = (height - height / 4) / 2 - side / 2;
    if (x >= left && x < left + side && y >= top && y < top + side)
        return kOpaque | 0xFFFFFFu;
    const uint32_t bar = kBars[static_cast<LONGLONG>(x) * 8 / width];
    if (m_config.grain <= 0)
        return kOpaque | bar;
    uint32_t grained = kOpaque;
    const uint32_t hash = SampleHash(frame * 0x10000 + y, static_cast<int>(x));
    for (int shift = 0; shift < 24; shift += 8) {
        // Each component reads the hash from a different bit on. With a grain of 2 the remainder 0
        // to 4 becomes -2 to 2; the clamp below keeps a black component from going under 0.
        const int offset = static_cast<int>((hash >> shift) % static_cast<uint32_t>(2 * m_config.grain + 1)) - m_config.grain;
        const int component = std::min(255, std::max(0, static_cast<int>((bar >> shift) & 0xFF) + offset));
        grained |= static_cast<uint32_t>(component) << shift;
    }
    return grained;
}

bool CTestVideoStream::IsRgb() const
{
    return m_config.pixelFormat == TestPixelFormat::rgb32 || m_config.pixelFormat == TestPixelFormat::rgb24;
}

long CTestVideoStream::RowBytes() const
{
    switch (m_config.pixelFormat) {
    case TestPixelFormat::rgb32:
        return RowPixels() * 4;
    case TestPixelFormat::rgb24:
        // Rows of 24-bit RGB are padded to a multiple of four bytes, as Windows bitmaps require:
        // 161 pixels take 483 bytes, padded to 484.
        return (RowPixels() * 3 + 3) & ~3L;
    case TestPixelFormat::yuy2:
    case TestPixelFormat::uyvy:
        return RowPixels() * 2;
    default:
        return RowPixels();
    }
}

long CTestVideoStream::FrameBytes() const
{
    // The 4:2:0 layouts need half as much again for chrominance: 19200 bytes of luminance make
    // 28800 in all.
    const long frame = RowBytes() * m_config.height;
    return IsRgb() || m_config.pixelFormat == TestPixelFormat::yuy2 || m_config.pixelFormat == TestPixelFormat::uyvy
               ? frame
               : frame + frame / 2;
}

// Sums the chrominance of the pixels that share a site and divides by their number afterwards, so
// each output byte is rounded once. At an odd right or bottom edge a site covers fewer pixels,
// hence a count per site; the sizes are rounded up so that no pixel lacks a site.
void CTestVideoStream::Planes(LONGLONG frame, bool halfHeightChroma, BYTE* lumaOut, BYTE* cbOut, BYTE* crOut) const
{
    const LONG width = m_config.width;
    const LONG height = m_config.height;
    const LONG chromaWidth = (width + 1) / 2;
    const LONG chromaHeight = halfHeightChroma ? (height + 1) / 2 : height;
    std::vector<double> cb(static_cast<size_t>(chromaWidth) * chromaHeight, 0.0);
    std::vector<double> cr(cb.size(), 0.0);
    std::vector<int> count(cb.size(), 0);
    for (LONG y = 0; y < height; ++y) {
        for (LONG x = 0; x < width; ++x) {
            const uint32_t pixel = Pixel(frame, x, y);
            const double r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            // White comes out as 16 + 219 = 235 and black as 16, so the result fits a byte.
            lumaOut[static_cast<size_t>(y) * width + x] =
                static_cast<BYTE>(std::lround(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0));
            const size_t at = static_cast<size_t>(halfHeightChroma ? y / 2 : y) * chromaWidth + x / 2;
            // The weights in each of these sums add up to 0, so greys contribute nothing and end
            // at 128.
            cb[at] += (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
            cr[at] += (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
            ++count[at];
        }
    }
    for (size_t i = 0; i < cb.size(); ++i) {
        cbOut[i] = static_cast<BYTE>(std::lround(128.0 + cb[i] / count[i]));
        crOut[i] = static_cast<BYTE>(std::lround(128.0 + cr[i] / count[i]));
    }
}

// Writes the single frame at first, so the end index is not used. The buffer must hold FrameBytes
// bytes.
long CTestVideoStream::Fill(LONGLONG first, LONGLONG, BYTE* buffer) const
{
    const LONG width = m_config.width;
    const LONG height = m_config.height;
    const long rowBytes = RowBytes();
    // Row padding and the columns beyond the picture are not written below, so clearing first
    // gives them fixed contents.
    std::memset(buffer, 0, static_cast<size_t>(FrameBytes()));
    if (IsRgb()) {
        const int pixelBytes = m_config.pixelFormat == TestPixelFormat::rgb32 ? 4 : 3;
        for (LONG row = 0; row < height; ++row) {
            LONG y = m_config.topDown ? row : height - 1 - row;
            BYTE* out = buffer + static_cast<size_t>(row) * rowBytes;
            for (LONG x = 0; x < width; ++x) {
                uint32_t pixel = Pixel(first, x, y);
                // On a little-endian machine the bytes come out as B, G, R, A; copying three of
                // them drops alpha.
                std::memcpy(out + x * pixelBytes, &pixel, pixelBytes);
            }
        }
        return FrameBytes();
    }
    const bool packed = m_config.pixelFormat == TestPixelFormat::yuy2 || m_config.pixelFormat == TestPixelFormat::uyvy;
    const LONG chromaWidth = (width + 1) / 2;
    const LONG chromaHeight = packed ? height : (height + 1) / 2;
    std::vector<BYTE> luma(static_cast<size_t>(width) * height);
    std::vector<BYTE> cb(static_cast<size_t>(chromaWidth) * chromaHeight), cr(cb.size());
    Planes(first, !packed, luma.data(), cb.data(), cr.data());
    if (packed) {
        const bool yuy2 = m_config.pixelFormat == TestPixelFormat::yuy2;
        for (LONG y = 0; y < height; ++y) {
            BYTE* out = buffer + static_cast<size_t>(y) * rowBytes;
            for (LONG x = 0; x + 1 < width; x += 2) {
                const BYTE u = cb[static_cast<size_t>(y) * chromaWidth + x / 2];
                const BYTE v = cr[static_cast<size_t>(y) * chromaWidth + x / 2];
                const BYTE y0 = luma[static_cast<size_t>(y) * width + x], y1 = luma[static_cast<size_t>(y) * width + x + 1];
                const BYTE quad[4] = {yuy2 ? y0 : u, yuy2 ? u : y0, yuy2 ? y1 : v, yuy2 ? v : y1};
                std::memcpy(out + 2 * x, quad, 4);
            }
        }
        return FrameBytes();
    }
    for (LONG y = 0; y < height; ++y)
        std::memcpy(buffer + static_cast<size_t>(y) * rowBytes, &luma[static_cast<size_t>(y) * width], width);
    BYTE* chroma = buffer + static_cast<size_t>(rowBytes) * height;
    // NV12 interleaves Cb and Cr, so its chrominance rows are as long as luminance rows; the
    // planar layouts halve them. At 160 by 120 the second plane starts 80 * 60 = 4800 bytes after
    // the first.
    const long chromaPitch = m_config.pixelFormat == TestPixelFormat::nv12 ? rowBytes : rowBytes / 2;
    const size_t chromaPlane = static_cast<size_t>(chromaPitch) * (height / 2);
    for (LONG y = 0; y < chromaHeight; ++y) {
        for (LONG x = 0; x < chromaWidth; ++x) {
            const BYTE u = cb[static_cast<size_t>(y) * chromaWidth + x];
            const BYTE v = cr[static_cast<size_t>(y) * chromaWidth + x];
            BYTE* row = chroma + static_cast<size_t>(y) * chromaPitch;
            switch (m_config.pixelFormat) {
            case TestPixelFormat::nv12:
                row[2 * x] = u;
                row[2 * x + 1] = v;
                break;
            case TestPixelFormat::yv12:
                row[x] = v;
                row[chromaPlane + x] = u;
                break;
            default:
                row[x] = u;
                row[chromaPlane + x] = v;
                break;
            }
        }
    }
    return FrameBytes();
}

// The row must come from the bottom quarter of the picture. Alpha is ignored and anything but pure
// white reads as 0. Bits enter from the leftmost cell on, so white in cells 13 and 15 gives 5; the
// result is the index modulo 65536.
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
    struct Layout {
        TestPixelFormat format;
        GUID subtype;
        WORD bitCount;
        DWORD compression;
    };
    const Layout layouts[] = {
        {TestPixelFormat::rgb32, MEDIASUBTYPE_RGB32, 32, BI_RGB},
        {TestPixelFormat::rgb24, MEDIASUBTYPE_RGB24, 24, BI_RGB},
        {TestPixelFormat::yuy2, FourCCSubtype("YUY2"), 16, FourCCValue("YUY2")},
        {TestPixelFormat::uyvy, FourCCSubtype("UYVY"), 16, FourCCValue("UYVY")},
        {TestPixelFormat::nv12, FourCCSubtype("NV12"), 12, FourCCValue("NV12")},
        {TestPixelFormat::i420, FourCCSubtype("I420"), 12, FourCCValue("I420")},
        {TestPixelFormat::iyuv, FourCCSubtype("IYUV"), 12, FourCCValue("IYUV")},
        {TestPixelFormat::yv12, FourCCSubtype("YV12"), 12, FourCCValue("YV12")},
    };
    const Layout* layout = &layouts[0];
    for (const Layout& candidate : layouts) {
        if (candidate.format == m_config.pixelFormat)
            layout = &candidate;
    }
    BITMAPINFOHEADER bitmap = {};
    bitmap.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.biWidth = RowPixels();
    bitmap.biHeight = m_config.topDown ? -m_config.height : m_config.height;
    bitmap.biPlanes = 1;
    bitmap.biBitCount = layout->bitCount;
    bitmap.biCompression = layout->compression;
    bitmap.biSizeImage = static_cast<DWORD>(FrameBytes());

    RECT picture = {0, 0, m_config.width, m_config.height};
    // Multiplied in 64 bits and then capped, because the format's field has 32. 160 by 120 RGB32
    // at 25 frames per second gives 15360000.
    LONGLONG bitRate = static_cast<LONGLONG>(FrameBytes()) * 8 * m_config.framesPerSecondNumerator /
                       m_config.framesPerSecondDenominator;
    DWORD bitRateField = static_cast<DWORD>(std::min<LONGLONG>(bitRate, 0xFFFFFFFFLL));

    type->InitMediaType();
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&layout->subtype);
    type->SetSampleSize(static_cast<ULONG>(FrameBytes()));
    type->SetTemporalCompression(FALSE);
    if (m_config.videoInfo2) {
        VIDEOINFOHEADER2 info = {};
        info.rcSource = picture;
        info.rcTarget = picture;
        info.dwBitRate = bitRateField;
        info.AvgTimePerFrame = AverageTimePerFrame();
        // Pixels are taken as square, so the size in lowest terms is the aspect ratio: 160 by 120
        // gives 4 to 3.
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
    // A gap of 5000000 units at 44100 Hz is 22050 frames; a fraction of a frame is dropped.
    return m_config.gapLength * m_config.samplesPerSecond / kUnitsPerSecond;
}

LONGLONG CTestAudioStream::FirstUnitAt(REFERENCE_TIME position) const
{
    if (position <= m_config.startOffset)
        return 0;
    // From the estimate that leaves the gap out, which is never past the answer.
    LONGLONG sample = (position - m_config.startOffset - std::max<REFERENCE_TIME>(m_config.gapLength, 0)) *
                      m_config.samplesPerSecond / kUnitsPerSecond;
    // A position less than gapLength after the start makes the estimate negative.
    sample = std::max<LONGLONG>(sample, 0);
    while (sample < UnitCount() && UnitTime(sample) < position)
        ++sample;
    return std::min(sample, UnitCount());
}

LONGLONG CTestAudioStream::SampleEnd(LONGLONG first) const
{
    // The last media sample may be short: with 10000 frames and buffers of 4410 the third one
    // holds 1180. The cut takes no account of gapAtFrame.
    return std::min(first + static_cast<LONGLONG>(m_config.framesPerBuffer), UnitCount());
}

// Each channel adds a quarter turn to the angle: at n = 0 channel 0 is near 0 and channel 1 near
// its peak of 12000, or 80 above the middle for 8 bits.
int CTestAudioStream::SampleValue(LONGLONG n, int channel) const
{
    const LONGLONG rate = m_config.samplesPerSecond;
    // Reduced to one period before the sine, so the value does not drift with n.
    double angle = 2.0 * kPi * static_cast<double>((1000 * n) % rate) / static_cast<double>(rate) +
                   channel * (kPi / 2.0);
    uint32_t hash = SampleHash(n, channel);
    // The hash adds -1 to 2, so values lie between 47 and 210 and fit an unsigned byte.
    if (m_config.bitsPerSample == 8)
        return 128 + static_cast<int>(std::lround(80.0 * std::sin(angle))) + static_cast<int>(hash & 3u) - 1;
    return static_cast<int>(std::lround(12000.0 * std::sin(angle))) + static_cast<int>(hash & 7u) - 3;
}

int32_t CTestAudioStream::WideSampleValue(LONGLONG n, int channel) const
{
    // The 16 added to the channel picks a hash apart from the one SampleValue uses for it. At 24
    // bits the low byte stays 0, as Fill does not write it.
    const uint32_t fine = SampleHash(n, channel + 16) & (m_config.bitsPerSample == 24 ? 0xFF00u : 0xFFFFu);
    return static_cast<int32_t>(static_cast<uint32_t>(SampleValue(n, channel)) << 16 | fine);
}

float CTestAudioStream::FloatSampleValue(LONGLONG n, int channel) const
{
    const double fine = static_cast<double>(SampleHash(n, channel + 16) & 0xFFFFu) / 65536.0;
    // Summed in double and rounded once to float. The peak is about 0.366 at a gain of 1, so a
    // gain of 3 takes it past 1.0.
    return static_cast<float>((SampleValue(n, channel) + fine) / 32768.0 * m_config.floatGain);
}

long CTestAudioStream::Fill(LONGLONG first, LONGLONG end, BYTE* buffer) const
{
    BYTE* out = buffer;
    const int bytes = m_config.bitsPerSample / 8;
    for (LONGLONG n = first; n < end; ++n) {
        for (int channel = 0; channel < m_config.channels; ++channel) {
            if (m_config.floatingPoint) {
                const float value = FloatSampleValue(n, channel);
                std::memcpy(out, &value, 4);
                out += 4;
                continue;
            }
            if (bytes == 1) {
                *out++ = static_cast<BYTE>(SampleValue(n, channel));
                continue;
            }
            // A 16-bit value moves to the top half so that the loop below serves 16, 24 and 32
            // bits alike. 12000 is 0x2EE0, becomes 0x2EE00000 and is written as E0 2E.
            const uint32_t value = bytes == 2 ? static_cast<uint32_t>(SampleValue(n, channel)) << 16
                                              : static_cast<uint32_t>(WideSampleValue(n, channel));
            // The high bytes of the 32-bit value, little-endian.
            for (int b = 4 - bytes; b < 4; ++b)
                *out++ = static_cast<BYTE>(value >> (8 * b));
        }
    }
    return static_cast<long>(out - buffer);
}

bool CTestAudioStream::GetMediaType(CMediaType* type) const
{
    WAVEFORMATEXTENSIBLE extensible = {};
    WAVEFORMATEX& wave = extensible.Format;
    wave.wFormatTag = m_config.floatingPoint ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    wave.nChannels = m_config.channels;
    wave.nSamplesPerSec = m_config.samplesPerSecond;
    wave.nBlockAlign = static_cast<WORD>(BlockAlign());
    wave.nAvgBytesPerSec = m_config.samplesPerSecond * static_cast<DWORD>(BlockAlign());
    wave.wBitsPerSample = m_config.bitsPerSample;
    wave.cbSize = 0;

    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(m_config.floatingPoint ? &MEDIASUBTYPE_IEEE_FLOAT : &MEDIASUBTYPE_PCM);
    type->SetSampleSize(static_cast<ULONG>(BlockAlign()));
    type->SetTemporalCompression(FALSE);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    if (!m_config.extensible)
        return type->SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof(wave));
    // The speakers of the usual layouts, in the order their samples come.
    static const DWORD kMasks[] = {0, SPEAKER_FRONT_CENTER, SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT,
                                   SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER,
                                   SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT};
    wave.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // Counts the bytes after WAVEFORMATEX alone, 22.
    wave.cbSize = sizeof extensible - sizeof(WAVEFORMATEX);
    extensible.Samples.wValidBitsPerSample = m_config.bitsPerSample;
    // The table is indexed by channel count; from 5 channels on the mask is 0, which assigns no
    // speakers.
    extensible.dwChannelMask = m_config.channels < 5 ? kMasks[m_config.channels] : 0;
    extensible.SubFormat = m_config.floatingPoint ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    return type->SetFormat(reinterpret_cast<const BYTE*>(&extensible), sizeof(extensible));
}
