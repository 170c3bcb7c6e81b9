/*
 * Writes progress to stderr in a form chosen once, in the constructor, by whether stderr is a
 * console. Show may be called as often as the caller likes; Finish ends a drawn bar so that later
 * output starts on its own line.
 */
#include "tools/qt3gp-export/ProgressLine.h"

#include <windows.h>

#include <cstdio>

CProgressLine::CProgressLine()
{
    DWORD mode = 0;
    m_console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void CProgressLine::Show(double done, double total)
{
    if (total > 0.0 && done > total)
        done = total;
    if (!m_console) {
        // Waits for a full second since the last line, but lets the end through once: after 10.0
        // of 10.4, the 10.4 is still printed. Starting m_lastShown at -1 lets a first call with 0
        // print.
        if (done - m_lastShown < 1.0 && !(total > 0.0 && done >= total && m_lastShown < total))
            return;
        m_lastShown = done;
        if (total > 0.0)
            std::fprintf(stderr, "%.1f of %.1f s\n", done, total);
        else
            std::fprintf(stderr, "%.1f s\n", done);
        return;
    }
    constexpr int kWidth = 40;
    // 2.5 of 10 seconds fills 10 of the 40 places; an unknown total fills none.
    int filled = total > 0.0 ? static_cast<int>(kWidth * done / total) : 0;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %6.1f of %.1f s", bar, done, total);
    std::fflush(stderr);
    m_drawn = true;
}

void CProgressLine::Finish()
{
    if (m_drawn)
        std::fputc('\n', stderr);
    m_drawn = false;
}
