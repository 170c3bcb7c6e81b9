// Progress of an export on stderr: on a console a line redrawn in place with a bar, the
// percent, the speed against real time and the time left; otherwise a plain line every
// few seconds and one at the end (a pipe or a log keeps every line, so not too many).
#pragma once

#include <cstdint>
#include <string>

class CProgressLine {
public:
    CProgressLine();
    // Seconds done of the total; a total of 0 is unknown.
    void Show(double done, double total);
    // Ends the console's line; off one, the figures at the end unless just shown.
    void Finish();

    // The figures after wallSeconds of work: the percent, "4.2 of 10.0 s", the speed
    // against real time and the time left, each where it is known, joined by separator.
    static std::string Figures(double done, double total, double wallSeconds, const char* separator);

private:
    double WallSeconds() const;
    void PrintPlain();

    bool m_console;
    uint64_t m_startMs;
    bool m_drawn = false;
    double m_done = 0.0;
    double m_total = 0.0;
    // Off a console: when the last line was printed and what it said.
    double m_lastPrintedWall = 0.0;
    double m_lastPrintedDone = -1.0;
};
