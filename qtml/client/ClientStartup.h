// The media layer and the movie toolbox, each with a nesting count: every successful
// start needs its own end. Components can be found and opened only while the media
// layer is started.
#pragma once

#include <atomic>

#include "platform/quicktime/QuickTimeTypes.h"

class CClientStartup {
public:
    static OSErr InitializeMediaLayer();
    static void TerminateMediaLayer();
    static OSErr EnterMovieToolbox();
    static void ExitMovieToolbox();
    static bool IsMediaLayerStarted() { return s_mediaLayer > 0; }

private:
    static void Decrement(std::atomic<long>& count);

    static std::atomic<long> s_mediaLayer;
    static std::atomic<long> s_movieToolbox;
};
