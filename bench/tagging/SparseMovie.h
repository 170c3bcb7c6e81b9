// Bench fixtures: MP4 files of any media size that cost almost no disk. One AAC track whose
// samples cover the whole 'mdat', so a tool that copies the media really copies all of it;
// the media bytes themselves are holes. The sample count is fixed, so 'moov' has the same
// size whatever the media size and only the media size varies between fixtures.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

constexpr uint32_t kSampleCount = 4096;

// Writes the movie, with a 'free' box of padding bytes after a 'moov' that comes first
// (none for 0); false on any file error. moovSize receives the size of its 'moov'.
bool WriteSparseMovie(const std::string& path, uint64_t mediaBytes, bool moovFirst, uint32_t padding,
                      uint32_t& moovSize);
// Copies only the data extents of a file and leaves its holes as holes, then flushes it.
bool CopySparse(const std::string& from, const std::string& to);

}  // namespace bench
