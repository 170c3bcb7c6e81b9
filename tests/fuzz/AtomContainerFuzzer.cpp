// Exporter settings containers from hosts are untrusted: the reader must turn down
// whatever is malformed without reading outside it, and whatever it takes must come
// back out the same after a write and a second read.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qtml/file/AtomContainerWriter.h"
#include "qtml/export/ExportSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    CExportSettings settings;
    if (!settings.Read(data, static_cast<uint32_t>(size)))
        return 0;
    CAtomContainerWriter first;
    if (!settings.Write(first))
        std::abort();
    CExportSettings again;
    if (!again.Read(first.Bytes(), first.Size()))
        std::abort();
    CAtomContainerWriter second;
    if (!again.Write(second) || second.Size() != first.Size() ||
        std::memcmp(second.Bytes(), first.Bytes(), first.Size()) != 0)
        std::abort();
    return 0;
}
