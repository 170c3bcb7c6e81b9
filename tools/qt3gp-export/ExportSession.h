// One run of qt3gp-export: the graph from a source (the test pattern or a file, through
// the system's source and splitter filters) into the export filter, the filter's
// settings from the options, the run with progress, and what was written.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>

#include "tools/qt3gp-export/ExportOptions.h"

enum EExitCode {
    kExitWritten = 0,
    kExitUsage = 1,
    kExitBadInput = 2,
    kExitOutputNotWritable = 3,
    kExitRefusedType = 4,
    kExitExportFailed = 5,
    kExitSettingsFile = 6,
};

class CExportSession {
public:
    explicit CExportSession(const ExportOptions& options) : m_options(options) {}
    CExportSession(const CExportSession&) = delete;
    CExportSession& operator=(const CExportSession&) = delete;
    ~CExportSession();

    // Messages go to stderr, the summary to stdout.
    EExitCode Run();

private:
    EExitCode PrepareFilter();
    EExitCode ApplyOptions();
    EExitCode SaveSettingsFromDialog();
    EExitCode BuildGraph();
    EExitCode ConnectFile();
    // Connects an output pin onto whichever of the filter's pins takes it, with the
    // system's filters between; false when neither does.
    bool ConnectOntoFilter(IPin* output);
    EExitCode RunGraph();
    void PrintSummary() const;
    bool IsConnected(IPin* pin) const;

    const ExportOptions& m_options;
    std::string m_outputPath;
    const char* m_filterOrigin = "";
    IBaseFilter* m_filter = nullptr;
    IPin* m_videoIn = nullptr;
    IPin* m_audioIn = nullptr;
    IGraphBuilder* m_graph = nullptr;
    double m_totalSeconds = 0.0;
    double m_doneSeconds = 0.0;
};
