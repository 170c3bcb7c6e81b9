// The variable-length codes of the H.263 baseline syntax: macroblock type and
// chrominance pattern, luminance pattern, motion vector differences and transform
// coefficient events. Lengths double as the bit costs the encoder's decisions use.
#pragma once

#include <cstdint>

struct VlcCode {
    uint16_t code;
    uint8_t length;
};

// MCBPC of INTRA pictures: index = 4 * (type 3 or 4, as 0 or 1) + CBPC.
extern const VlcCode kMcbpcIntra[8];
// MCBPC of INTER pictures: index = 4 * macroblock type (0 INTER, 1 INTER+Q, 2 INTER4V,
// 3 INTRA, 4 INTRA+Q) + CBPC.
extern const VlcCode kMcbpcInter[20];
// CBPY by the pattern of an INTRA macroblock (Y1 in the high bit); INTER macroblocks
// send the code of the complemented pattern.
extern const VlcCode kCbpy[16];
// Motion vector difference magnitude in half samples, 0 to 32; a sign bit follows
// every code but the one of 0.
extern const VlcCode kMvd[33];

constexpr VlcCode kTcoefEscape = {0x03, 7};
constexpr int kTcoefMaxRun = 63;

// The code of the event (last, run, |level|) without its sign bit, or length 0 when
// the event has none and goes through the escape.
VlcCode TcoefCode(int last, int run, int level);

// Bits of one coefficient event including sign or escape.
inline int TcoefBits(int last, int run, int level)
{
    int magnitude = level < 0 ? -level : level;
    VlcCode vlc = TcoefCode(last, run, magnitude);
    return vlc.length != 0 ? vlc.length + 1 : kTcoefEscape.length + 1 + 6 + 8;
}

// Bits of one motion vector component difference, already wrapped to -32..31.
inline int MvdBits(int difference)
{
    int magnitude = difference < 0 ? -difference : difference;
    return kMvd[magnitude].length + (magnitude != 0 ? 1 : 0);
}
