// One run of qt3gp-export: the graph from a source (the test pattern, an AVI through the
// tool's own reader, or any file through the system's source and splitter filters) into
// the export filter, the filter's settings from the options, the run with progress, and
// what was written.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <memory>
#include <string>
#include <vector>

#include "include/qt3gpsink.h"
#include "platform/directshow/ComRef.h"
#include "tools/qt3gp-export/AviFile.h"
#include "tools/qt3gp-export/Deadline.h"
#include "tools/qt3gp-export/Interruption.h"
#include "tools/qt3gp-export/ExportOptions.h"
#include "tools/qt3gp-export/MovieSummary.h"
#include "tools/qt3gp-export/SettingsBlock.h"
#include "tools/qt3gp-export/SizeBudget.h"
#include "tools/qt3gp-export/SrtReader.h"
#include "tools/qt3gp-export/StagedOutput.h"

enum EExitCode {
    kExitWritten = 0,
    kExitUsage = 1,
    kExitBadInput = 2,
    kExitOutputNotWritable = 3,
    kExitRefusedType = 4,
    kExitExportFailed = 5,
    kExitSettingsFile = 6,
    kExitInputCutOff = 7,
    kExitInterrupted = 130,
};

class CExportSession {
public:
    explicit CExportSession(const ExportOptions& options) : m_options(options) {}
    CExportSession(const CExportSession&) = delete;
    CExportSession& operator=(const CExportSession&) = delete;

    // Messages go to stderr, the summary to stdout.
    EExitCode Run();

private:
    // The input is readable and not the output, a lone argument does not name a file
    // that is not a movie, and an existing output may be replaced: all before anything
    // is written.
    EExitCode CheckFiles();
    EExitCode PrepareFilter();
    EExitCode ApplyOptions();
    // The exporter settings block: the --settings file or the filter's own, with the
    // options set over it.
    EExitCode ApplySettingsBlock(IQuickTimeExporterSettings* settings);
    EExitCode SaveSettingsFromDialog();
    EExitCode BuildGraph();
    EExitCode ConnectFile();
    // An AVI whose streams the filter takes as stored is read by the tool's own source;
    // false, with nothing of it left in the graph, for any other file, and with the
    // reason in refusal for an AVI whose headers do not hold together.
    bool ConnectAviSource(std::string& refusal);
    // The system's source and splitter, and any decoders they bring in.
    EExitCode ConnectThroughSystem();
    // Connects an output pin onto whichever of the filter's pins takes it, with the
    // system's filters between; false when neither does.
    bool ConnectOntoFilter(IPin* output);
    // The filter's pins the run fills: both, or the one kind asked for.
    std::vector<IPin*> WantedPins() const;
    bool AllWantedConnected() const;
    // Whether an output of the graph that is still free carries a stream of this kind.
    bool HasFreeStream(const GUID& majorType) const;
    // --max-size: the rates the length leaves room for, or exit 1 before anything is
    // encoded when even the lowest do not fit.
    EExitCode PlanSize();
    EExitCode ApplyRates();
    // One pass, and under --max-size as many more as the size needs, each in a graph
    // built anew, over the same temporary file.
    EExitCode RunPasses(const CInterruption& interruption);
    // Whether the temporary file is within --max-size; when not, says so with the rates
    // of the pass that wrote it.
    bool WithinMaxSize(long videoRate, long audioRate) const;
    EExitCode RunGraph(const CInterruption& interruption);
    // Gives the system's filters the time they have anew, when they read the input.
    void KeepSystemAnswering();
    // Every stream the filter took has its track in the file.
    EExitCode CheckWritten();
    // The cues as a timed text track, in a copy of the file that then takes its place.
    EExitCode AddSubtitles();
    EExitCode Commit();
    // An AVI input whose data ends before its RIFF does: the export holds what there is.
    bool IsInputCutOff() const;
    // The longest of what the headers of the streams written promise, in seconds.
    double PromisedSeconds() const;
    void PrintSummary() const;
    bool IsConnected(IPin* pin) const;

    const ExportOptions& m_options;
    std::string m_outputPath;
    CStagedOutput m_staged;
    CSrtReader m_subtitles;
    // The input's layout when it is an AVI file, whichever filters read it.
    CAviFile m_avi;
    bool m_inputIsAvi = false;
    // The input goes through the system's filters, which may never answer.
    bool m_throughSystem = false;
    CDeadline m_deadline;
    CMovieSummary m_written;
    uint32_t m_videoCodec = 0;  // the codec type the settings choose
    uint32_t m_audioFormat = 0;  // the compression type the settings choose
    // The settings as the export has them, the options set over them.
    CSettingsBlock m_block;
    // --max-size, else the settings' own limit; 0: none.
    uint64_t m_maxSize = 0;
    std::unique_ptr<CSizeBudget> m_budget;
    // What the subtitles add to the file, once each pass is written.
    uint64_t m_textBytes = 0;
    long m_videoRateAsked = 0;  // bits a second, from --video-rate or the settings; 0: none
    const char* m_filterOrigin = "";
    // Released in the reverse order: the pins, the graph, then the filter.
    CComRef<IBaseFilter> m_filter;
    CComRef<IGraphBuilder> m_graph;
    CComRef<IPin> m_audioIn;
    CComRef<IPin> m_videoIn;
    double m_totalSeconds = 0.0;
    double m_doneSeconds = 0.0;
    bool m_interrupted = false;
    // The user let the export replace the output that exists.
    bool m_replaceOutput = false;
};
