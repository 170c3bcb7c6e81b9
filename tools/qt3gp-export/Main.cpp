// qt3gp-export: a command-line host of the export filter. Renders the built-in test
// pattern or a media file into a 3GP file, with tags and exporter settings.
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/qt3gp-export/ExportOptions.h"
#include "tools/qt3gp-export/ExportSession.h"
#include "tools/qt3gp-export/WideText.h"

int main(int, char**)
{
    // The narrow arguments are in the ANSI code page, which cannot hold every name.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide != nullptr && i < count; ++i)
        arguments.push_back(Utf8(wide[i]));
    LocalFree(wide);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    const int argc = static_cast<int>(argv.size());

    ExportOptions options;
    std::string error;
    if (!ParseExportOptions(argc, argv.data(), options, error)) {
        std::fprintf(stderr, "qt3gp-export: %s\n", error.c_str());
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (options.help) {
        PrintUsage(stdout);
        return kExitWritten;
    }
    if (options.version) {
        std::puts("qt3gp-export " QT3GP_VERSION);
        return kExitWritten;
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
