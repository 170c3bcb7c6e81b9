#include "qtml/export/ExportDataSource.h"

#include <cstring>

namespace {

// Generous room for any property value, so a procedure that writes a little more than
// the record it was asked for stays inside it.
struct CPropertyValue {
    union {
        Fixed fixed;
        TimeScale timeScale;
        SCSpatialSettings spatial;
        SCTemporalSettings temporal;
        SCDataRateSettings dataRate;
        OSType type;
        UnsignedFixed unsignedFixed;
        int16_t count;
        Boolean flag;
        uint8_t room[64];
    };
};

}  // namespace

OSErr CExportDataSource::Ask(OSType property, void* value, size_t size) const
{
    if (propertyProc == nullptr)
        return paramErr;
    CPropertyValue room;
    std::memset(&room, 0, sizeof room);
    std::memcpy(room.room, value, size);
    OSErr answer = propertyProc(refCon, trackId, property, room.room);
    if (answer == noErr)
        std::memcpy(value, room.room, size);
    return answer;
}
