// qt3gp-export --output-dir: each input exported on its own, by a process of the tool
// itself, a few at a time. A line per file as it ends and a total at the end; a file
// that fails fails alone.
#pragma once

#include <string>
#include <vector>

#include "tools/qt3gp-export/ExportOptions.h"
#include "tools/qt3gp-export/ExportSession.h"
#include "tools/qt3gp-export/WideText.h"

// Where a batch writes an input: DIR/NAME.3gp (.3g2 for a 3GPP2 file), NAME the input's
// without its extension.
std::string BatchOutputPath(const std::string& folder, const std::string& input, bool threeGpp2);

// The worse of two files' exit codes: an interruption above all, then the highest
// failure, then a cut-off input (written with what there was), then written.
EExitCode WorseExit(EExitCode first, EExitCode second);

class CBatchExport {
public:
    explicit CBatchExport(const ExportOptions& options) : m_options(options) {}
    CBatchExport(const CBatchExport&) = delete;
    CBatchExport& operator=(const CBatchExport&) = delete;

    // The worst of the files' exit codes.
    EExitCode Run();

private:
    // The subtitles read, the folder exists and no two inputs would be written to one
    // output.
    EExitCode CheckOutputs();
    // The command line of the single export of one input.
    WideString CommandLine(const WideString& program, size_t file) const;
    // Prints what the file's export wrote and its line; its exit code.
    EExitCode Report(size_t file, unsigned long code, const std::string& output, const std::string& errors,
                     double seconds);

    const ExportOptions& m_options;
    std::vector<std::string> m_outputs;
    size_t m_ended = 0;
};
