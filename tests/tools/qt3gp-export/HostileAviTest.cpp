// qt3gp-export under Wine on small hostile AVIs, built field by field here: whatever a
// row's input holds, the tool answers within the time limit with the row's exit code
// and message, leaves no temporary file beside the output and never changes the input.
//
// A row is a name, the exit code, what the output's folder holds afterwards, a part of
// what the tool prints, and what the row changes of the small movie
// (avitest::SmallMovie), of its bytes or of the run (HostileRun). Add a row to kRows;
// add a field to HostileRun when a row needs a setting the others lack. Every header
// the reader refuses (AviHeaderCases.h) is a row too, refused with exit 2.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/AviBuilder.h"
#include "tests/support/AviHeaderCases.h"

namespace {

using avitest::Bytes;

// Generous for a busy machine: a run that ends at all ends within a few seconds.
constexpr DWORD kAnswerLimitMs = 60000;

// What a row sets up: the input's fields, then its bytes, and how the tool is run.
struct HostileRun {
    avitest::Movie movie = avitest::SmallMovie();
    // Applied to the file's bytes after they are laid out (a cut, a flipped byte).
    std::function<void(Bytes&)> editBytes;
    // Options before the input and output.
    std::vector<std::wstring> options;
    // The output's folder, inside the row's scratch folder, and the output's name.
    std::wstring outputFolder = L"out";
    std::wstring outputName = L"out.3gp";
    // Pads the folder's name until its full path is this long; 0 leaves it as named.
    size_t outputFolderLength = 0;
    // A file where the output's folder should be: no folder that refuses writes to a
    // process running as root under Wine refuses them more surely.
    bool outputFolderIsFile = false;
    // An output already there before the run: the user's file.
    bool outputExists = false;
};

// The output's folder afterwards: nothing, a written 3GP, or the user's file as it was
// (HostileRun::outputExists). Never a temporary file.
enum class Output { kNone, kWritten, kUsersFile };

struct HostileRow {
    const char* name;
    int exitCode;
    Output output;
    // A part of what the tool prints; empty for any.
    const char* message;
    std::function<void(HostileRun&)> setUp;
};

// 2 s of the small movie's streams, cut where the data of frame 25 begins: 1 s is left.
void CutOffAtOneSecond(HostileRun& run)
{
    avitest::FillFrames(run.movie.video, 50);
    avitest::FillAudio(run.movie.audio, 50, 320);
    run.editBytes = [](Bytes& bytes) {
        const std::string frameId = "00dc";
        size_t at = 0;
        for (int frame = 0; frame <= 25 && at != std::string::npos; ++frame)
            at = std::search(bytes.begin() + at + 1, bytes.end(), frameId.begin(), frameId.end()) - bytes.begin();
        bytes.resize(at);
    };
}

// Video in a compression no decoder anywhere takes.
void UnknownVideoCodec(HostileRun& run)
{
    run.movie.video.strh.fccHandler = avitest::FourCc("QQQQ");
    run.movie.video.strf.biCompression = avitest::FourCc("QQQQ");
}

// Every chunk of 'movi' under an id of no stream: nothing the reader can use.
void NoUsableChunk(HostileRun& run)
{
    run.editBytes = [](Bytes& bytes) {
        for (const std::string id : {"00dc", "01wb"}) {
            for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), id.begin(), id.end())) != bytes.end(); ++at)
                *at = '7';
        }
    };
}

