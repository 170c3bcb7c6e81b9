// The coded video's rate against the rate asked, read back from the finished file: the
// encoders follow the rate down to what their coarsest step holds, and below that a
// picture size and frame rate write more than asked. The file is good; the user hears
// why it is larger than the budget.
#pragma once

#include <string>

struct TrackSummary;

// A line when the video track holds more than 10 % over rateAsked bits a second, naming
// both rates and what would hold it; empty for uncompressed video, no rate asked (0) or
// a track within it.
std::string RateShortfallWarning(long rateAsked, const TrackSummary& video);
