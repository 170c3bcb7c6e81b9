// A data source added to the exporter: the track it feeds and the two procedures that
// answer for it.
#pragma once

#include <cstddef>

#include "platform/quicktime/QuickTimeTypes.h"

struct CExportDataSource {
    OSType trackType;  // 'vide' or 'soun'
    TimeScale timeScale;
    int32_t trackId;
    MovieExportGetPropertyUPP propertyProc;
    MovieExportGetDataUPP dataProc;
    void* refCon;

    // The property procedure's answer; value (size bytes) changes only when it is noErr.
    OSErr Ask(OSType property, void* value, size_t size) const;
};
