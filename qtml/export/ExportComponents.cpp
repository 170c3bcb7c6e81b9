// What the export layer hands the client: the components of its table, and the
// settings the client's test entry points change.
#include "qtml/client/ComponentTable.h"
#include "qtml/client/ExportTuning.h"

#include <new>

#include "qtml/export/ExportThreads.h"
#include "qtml/export/MovieExporter.h"
#include "qtml/export/StandardCompression.h"

namespace {

constexpr OSType kManufacturer = FourCC("qtml");

template <class T>
ComponentInstanceRecord* Create()
{
    return new (std::nothrow) T;
}

}  // namespace

const ComponentRecord kClientComponents[] = {
    {{MovieExportType, kMovieExport3gppSubType, kManufacturer, canMovieExportFromProcedures, 0},
     &Create<C3gppMovieExporter>},
    {{StandardCompressionType, StandardCompressionSubType, kManufacturer, 0, 0}, &Create<CImageCompression>},
    {{StandardCompressionType, StandardCompressionSubTypeSound, kManufacturer, 0, 0}, &Create<CSoundCompression>},
};
const size_t kClientComponentCount = sizeof kClientComponents / sizeof kClientComponents[0];

void SetExportLargeFileThreshold(int64_t bytes)
{
    C3gppMovieExporter::SetLargeFileThreshold(bytes);
}

void SetExportThreadCount(int count)
{
    CExportThreads::SetCountForTests(count);
}
