// The variable-length codes MPEG-4 Visual adds to those it shares with H.263 (MCBPC,
// CBPY, motion vector differences and the INTER coefficient events): a coefficient
// table of its own for INTRA blocks, the sizes of INTRA DC differences, and escapes in
// three steps (level offset, run offset, fixed length) in place of H.263's one.
#pragma once

#include <cstdint>

#include "qtml/codecs/h263/H263BitWriter.h"
#include "qtml/codecs/h263/VlcTables.h"

// The code of the INTRA event (last, run, |level|) without its sign bit, or length 0.
VlcCode Mpeg4IntraTcoefCode(int last, int run, int level);
// The largest |level| a table codes for (last, run), 0 when none; and the longest run
// it codes for (last, |level|), -1 when none. The escapes lean on both.
int Mpeg4MaxLevel(bool intraTable, int last, int run);
int Mpeg4MaxRun(bool intraTable, int last, int level);

// dct_dc_size codes by size 0..12.
extern const VlcCode kMpeg4LumaDcSize[13];
extern const VlcCode kMpeg4ChromaDcSize[13];

// One coefficient event, |level| 1..2047, by the table, an escape with an offset, or
// the fixed-length escape. Answers the bits written.
int WriteMpeg4Event(CH263BitWriter& writer, bool intraTable, int last, int run, int level);
// Bits the event takes, as WriteMpeg4Event would write it.
int Mpeg4EventBits(bool intraTable, int last, int run, int level);
// The events of levels[first..63] in scan order; nothing when all are zero.
void WriteMpeg4Coefficients(CH263BitWriter& writer, const int16_t levels[64], int first, bool intraTable);
int Mpeg4CoefficientBits(const int16_t levels[64], int first, bool intraTable);
// An INTRA block's DC difference from its prediction, luminance or chrominance sizes.
void WriteMpeg4IntraDc(CH263BitWriter& writer, int difference, bool luma);