const HostileRow kRows[] = {
    {"PlainMovie", 0, Output::kWritten, "", [](HostileRun&) {}},
    {"CutOff", 7, Output::kWritten, "its headers promise 2.00 s; wrote the 1.", CutOffAtOneSecond},
    {"CutOffAudioOnly", 7, Output::kWritten, "its headers promise 2.00 s; wrote the 1.",
     [](HostileRun& run) {
         CutOffAtOneSecond(run);
         run.options = {L"-vn"};
     }},
    {"VideoNoFilterTakes", 4, Output::kNone, "--no-video writes the audio only", UnknownVideoCodec},
    {"VideoNoFilterTakesLeftOut", 0, Output::kWritten, "",
     [](HostileRun& run) {
         UnknownVideoCodec(run);
         run.options = {L"--no-video"};
     }},
    {"VideoNoFilterTakesOnlyVideoWanted", 4, Output::kNone, "no video stream of",
     [](HostileRun& run) {
         UnknownVideoCodec(run);
         run.options = {L"-an"};
     }},
    {"NonAsciiFolder", 0, Output::kWritten, "",
     [](HostileRun& run) {
         run.outputFolder = L"日本";
         run.outputName = L"☃ emoji🎵.3gp";
     }},
    {"EmojiFolder", 0, Output::kWritten, "",
     [](HostileRun& run) {
         run.outputFolder = L"☃ emoji🎵";
         run.outputName = L"Grüße 日本.3gp";
     }},
    // The temporary file's path is then 257 bytes long: more than the exporter's FSSpec
    // holds.
    {"FolderPastTheExportersLimit", 3, Output::kNone, "its path is longer than the",
     [](HostileRun& run) { run.outputFolderLength = 222; }},
    {"FolderPastMaxPath", 3, Output::kNone, "its path is longer than the",
     [](HostileRun& run) { run.outputFolderLength = 300; }},
    {"FolderIsAFile", 3, Output::kNone, "cannot write", [](HostileRun& run) { run.outputFolderIsFile = true; }},
    {"NoUsableChunk", 5, Output::kNone, "could not start", NoUsableChunk},
    // 13 valid bits in the 16-bit containers its block size makes.
    {"Pcm13Bits", 0, Output::kWritten, "", [](HostileRun& run) { run.movie.audio.strf.wBitsPerSample = 13; }},
    // 0x7FFFFFFF blocks of 4 bytes at 32000 bytes a second: past the audio track's time line.
    {"AudioStartAtTheEndOfTime", 5, Output::kNone, "the export failed: the exporter refused a track",
     [](HostileRun& run) { run.movie.audio.strh.dwStart = 0x7FFFFFFF; }},
    {"ExistingOutputKept", 1, Output::kUsersFile, "out.3gp exists; -y replaces it",
     [](HostileRun& run) { run.outputExists = true; }},
    {"ExistingOutputNoOverwrite", 1, Output::kUsersFile, "out.3gp exists; -y replaces it",
     [](HostileRun& run) {
         run.outputExists = true;
         run.options = {L"-n"};
     }},
    {"ExistingOutputReplaced", 0, Output::kWritten, "",
     [](HostileRun& run) {
         run.outputExists = true;
         run.options = {L"-y"};
     }},
};

std::vector<HostileRow> Rows()
{
    std::vector<HostileRow> rows(std::begin(kRows), std::end(kRows));
    for (const avitest::HeaderCase& header : avitest::RefusedHeaders())
        rows.push_back({header.name, 2, Output::kNone, header.refusal, [&header](HostileRun& run) {
                            if (header.movie)
                                header.movie(run.movie);
                            run.editBytes = header.bytes;
                        }});
    return rows;
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// A full path past the short limit, in the long form the wide calls need.
std::wstring SystemPath(const std::wstring& path)
{
    return path.size() + 12 < MAX_PATH ? path : L"\\\\?\\" + path;
}

bool WriteBytes(const std::wstring& path, const Bytes& bytes)
{
    HANDLE file =
        CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

Bytes ReadBytes(const std::wstring& path)
{
    Bytes bytes;
    HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    uint8_t block[65536];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), block, block + got);
    CloseHandle(file);
    return bytes;
}

