#include "filter/FailureResult.h"

#include "include/qt3gpsink.h"

HRESULT FailureResult(const RunFailure& failure)
{
    switch (failure.kind) {
    case ERunFailure::kNone:
        return S_OK;
    case ERunFailure::kSystem:
        return HRESULT_FROM_WIN32(failure.systemError);
    case ERunFailure::kTrackRefused:
        return QT3GP_E_TRACK_REFUSED;
    case ERunFailure::kTagWrite:
        return QT3GP_E_TAG_WRITE_FAILED;
    case ERunFailure::kNoMemory:
        return E_OUTOFMEMORY;
    case ERunFailure::kNoExporter:
    case ERunFailure::kExportFailed:
        break;
    }
    return QT3GP_E_EXPORT_FAILED;
}
