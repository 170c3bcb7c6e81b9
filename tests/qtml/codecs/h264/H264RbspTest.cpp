// NAL unit bits without and with emulation prevention: every two zero bytes followed by
// a byte of 3 or less take a 3 between them on the way out and lose it on the way in,
// and fields read back as written.
#include <gtest/gtest.h>

#include <vector>

#include "qtml/codecs/h264/H264Rbsp.h"

namespace {

std::vector<uint8_t> Escaped(const std::vector<uint8_t>& raw)
{
    CH264Rbsp rbsp;
    for (uint8_t byte : raw)
        rbsp.AppendBits(byte, 8);
    std::vector<uint8_t> unit;
    rbsp.AppendLengthPrefixed(unit);
    return unit;
}

std::vector<uint8_t> Read(const std::vector<uint8_t>& unit)
{
    CH264Rbsp rbsp(unit.data(), unit.size());
    std::vector<uint8_t> raw;
    for (uint32_t byte = rbsp.ReadBits(8); !rbsp.Overrun(); byte = rbsp.ReadBits(8))
        raw.push_back(static_cast<uint8_t>(byte));
    return raw;
}

}  // namespace

TEST(H264Rbsp, EmulationPreventionGoesInWhereAStartCodeCouldBeReadAndComesOutAgain)
{
    struct Case {
        std::vector<uint8_t> raw;
        std::vector<uint8_t> unit;  // without its length
    };
    const Case cases[] = {
        {{0x41, 0x00, 0x00, 0x00}, {0x41, 0x00, 0x00, 0x03, 0x00}},
        {{0x41, 0x00, 0x00, 0x01}, {0x41, 0x00, 0x00, 0x03, 0x01}},
        {{0x41, 0x00, 0x00, 0x02, 0x80}, {0x41, 0x00, 0x00, 0x03, 0x02, 0x80}},
        {{0x41, 0x00, 0x00, 0x03}, {0x41, 0x00, 0x00, 0x03, 0x03}},
        {{0x41, 0x00, 0x00, 0x04}, {0x41, 0x00, 0x00, 0x04}},
        {{0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, {0x41, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x01}},
        {{0x41, 0x00, 0x01, 0x00, 0x00, 0x80}, {0x41, 0x00, 0x01, 0x00, 0x00, 0x80}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> unit = Escaped(c.raw);
        ASSERT_EQ(unit.size(), 4 + c.unit.size());
        EXPECT_EQ(unit[3], c.unit.size());
        EXPECT_EQ(std::vector<uint8_t>(unit.begin() + 4, unit.end()), c.unit);
        EXPECT_EQ(Read(c.unit), c.raw);
    }
}

TEST(H264Rbsp, FieldsReadBackAsWrittenAndOverwrittenInPlace)
{
    CH264Rbsp written;
    const uint32_t golomb[] = {0, 1, 2, 3, 7, 255, 36864, 0xFFFFFFFEu};
    written.AppendBits(0x65, 8);
    for (uint32_t value : golomb)
        written.AppendExpGolomb(value);
    written.AppendBits(0x5A5A, 16);
    written.AppendTrailingBits();
    std::vector<uint8_t> unit;
    written.AppendLengthPrefixed(unit);

    CH264Rbsp read(unit.data() + 4, unit.size() - 4);
    EXPECT_EQ(read.ReadBits(8), 0x65u);
    for (uint32_t value : golomb)
        EXPECT_EQ(read.ReadExpGolomb(), value);
    const size_t at = read.Position();
    EXPECT_EQ(read.ReadBits(16), 0x5A5Au);
    EXPECT_EQ(read.ReadBits(1), 1u) << "the stop bit";
    EXPECT_FALSE(read.Overrun());
    EXPECT_TRUE(read.Overwrite(at, 0x0000, 16));
    EXPECT_FALSE(read.Overwrite(at + 16, 0, 16)) << "past the end";
    std::vector<uint8_t> patched;
    read.AppendLengthPrefixed(patched);
    CH264Rbsp again(patched.data() + 4, patched.size() - 4);
    again.ReadBits(8);
    for (uint32_t value : golomb)
        EXPECT_EQ(again.ReadExpGolomb(), value);
    EXPECT_EQ(again.ReadBits(16), 0u);
    EXPECT_EQ(again.ReadBits(1), 1u);
    EXPECT_FALSE(again.Overrun());

    // Past the end: zeros, and an exp-Golomb code that never ends is no value.
    EXPECT_EQ(again.ReadBits(32), 0u);
    EXPECT_TRUE(again.Overrun());
    const uint8_t zeros[] = {0x00, 0x00, 0x00, 0x00, 0x00};
    CH264Rbsp endless(zeros, sizeof zeros);
    EXPECT_EQ(endless.ReadExpGolomb(), 0u);
    EXPECT_TRUE(endless.Overrun());
}
