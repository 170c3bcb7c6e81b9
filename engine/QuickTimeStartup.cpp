/*
 * Brings QuickTime up in two steps, media layer first, and takes it down in reverse.
 */
#include "engine/QuickTimeStartup.h"

#include "platform/quicktime/QuickTimeLibrary.h"

std::atomic<long> CQuickTimeStartup::s_startCount{0};

CQuickTimeStartup::CQuickTimeStartup()
{
    const CQuickTimeLibrary* qt = CQuickTimeLibrary::Get();
    if (qt == nullptr || qt->InitializeQTML(0) != noErr)
        return;
    if (qt->EnterMovies() != noErr) {
        // The destructor skips an object that is not started, so the half that did start must end
        // here.
        qt->TerminateQTML();
        return;
    }
    m_started = true;
    ++s_startCount;
}

CQuickTimeStartup::~CQuickTimeStartup()
{
    if (!m_started)
        return;
    const CQuickTimeLibrary* qt = CQuickTimeLibrary::Get();
    qt->ExitMovies();
    qt->TerminateQTML();
    --s_startCount;
}
