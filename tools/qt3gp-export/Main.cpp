// qt3gp-export: a command-line host of the export filter. Renders the built-in test
// pattern or a media file into a 3GP file, with tags and exporter settings.
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Arguments.h"
#include "platform/ProgramOutput.h"
#include "tools/qt3gp-export/BatchExport.h"
#include "tools/qt3gp-export/ExportOptions.h"
#include "tools/qt3gp-export/ExportSession.h"

int main(int argc, char** argv)
{
    BufferOutputOffConsole();
    // The narrow arguments are in the ANSI code page, which cannot hold every name.
    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<char*> utf8;
    for (std::string& argument : arguments)
        utf8.push_back(&argument[0]);

    ExportOptions options;
    std::string error;
    if (!ParseExportOptions(static_cast<int>(utf8.size()), utf8.data(), options, error)) {
        // One line, as the user can read it at a glance; the help is one option away.
        std::fprintf(stderr, "qt3gp-export: %s (--help lists the options)\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        PrintUsage(stdout);
        return kExitWritten;
    }
    for (const std::string& warning : OptionWarnings(options))
        std::fprintf(stderr, "qt3gp-export: %s\n", warning.c_str());
    if (options.version) {
        std::puts("qt3gp-export " QT3GP_VERSION);
        return kExitWritten;
    }
    if (!options.outputDir.empty()) {
        CBatchExport batch(options);
        return batch.Run();
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EExitCode code;
    {
        CExportSession session(options);
        code = session.Run();
    }
    CoUninitialize();
    return code;
}
