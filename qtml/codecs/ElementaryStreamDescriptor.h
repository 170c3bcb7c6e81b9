// The 'esds' box of an MPEG-4 elementary stream in a sample entry: the ES descriptor
// with the decoder configuration (object type, stream type, buffer size, bit rates and
// the decoder's specific info) and the SL configuration MP4 files use. AAC and MPEG-4
// Visual both carry one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qtml/file/AtomWriter.h"

struct CElementaryStreamDescription {
    uint8_t objectTypeIndication;
    uint8_t streamType;
    uint32_t bufferSizeBytes;  // 24 bits
    uint32_t maxBitRate;
    uint32_t averageBitRate;
    const uint8_t* specificInfo;
    size_t specificInfoSize;
};

void WriteElementaryStreamDescriptors(CAtomWriter& atoms, const CElementaryStreamDescription& stream);