std::vector<std::wstring> FolderNames(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(SystemPath(folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

void RemoveTree(const std::wstring& folder)
{
    for (const std::wstring& name : FolderNames(folder)) {
        const std::wstring path = folder + L"\\" + name;
        SetFileAttributesW(SystemPath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (GetFileAttributesW(SystemPath(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY)
            RemoveTree(path);
        else
            DeleteFileW(SystemPath(path).c_str());
    }
    SetFileAttributesW(SystemPath(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(SystemPath(folder).c_str());
}

// A folder of the row's own in the temporary folder, removed with what it holds.
class CRowFolder {
public:
    explicit CRowFolder(const char* row)
    {
        wchar_t temporary[MAX_PATH];
        GetTempPathW(MAX_PATH, temporary);
        const std::string name = std::string("qt3gp-hostile-") + row + "-" + std::to_string(GetCurrentProcessId());
        m_path = temporary + std::wstring(name.begin(), name.end());
        RemoveTree(m_path);
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~CRowFolder() { RemoveTree(m_path); }
    CRowFolder(const CRowFolder&) = delete;
    CRowFolder& operator=(const CRowFolder&) = delete;

    std::wstring Path(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

struct Answer {
    bool inTime = false;
    DWORD exitCode = 0;
    std::string printed;
};

// What the tool printed: the pipe's contents once it has ended. Services the tool
// starts (Wine's COM server) inherit the pipe and may hold it open long after, so
// what is there is read without waiting for the pipe's end.
std::string Printed(HANDLE pipe)
{
    std::string text;
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::string part(available, '\0');
        DWORD got = 0;
        if (!ReadFile(pipe, &part[0], available, &got, nullptr) || got == 0)
            break;
        text.append(part, 0, got);
    }
    return text;
}

// The tool on the command line, its stdin no console, its stdout and stderr one pipe.
Answer RunTool(const std::vector<std::wstring>& arguments)
{
    std::wstring command = L"\"" + ProgramFolder() + L"qt3gp-export.exe\"";
    for (const std::wstring& argument : arguments)
        command += L" \"" + argument + L"\"";
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING, 0, nullptr);
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    Answer answer;
    // Room for all the tool prints, so that it never waits for the reader.
    if (!CreatePipe(&reading, &writing, &inherited, 1 << 20)) {
        CloseHandle(input);
        return answer;
    }
    SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writing;
    startup.hStdError = writing;
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup, &process)) {
        answer.inTime = WaitForSingleObject(process.hProcess, kAnswerLimitMs) == WAIT_OBJECT_0;
        if (!answer.inTime) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        GetExitCodeProcess(process.hProcess, &answer.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(input);
    CloseHandle(writing);
    answer.printed = Printed(reading);
    CloseHandle(reading);
    return answer;
}

// gtest names the case by the row; printed, a row is its name.
void PrintTo(const HostileRow& row, std::ostream* out)
{
    *out << row.name;
}

class HostileAvi : public ::testing::TestWithParam<HostileRow> {};

TEST_P(HostileAvi, AnswersInTimeWithItsExitCodeAndLeavesTheFilesAsTheyWere)
{
    const HostileRow& row = GetParam();
    HostileRun run;
    row.setUp(run);
    Bytes input = avitest::FileBytes(run.movie);
    if (run.editBytes)
        run.editBytes(input);
    const CRowFolder folder(row.name);
    const std::wstring inputPath = folder.Path(L"in.avi");
    std::wstring outputFolder = folder.Path(run.outputFolder);
    if (outputFolder.size() < run.outputFolderLength)
        outputFolder.append(run.outputFolderLength - outputFolder.size(), L'd');
    const std::wstring outputPath = outputFolder + L"\\" + run.outputName;
    const Bytes existing = {'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's'};
    ASSERT_TRUE(WriteBytes(inputPath, input));
    if (run.outputFolderIsFile) {
        ASSERT_TRUE(WriteBytes(outputFolder, existing));
    } else {
        ASSERT_TRUE(CreateDirectoryW(SystemPath(outputFolder).c_str(), nullptr));
    }
    if (run.outputExists) {
        ASSERT_TRUE(WriteBytes(outputPath, existing));
    }

    std::vector<std::wstring> arguments = run.options;
    arguments.push_back(inputPath);
    arguments.push_back(outputPath);
    const Answer answer = RunTool(arguments);

    ASSERT_TRUE(answer.inTime) << "no answer within " << kAnswerLimitMs / 1000 << " s";
    EXPECT_EQ(answer.exitCode, static_cast<DWORD>(row.exitCode)) << answer.printed;
    EXPECT_NE(answer.printed.find(row.message), std::string::npos) << answer.printed;
    EXPECT_TRUE(ReadBytes(inputPath) == input) << "the input changed";
    const std::vector<std::wstring> left = FolderNames(outputFolder);
    ASSERT_EQ(left.size(), row.output == Output::kNone ? 0u : 1u) << "files in the output's folder: " << left.size();
    const Bytes output = ReadBytes(outputPath);
    if (row.output == Output::kWritten) {
        ASSERT_GT(output.size(), 8u);
        EXPECT_EQ(std::string(output.begin() + 4, output.begin() + 8), "ftyp");
    } else if (row.output == Output::kUsersFile) {
        EXPECT_TRUE(output == existing) << "the existing output changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileAvi, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<HostileRow>& info) { return std::string(info.param.name); });

}  // namespace
