// Why an export run failed, kept by the engine for the filter to report to the graph.
// The first failure of a run is the one that counts: a full disk makes the tag write fail
// too, but the disk is what the user must hear about.
#pragma once

#include <cstdint>

#include "platform/win32.h"

enum class ERunFailure : uint8_t {
    kNone,
    kSystem,        // a Win32 error in systemError: the output file, a write, the client library
    kNoExporter,    // no movie exporter for the subtype could be opened
    kTrackRefused,  // the exporter would not take a track (a size or format it cannot code)
    kExportFailed,  // the exporter failed for another reason
    kTagWrite,      // the movie is complete, its tags could not be written
    kNoMemory,
};

struct RunFailure {
    ERunFailure kind = ERunFailure::kNone;
    DWORD systemError = 0;

    bool Failed() const { return kind != ERunFailure::kNone; }
};
