// Fixture movies made by ffmpeg at test time, for the tag writer and qt3gp-tag to work on
// files no one here wrote.
#pragma once

#include <ostream>
#include <string>

#include "tests/support/ScratchFiles.h"

enum class MovieLayout { kMoovLast, kMoovFirst, kThirdGeneration };

void PrintTo(MovieLayout layout, std::ostream* out);

// One second of video and sound with ffmpeg's own tags ("Old title", "Old artist" and
// its encoder) in a 'udta' of its own, in the folder; its path.
std::string MakeFfmpegMovie(const CScratchFolder& folder, MovieLayout layout);
