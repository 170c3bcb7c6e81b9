// QuickTime for the lifetime of one owner (each export filter holds one): the media layer
// and the movie toolbox are started at construction and ended at destruction. Only an
// object whose own start-up succeeded ends them, so an owner whose start-up failed never
// shuts QuickTime down under another owner that still uses it.
#pragma once

#include <atomic>

class CQuickTimeStartup {
public:
    CQuickTimeStartup();
    CQuickTimeStartup(const CQuickTimeStartup&) = delete;
    CQuickTimeStartup& operator=(const CQuickTimeStartup&) = delete;
    virtual ~CQuickTimeStartup();

    bool IsStarted() const { return m_started; }
    // How many start-up objects of the process have QuickTime started.
    static long StartCount() { return s_startCount; }

private:
    bool m_started = false;
    static std::atomic<long> s_startCount;
};
