#include "tools/qt3gp-export/BatchExport.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "tools/qt3gp-export/ChildExport.h"
#include "tools/qt3gp-export/Interruption.h"
#include "tools/qt3gp-export/OutputFiles.h"
#include "tools/qt3gp-export/SrtReader.h"
#include "tools/qt3gp-export/WideText.h"

namespace {

// How often the batch looks for an interruption while its exports run.
constexpr DWORD kPollMs = 100;

int Rank(EExitCode code)
{
    if (code == kExitWritten)
        return 0;
    if (code == kExitInputCutOff)
        return 1;
    if (code == kExitInterrupted)
        return 1000;
    return 2 + code;
}

bool IsKnownExit(unsigned long code)
{
    return code <= kExitInputCutOff || code == kExitInterrupted;
}

// The quoting the C runtime and CommandLineToArgvW undo.
void AppendArgument(WideString& line, const WideString& argument)
{
    if (!line.empty())
        line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == WideString::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (auto it = argument.begin();; ++it) {
        size_t backslashes = 0;
        for (; it != argument.end() && *it == L'\\'; ++it)
            ++backslashes;
        if (it == argument.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        line.append(*it == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        line += *it;
    }
    line += L'"';
}

WideString OwnProgram()
{
    std::vector<WCHAR> path(32768);
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return WideString(path.data(), length < path.size() ? length : 0);
}

unsigned Processors()
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1;
}

bool IsFolder(const std::string& path)
{
    DWORD attributes = GetFileAttributesW(Wide(FullPath(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

double SecondsSince(ULONGLONG start)
{
    return (GetTickCount64() - start) / 1000.0;
}

void Relay(const std::string& text, FILE* to)
{
    std::fputs(text.c_str(), to);
    if (!text.empty() && text.back() != '\n')
        std::fputc('\n', to);
}

}  // namespace

std::string BatchOutputPath(const std::string& folder, const std::string& input, bool threeGpp2)
{
    const size_t slash = input.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return path + name + (threeGpp2 ? ".3g2" : ".3gp");
}

EExitCode WorseExit(EExitCode first, EExitCode second)
{
    return Rank(second) > Rank(first) ? second : first;
}

EExitCode CBatchExport::CheckOutputs()
{
    CSrtReader subtitles;
    if (!m_options.subtitlesFile.empty() && !subtitles.ReadFile(m_options.subtitlesFile)) {
        std::fprintf(stderr, "qt3gp-export: %s\n", subtitles.Complaint(m_options.subtitlesFile).c_str());
        return kExitUsage;
    }
    if (!IsFolder(m_options.outputDir)) {
        std::fprintf(stderr, "qt3gp-export: cannot write to %s: no such folder\n", m_options.outputDir.c_str());
        return kExitOutputNotWritable;
    }
    std::vector<WideString> full;
    for (const std::string& input : m_options.inputs) {
        m_outputs.push_back(BatchOutputPath(m_options.outputDir, input, m_options.threeGpp2));
        full.push_back(Wide(FullPath(m_outputs.back())));
        for (size_t earlier = 0; earlier + 1 < full.size(); ++earlier)
            if (CompareStringOrdinal(full[earlier].c_str(), -1, full.back().c_str(), -1, TRUE) == CSTR_EQUAL) {
                std::fprintf(stderr, "qt3gp-export: %s and %s would both be written to %s; export one on its own\n",
                             m_options.inputs[earlier].c_str(), input.c_str(), m_outputs.back().c_str());
                return kExitUsage;
            }
    }
    return kExitWritten;
}

WideString CBatchExport::CommandLine(const WideString& program, size_t file) const
{
    WideString line;
    AppendArgument(line, program);
    for (const std::string& argument : m_options.singleExportArguments)
        AppendArgument(line, Wide(argument));
    // No export of a batch can ask on the console: an existing output is kept unless -y.
    if (m_options.existingOutput == EExistingOutput::kAsk)
        AppendArgument(line, L"-n");
    AppendArgument(line, Wide(m_options.inputs[file]));
    AppendArgument(line, Wide(m_outputs[file]));
    return line;
}

EExitCode CBatchExport::Report(size_t file, unsigned long code, const std::string& output, const std::string& errors,
                               double seconds)
{
    Relay(errors, stderr);
    std::fflush(stderr);
    EExitCode exit = static_cast<EExitCode>(code);
    if (!IsKnownExit(code)) {
        std::fprintf(stderr, "qt3gp-export: the export of %s ended with code 0x%08lx\n", m_options.inputs[file].c_str(),
                     code);
        exit = kExitExportFailed;
    }
    char status[64];
    if (exit == kExitWritten)
        std::snprintf(status, sizeof status, "written");
    else if (exit == kExitInputCutOff)
        std::snprintf(status, sizeof status, "written, input cut off (exit 7)");
    else if (exit == kExitInterrupted)
        std::snprintf(status, sizeof status, "interrupted (exit 130)");
    else
        std::snprintf(status, sizeof status, "failed (exit %d)", exit);
    ++m_ended;
    std::printf("[%zu/%zu] %s: %s -> %s (%.1f s)\n", m_ended, m_options.inputs.size(), status,
                m_options.inputs[file].c_str(), m_outputs[file].c_str(), seconds);
    Relay(output, stdout);
    std::fflush(stdout);
    return exit;
}

EExitCode CBatchExport::Run()
{
    EExitCode worst = CheckOutputs();
    if (worst != kExitWritten)
        return worst;
    const WideString program = OwnProgram();
    size_t jobs = m_options.jobs > 0 ? m_options.jobs : Processors();
    jobs = jobs < kMaxJobs ? jobs : kMaxJobs;
    struct Running {
        size_t file;
        std::unique_ptr<CChildExport> child;
        ULONGLONG started;
    };
    std::vector<Running> running;
    size_t next = 0, written = 0, failed = 0, interrupted = 0;
    const ULONGLONG batchStarted = GetTickCount64();
    CInterruption interruption;
    for (;;) {
        const bool stopping = interruption.Requested();
        for (Running& export_ : running) {
            export_.child->Collect();
            if (stopping)
                export_.child->Interrupt();
        }
        while (!stopping && next < m_options.inputs.size() && running.size() < jobs) {
            Running export_{next++, std::make_unique<CChildExport>(), GetTickCount64()};
            DWORD error = 0;
            if (export_.child->Start(program, CommandLine(program, export_.file), error)) {
                running.push_back(std::move(export_));
                continue;
            }
            Report(export_.file, kExitExportFailed, "",
                   "qt3gp-export: cannot start the export: " + SystemMessage(error) + "\n", 0.0);
            worst = WorseExit(worst, kExitExportFailed);
            ++failed;
        }
        if (running.empty())
            break;
        std::vector<HANDLE> processes;
        for (const Running& export_ : running)
            processes.push_back(export_.child->Process());
        const DWORD which = WaitForMultipleObjects(static_cast<DWORD>(processes.size()), processes.data(), FALSE, kPollMs);
        if (which >= WAIT_OBJECT_0 + processes.size())
            continue;
        Running& ended = running[which - WAIT_OBJECT_0];
        const DWORD code = ended.child->Finish();
        const EExitCode exit = Report(ended.file, code, ended.child->Output(), ended.child->Errors(),
                                      SecondsSince(ended.started));
        worst = WorseExit(worst, exit);
        if (exit == kExitWritten || exit == kExitInputCutOff)
            ++written;
        else if (exit == kExitInterrupted)
            ++interrupted;
        else
            ++failed;
        running.erase(running.begin() + (which - WAIT_OBJECT_0));
    }
    const size_t notStarted = m_options.inputs.size() - next;
    if (notStarted > 0)
        worst = WorseExit(worst, kExitInterrupted);
    std::printf("qt3gp-export: %zu file%s in %.1f s: %zu written, %zu failed", m_options.inputs.size(),
                m_options.inputs.size() == 1 ? "" : "s", SecondsSince(batchStarted), written, failed);
    if (interrupted > 0 || notStarted > 0)
        std::printf(", %zu interrupted, %zu not started", interrupted, notStarted);
    std::printf("; exit %d\n", worst);
    return worst;
}
