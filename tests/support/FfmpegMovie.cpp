#include "tests/support/FfmpegMovie.h"

#include <gtest/gtest.h>

#include "tests/support/RequiredTools.h"
#include "tests/support/ShellCommand.h"

namespace {

const bool kTools = CRequiredTools::Add({ETool::kFfmpeg});

}  // namespace

// GoogleTest finds this overload by the argument's type and uses it when it prints a layout.
void PrintTo(MovieLayout layout, std::ostream* out)
{
    switch (layout) {
    case MovieLayout::kMoovLast:
        *out << "moov last";
        break;
    case MovieLayout::kMoovFirst:
        *out << "moov first";
        break;
    case MovieLayout::kThirdGeneration:
        *out << "3GP";
        break;
    }
}

std::string MakeFfmpegMovie(const CScratchFolder& folder, MovieLayout layout)
{
    std::string path = folder.File(layout == MovieLayout::kThirdGeneration ? "movie.3gp" : "movie.mp4");
    std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10 "
                          "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -c:v mpeg4 -c:a aac "
                          "-metadata title='Old title' -metadata artist='Old artist' ";
    // ffmpeg writes 'moov' after the media data unless faststart moves it to the front.
    if (layout == MovieLayout::kMoovFirst)
        command += "-movflags +faststart ";
    if (layout == MovieLayout::kThirdGeneration)
        command += "-f 3gp ";
    // A failed run is recorded but the path is still returned.
    CCommandResult made = RunCommand(command + ShellQuoted(path), true);
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return path;
}
