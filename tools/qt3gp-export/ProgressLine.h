// Progress of an export on stderr: a bar redrawn in place on a console, a plain line
// a second otherwise (a pipe or a file keeps every line).
#pragma once

class CProgressLine {
public:
    CProgressLine();
    // Seconds done of the total; a total of 0 is unknown.
    void Show(double done, double total);
    // Ends the bar's line.
    void Finish();

private:
    bool m_console;
    bool m_drawn = false;
    double m_lastShown = -1.0;
};
