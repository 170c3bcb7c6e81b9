#include "qtml/codecs/mpeg4/VideoObjectLayer.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kStartCodePrefix = 0x000001;
constexpr uint32_t kVisualObjectSequenceStart = 0xB0;
constexpr uint32_t kVisualObjectStart = 0xB5;
constexpr uint32_t kVideoObjectStart = 0x00;
constexpr uint32_t kVideoObjectLayerStart = 0x20;
constexpr uint32_t kVopStart = 0xB6;
constexpr uint32_t kSimpleObjectType = 1;
constexpr uint32_t kVideoIdentifier = 1;
constexpr uint32_t kSquarePixels = 1;
constexpr uint32_t kMaxResolution = 65535;
// Vectors within -16..15.5; the resync marker of a P-VOP grows with it.
constexpr uint32_t kForwardFcode = 1;
// How far a frame rate may be from an exact count of ticks a second, per tick of a
// frame: more than a 16.16 rate or a rate rounded to 29.97 misses by.
constexpr double kClockTolerancePerTick = 1e-4;

void StartCode(CH263BitWriter& writer, uint32_t code)
{
    writer.Put(kStartCodePrefix, 24);
    writer.Put(code, 8);
}

uint32_t Gcd(uint32_t a, uint32_t b)
{
    while (b != 0) {
        uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

} // namespace

void WriteMpeg4Stuffing(CH263BitWriter& writer)
{
    writer.Put(0, 1);
    while (writer.BitCount() % 8 != 0)
        writer.Put(1, 1);
}

bool CVideoObjectLayer::IsCodableSize(int width, int height)
{
    // 13-bit fields; 4:2:0 wants even sizes, and the frame path multiples of 4.
    return width >= 4 && height >= 4 && width <= 8191 && height <= 8191 && width % 4 == 0 && height % 4 == 0;
}

bool CVideoObjectLayer::Open(int width, int height, double frameRate)
{
    if (!IsCodableSize(width, height) || !(frameRate > 0.0 && frameRate <= 1000.0))
        return false;
    m_width = width;
    m_height = height;
    // macroblock_number takes the bits that count the VOP's macroblocks, at least one.
    const uint32_t macroblocks = static_cast<uint32_t>(((width + 15) / 16) * ((height + 15) / 16));
    m_macroblockNumberBits = 1;
    while ((1u << m_macroblockNumberBits) < macroblocks)
        ++m_macroblockNumberBits;
    m_resolution = 0;
    // The NTSC rates tick in 1001ths; otherwise the smallest whole clock that counts
    // the rate exactly, or failing that a clock of milliseconds per frame.
    const uint32_t tryFirst[] = {1, 1001};
    auto exact = [frameRate](uint32_t ticks, uint32_t& resolution) {
        const double clock = frameRate * ticks;
        const long rounded = std::lround(clock);
        if (rounded < 1 || rounded > static_cast<long>(kMaxResolution) || std::fabs(clock - rounded) > kClockTolerancePerTick * ticks)
            return false;
        resolution = static_cast<uint32_t>(rounded);
        return true;
    };
    for (uint32_t ticks : tryFirst) {
        if (m_resolution == 0 && exact(ticks, m_resolution))
            m_increment = ticks;
    }
    for (uint32_t ticks = 2; ticks <= 1000 && m_resolution == 0; ++ticks) {
        if (exact(ticks, m_resolution))
            m_increment = ticks;
    }
    if (m_resolution == 0) {
        m_resolution = 1000;
        m_increment = static_cast<uint32_t>(std::max(1L, std::lround(1000.0 / frameRate)));
    }
    const uint32_t common = Gcd(m_resolution, m_increment);
    m_resolution /= common;
    m_increment /= common;
    // vop_time_increment takes the bits that hold resolution - 1, at least one.
    m_incrementBits = 1;
    while ((m_resolution - 1) >> m_incrementBits != 0)
        ++m_incrementBits;
    return true;
}

void CVideoObjectLayer::WriteConfig(CH263BitWriter& writer, uint8_t profileAndLevel) const
{
    StartCode(writer, kVisualObjectSequenceStart);
    writer.Put(profileAndLevel, 8);

    StartCode(writer, kVisualObjectStart);
    writer.Put(0, 1); // no visual object identifier
    writer.Put(kVideoIdentifier, 4);
    writer.Put(0, 1); // no video signal type
    WriteMpeg4Stuffing(writer);

    StartCode(writer, kVideoObjectStart);

    StartCode(writer, kVideoObjectLayerStart);
    writer.Put(0, 1); // not random accessible as a whole
    writer.Put(kSimpleObjectType, 8);
    writer.Put(0, 1); // no object layer identifier
    writer.Put(kSquarePixels, 4);
    writer.Put(1, 1); // control parameters follow
    writer.Put(1, 2); // 4:2:0
    writer.Put(1, 1); // low delay
    writer.Put(0, 1); // no VBV parameters
    writer.Put(0, 2); // rectangular
    writer.Put(1, 1); // marker
    writer.Put(m_resolution, 16);
    writer.Put(1, 1); // marker
    writer.Put(1, 1); // fixed VOP rate
    writer.Put(m_increment, m_incrementBits);
    writer.Put(1, 1); // marker
    writer.Put(static_cast<uint32_t>(m_width), 13);
    writer.Put(1, 1); // marker
    writer.Put(static_cast<uint32_t>(m_height), 13);
    writer.Put(1, 1); // marker
    writer.Put(0, 1); // progressive
    writer.Put(1, 1); // no overlapped block motion compensation
    writer.Put(0, 1); // no sprites
    writer.Put(0, 1); // 8 bits per sample
    writer.Put(0, 1); // H.263 quantisation
    writer.Put(1, 1); // no complexity estimation
    writer.Put(0, 1); // resync markers
    writer.Put(0, 1); // no data partitioning
    writer.Put(0, 1); // no scalability
    WriteMpeg4Stuffing(writer);
}

void CVideoObjectLayer::WriteVopHeader(CH263BitWriter& writer, bool intra, int qp, uint32_t frameNumber) const
{
    StartCode(writer, kVopStart);
    writer.Put(intra ? 0 : 1, 2);
    // Whole seconds since the last VOP as ones, then the ticks within the second.
    const uint64_t ticks = static_cast<uint64_t>(frameNumber) * m_increment;
    const uint64_t second = ticks / m_resolution;
    const uint64_t lastSecond = frameNumber > 0 ? (ticks - m_increment) / m_resolution : 0;
    for (uint64_t i = lastSecond; i < second; ++i)
        writer.Put(1, 1);
    writer.Put(0, 1);
    writer.Put(1, 1); // marker
    writer.Put(static_cast<uint32_t>(ticks % m_resolution), m_incrementBits);
    writer.Put(1, 1); // marker
    writer.Put(1, 1); // coded
    if (!intra)
        writer.Put(0, 1); // rounding type 0: halves round up, as H.263's
    writer.Put(0, 3); // INTRA DC by its own VLC at every quantiser
    writer.Put(static_cast<uint32_t>(qp), 5);
    if (!intra)
        writer.Put(kForwardFcode, 3);
}

void CVideoObjectLayer::WritePacketHeader(CH263BitWriter& writer, bool intra, int firstMacroblock, int qp) const
{
    const int zeros = intra ? 16 : 15 + static_cast<int>(kForwardFcode);
    writer.Put(0, zeros);
    writer.Put(1, 1);
    writer.Put(static_cast<uint32_t>(firstMacroblock), m_macroblockNumberBits);
    writer.Put(static_cast<uint32_t>(qp), 5);
    writer.Put(0, 1); // no header extension
}
