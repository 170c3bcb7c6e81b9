#include "qtml/client/Startup.h"

std::atomic<long> CStartup::s_mediaLayer{0};
std::atomic<long> CStartup::s_movieToolbox{0};

OSErr CStartup::InitializeMediaLayer()
{
    ++s_mediaLayer;
    return noErr;
}

void CStartup::TerminateMediaLayer()
{
    Decrement(s_mediaLayer);
}

OSErr CStartup::EnterMovieToolbox()
{
    ++s_movieToolbox;
    return noErr;
}

void CStartup::ExitMovieToolbox()
{
    Decrement(s_movieToolbox);
}

// An end without a start is ignored rather than driving the count below zero.
void CStartup::Decrement(std::atomic<long>& count)
{
    long current = count.load();
    while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
}
