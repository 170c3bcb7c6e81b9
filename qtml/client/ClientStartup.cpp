#include "qtml/client/ClientStartup.h"

std::atomic<long> CClientStartup::s_mediaLayer{0};
std::atomic<long> CClientStartup::s_movieToolbox{0};

OSErr CClientStartup::InitializeMediaLayer()
{
    ++s_mediaLayer;
    return noErr;
}

void CClientStartup::TerminateMediaLayer()
{
    Decrement(s_mediaLayer);
}

OSErr CClientStartup::EnterMovieToolbox()
{
    ++s_movieToolbox;
    return noErr;
}

void CClientStartup::ExitMovieToolbox()
{
    Decrement(s_movieToolbox);
}

// An end without a start is ignored rather than driving the count below zero.
void CClientStartup::Decrement(std::atomic<long>& count)
{
    long current = count.load();
    while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
}
