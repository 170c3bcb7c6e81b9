// A data source added to the exporter: the track it feeds and the two procedures that
// answer for it.
#pragma once

#include "platform/quicktime/QuickTimeTypes.h"

struct CExportDataSource {
    OSType trackType;  // 'vide' or 'soun'
    TimeScale timeScale;
    int32_t trackId;
    MovieExportGetPropertyUPP propertyProc;
    MovieExportGetDataUPP dataProc;
    void* refCon;
};
