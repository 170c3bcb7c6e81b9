// What the client's test entry points change in the export layer, which defines these.
#pragma once

#include <cstdint>

// Files whose media data reaches this many bytes get 64-bit offsets; 0: 4 GiB again.
void SetExportLargeFileThreshold(int64_t bytes);
// How many threads exports use; 0: the machine's processor count again.
void SetExportThreadCount(int count);
