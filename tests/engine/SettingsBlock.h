// Exporter settings blocks as a host stores them: QuickTime atom containers, built here
// byte by byte (the raw codecs' block, RawCodecsBlock, comes with the shared atom builder).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/quicktime/QuickTimeTypes.h"
#include "tests/support/SettingsAtoms.h"

// A block choosing a video codec and depth and an audio format; the exporter keeps its
// own values for everything else.
std::vector<uint8_t> SettingsBlock(CodecType codec, int16_t depth, OSType audioFormat);
