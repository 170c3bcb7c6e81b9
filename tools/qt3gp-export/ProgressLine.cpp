#include "tools/qt3gp-export/ProgressLine.h"

#include <windows.h>

#include <cstdio>

namespace {

// Off a console, a line at most this often.
constexpr double kPlainEverySeconds = 5.0;
// Below this much work the speed says more about start-up than about the export.
constexpr double kLeastWallForSpeed = 0.5;
constexpr int kBarWidth = 30;

std::string Clock(double seconds)
{
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

CProgressLine::CProgressLine() : m_startMs(GetTickCount64())
{
    DWORD mode = 0;
    m_console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string CProgressLine::Figures(double done, double total, double wallSeconds, const char* separator)
{
    char text[128];
    if (total > 0.0)
        std::snprintf(text, sizeof text, "%d%%%s%.1f of %.1f s", static_cast<int>(100.0 * done / total), separator,
                      done, total);
    else
        std::snprintf(text, sizeof text, "%.1f s", done);
    std::string figures = text;
    if (wallSeconds < kLeastWallForSpeed || !(done > 0.0))
        return figures;
    const double speed = done / wallSeconds;
    std::snprintf(text, sizeof text, "%s%.1fx", separator, speed);
    figures += text;
    if (total > 0.0)
        figures += separator + Clock((total - done) / speed) + " left";
    return figures;
}

double CProgressLine::WallSeconds() const
{
    return static_cast<double>(GetTickCount64() - m_startMs) / 1000.0;
}

void CProgressLine::PrintPlain()
{
    m_lastPrintedWall = WallSeconds();
    m_lastPrintedDone = m_done;
    std::fprintf(stderr, "%s\n", Figures(m_done, m_total, m_lastPrintedWall, ", ").c_str());
}

void CProgressLine::Show(double done, double total)
{
    if (total > 0.0 && done > total)
        done = total;
    m_done = done;
    m_total = total;
    if (!m_console) {
        const bool end = total > 0.0 && done >= total && m_lastPrintedDone < total;
        if (end || WallSeconds() - m_lastPrintedWall >= kPlainEverySeconds)
            PrintPlain();
        return;
    }
    const int filled = total > 0.0 ? static_cast<int>(kBarWidth * done / total) : 0;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    // The spaces at the end cover what a longer line before left.
    std::fprintf(stderr, "\r[%s] %s    ", bar.c_str(), Figures(done, total, WallSeconds(), "  ").c_str());
    std::fflush(stderr);
    m_drawn = true;
}

void CProgressLine::Finish()
{
    if (m_drawn)
        std::fputc('\n', stderr);
    m_drawn = false;
    if (!m_console && m_done != m_lastPrintedDone)
        PrintPlain();
}
