#include "tools/qt3gp-export/RateShortfall.h"

#include <cstdio>

#include "tools/qt3gp-export/MovieSummary.h"

namespace {

// The rate control's own tolerance: within it the rate asked is the rate written.
constexpr double kTolerance = 1.10;
constexpr uint32_t kRawCodec = 0x72617720;  // 'raw '

}  // namespace

std::string RateShortfallWarning(long rateAsked, const TrackSummary& video)
{
    if (rateAsked <= 0 || video.codec == kRawCodec || video.seconds <= 0.0 || video.sampleCount == 0)
        return std::string();
    const double written = static_cast<double>(video.bytes) * 8.0 / video.seconds;
    if (written <= rateAsked * kTolerance)
        return std::string();
    char line[256];
    std::snprintf(line, sizeof line,
                  "the video was written at %.0f bit/s, over the %ld bit/s asked: %s at %ux%u and %.2f frames/s "
                  "needs more; a smaller --size or a lower --frame-rate holds the rate",
                  written, rateAsked, CMovieSummary::CodecName(video.codec).c_str(), video.width, video.height,
                  video.sampleCount / video.seconds);
    return line;
}
