// Registration in Wine's registry and filter mapper: DllRegisterServer and regsvr32 make
// the filter and its page creatable by CLSID and list the filter in the legacy filter
// category with its merit and two rendered input pins; unregistering takes all of it
// away again. Runs in a Wine prefix of its own, so other tests never see the entries.
#include <gtest/gtest.h>

#include <dshow.h>

#include <cstring>
#include <string>
#include <vector>

#include "include/qt3gpsink.h"
#include "platform/directshow/ComRef.h"
#include "tests/filter/ExportModule.h"

namespace {

typedef HRESULT(STDAPICALLTYPE* RegisterFn)();

// Calls an entry point of the module by its exported name. A name that is not exported gives
// E_FAIL, so the test reports a failure instead of calling through a null pointer.
HRESULT CallModule(const char* entry)
{
    auto function =
        reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(ExportModule(), entry)));
    return function != nullptr ? function() : E_FAIL;
}

std::wstring ClassKey(REFCLSID clsid, const wchar_t* below = nullptr)
{
    // A GUID in braces takes 38 characters and a terminator, so 40 are enough. The result reads
    // CLSID\{...}, with a part such as \InprocServer32 behind it when below is given.
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    std::wstring key = std::wstring(L"CLSID\\") + text;
    return below != nullptr ? key + L"\\" + below : key;
}

// The text value of a key under HKEY_CLASSES_ROOT, or "(missing)".
std::wstring ClassValue(const std::wstring& key, const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    DWORD bytes = sizeof value;
    // A null name reads the key's default value. The flag admits string values alone, so a value
    // of another type or one too long for the buffer also reads as "(missing)".
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
        return L"(missing)";
    return value;
}

std::wstring ModulePath()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(ExportModule(), path, MAX_PATH);
    return path;
}

// What the filter category says about one filter, read through Wine's device
// enumerator: the moniker's friendly name and its binary filter data.
struct CategoryEntry {
    bool found = false;
    std::wstring name;
    std::vector<BYTE> filterData;
};

// Goes through the category's monikers and compares the CLSID stored in each one's property bag.
// The entry keeps found = false if the enumerator cannot be had or nothing matches.
CategoryEntry FindInFilterCategory(REFCLSID clsid)
{
    CategoryEntry entry;
    CComRef<ICreateDevEnum> devices;
    CComRef<IEnumMoniker> monikers;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devices.OutVoid())) ||
        devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, monikers.Out(), 0) != S_OK)
        return entry;
    CComRef<IMoniker> moniker;
    while (monikers->Next(1, moniker.Out(), nullptr) == S_OK) {
        CComRef<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())))
            continue;
        VARIANT value;
        VariantInit(&value);
        // Reset for each moniker, so one without a readable CLSID does not inherit the value of
        // the one before.
        CLSID listed = CLSID_NULL;
        if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR)
            CLSIDFromString(value.bstrVal, &listed);
        // Frees the string and sets the type back to VT_EMPTY. The next Read would otherwise take
        // the old type as the one wanted.
        VariantClear(&value);
        if (!IsEqualCLSID(listed, clsid))
            continue;
        entry.found = true;
        if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR)
            entry.name = value.bstrVal;
        VariantClear(&value);
        if (SUCCEEDED(bag->Read(L"FilterData", &value, nullptr)) && value.vt == (VT_ARRAY | VT_UI1)) {
            void* data = nullptr;
            // The array's memory may be read between access and unaccess, so the bytes are copied
            // out in between.
            if (SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
                const BYTE* bytes = static_cast<const BYTE*>(data);
                entry.filterData.assign(bytes, bytes + value.parray->rgsabound[0].cElements);
                SafeArrayUnaccessData(value.parray);
            }
        }
        VariantClear(&value);
    }
    return entry;
}

// Whether the mapper offers the filter to a graph looking for renderers of any type
// with at least this merit.
bool MapperMatches(REFCLSID clsid, DWORD merit)
{
    CComRef<IFilterMapper2> mapper;
    CComRef<IEnumMoniker> monikers;
    // Asks for filters with a rendered input pin, without naming media types or requiring an
    // output pin. The merit is a lower bound: a filter registered with 0x200000 is listed for
    // 0x200000 but not for 0x200001.
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.OutVoid())) ||
        FAILED(mapper->EnumMatchingFilters(monikers.Out(), 0, FALSE, merit, TRUE, 0, nullptr, nullptr, nullptr, TRUE,
                                           FALSE, 0, nullptr, nullptr, nullptr)))
        return false;
    CComRef<IMoniker> moniker;
    while (monikers->Next(1, moniker.Out(), nullptr) == S_OK) {
        CComRef<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())))
            continue;
        VARIANT value;
        VariantInit(&value);
        CLSID listed = CLSID_NULL;
        if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR)
            CLSIDFromString(value.bstrVal, &listed);
        VariantClear(&value);
        if (IsEqualCLSID(listed, clsid))
            return true;
    }
    return false;
}

// Copies the bytes instead of casting, so the offset need not be aligned. Past the end it yields
// 0, which is why ExpectFilterData checks the size before it relies on a value.
DWORD DwordAt(const std::vector<BYTE>& bytes, size_t offset)
{
    DWORD value = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&value, &bytes[offset], 4);
    return value;
}

// Binary filter data: version, merit, pin count, then per pin a "0pi3" record (flags,
// instances, media type count, medium count, category) and its "0ty3" type records
// (reserved, then the offsets of the major and minor type GUIDs).
void ExpectFilterData(const std::vector<BYTE>& data)
{
    ASSERT_GE(data.size(), 16u);
    EXPECT_EQ(DwordAt(data, 0), 2u) << "version";
    EXPECT_EQ(DwordAt(data, 4), 0x200000u) << "merit";
    ASSERT_EQ(DwordAt(data, 8), 2u) << "pins";
    // The pin records start behind a 16-byte header. With one media type and no mediums each pin
    // takes 24 + 16 bytes: the first pin is at 16 with its type at 40, the second at 56 with its
    // type at 72.
    size_t at = 16;
    for (int pin = 0; pin < 2; ++pin) {
        SCOPED_TRACE(testing::Message() << "pin " << pin);
        ASSERT_GE(data.size(), at + 24);
        // The tag's first byte is left out of the comparison.
        EXPECT_EQ(std::memcmp(&data[at + 1], "pi3", 3), 0);
        DWORD flags = DwordAt(data, at + 4);
        // Compared as a whole, so an additional flag would fail the test just as a missing one
        // would.
        EXPECT_EQ(flags, static_cast<DWORD>(REG_PINFLAG_B_RENDERER)) << "rendered input, none or many not allowed";
        EXPECT_EQ(DwordAt(data, at + 8), 1u) << "instances";
        // Fatal, because the fixed steps through the data hold for exactly one type record per
        // pin.
        ASSERT_EQ(DwordAt(data, at + 12), 1u) << "media types";
        EXPECT_EQ(DwordAt(data, at + 16), 0u) << "mediums";
        at += 24;
        ASSERT_GE(data.size(), at + 16);
        EXPECT_EQ(std::memcmp(&data[at + 1], "ty3", 3), 0);
        // The two offsets count from the start of the whole data block, not from the record.
        // GUID_NULL as major and minor type stands for no restriction.
        for (size_t guid : {DwordAt(data, at + 8), DwordAt(data, at + 12)}) {
            ASSERT_GE(data.size(), guid + sizeof(GUID));
            GUID type;
            std::memcpy(&type, &data[guid], sizeof type);
            EXPECT_TRUE(IsEqualGUID(type, GUID_NULL));
        }
        at += 16;
    }
}

// Checks the registry keys, the category entry, the mapper's answer and actual creation through
// COM. A fatal failure ends this helper alone; the calling test goes on.
void ExpectRegistered()
{
    for (const CLSID* clsid : {&CLSID_Qt3gpExportFilter, &CLSID_Qt3gpExportPropertyPage}) {
        // The default value of InprocServer32 must be the full path of the very module under test,
        // so a leftover entry for another copy would be noticed.
        EXPECT_EQ(ClassValue(ClassKey(*clsid, L"InprocServer32"), nullptr), ModulePath());
        EXPECT_EQ(ClassValue(ClassKey(*clsid, L"InprocServer32"), L"ThreadingModel"), L"Both");
    }
    EXPECT_EQ(ClassValue(ClassKey(CLSID_Qt3gpExportFilter), nullptr), L"Velmora QT 3GP Export");

    CategoryEntry filter = FindInFilterCategory(CLSID_Qt3gpExportFilter);
    ASSERT_TRUE(filter.found);
    EXPECT_EQ(filter.name, L"Velmora QT 3GP Export");
    ExpectFilterData(filter.filterData);
    EXPECT_FALSE(FindInFilterCategory(CLSID_Qt3gpExportPropertyPage).found) << "the page is no filter";

    // The two calls pin the merit down from both sides: listed at 0x200000, gone one step higher.
    EXPECT_TRUE(MapperMatches(CLSID_Qt3gpExportFilter, 0x200000));
    EXPECT_FALSE(MapperMatches(CLSID_Qt3gpExportFilter, 0x200001));

    CComRef<IBaseFilter> created;
    // CoCreateInstance finds the class through the registry, so it succeeds only if the entries
    // lead to a module that can be loaded.
    EXPECT_EQ(CoCreateInstance(CLSID_Qt3gpExportFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               created.OutVoid()),
              S_OK);
    CComRef<IPropertyPage> page;
    EXPECT_EQ(CoCreateInstance(CLSID_Qt3gpExportPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               page.OutVoid()),
              S_OK);
}

void ExpectUnregistered()
{
    for (const CLSID* clsid : {&CLSID_Qt3gpExportFilter, &CLSID_Qt3gpExportPropertyPage}) {
        HKEY key = nullptr;
        // The class key itself must be gone, and with it whatever was stored below.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, ClassKey(*clsid).c_str(), 0, KEY_READ, &key),
                  ERROR_FILE_NOT_FOUND);
        if (key != nullptr)
            RegCloseKey(key);
        CComRef<IUnknown> created;
        EXPECT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, created.OutVoid()),
                  REGDB_E_CLASSNOTREG);
    }
    EXPECT_FALSE(FindInFilterCategory(CLSID_Qt3gpExportFilter).found);
    // Zero is the lowest merit that can be asked for, so a filter left behind with some other
    // merit would show up too.
    EXPECT_FALSE(MapperMatches(CLSID_Qt3gpExportFilter, 0));
}

// The exit code of a program run to its end; its standard output goes to output when
// that is given.
DWORD RunAndWait(std::wstring commandLine, const std::wstring& output = std::wstring())
{
    // The command line is taken by value because CreateProcessW may write to the buffer it is
    // given.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!output.empty()) {
        // The child can write to the file only if the handle is marked inheritable and
        // CreateProcessW is told to pass handles on; the fifth argument below does the latter.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        file = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = file;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, file != INVALID_HANDLE_VALUE, 0,
                                  nullptr, nullptr, &startup, &process);
    // The child has its own copy of the handle by now, so this one is closed whether or not the
    // start succeeded.
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!started)
        return 0xFFFFFFFF;
    // The same value stands for a program that could not be started and for one that has not ended
    // within 60 seconds, so both differ from the exit codes the tests expect.
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_NE(ExportModule(), nullptr);
        // Clears entries that an interrupted run may have left. It must succeed when there is
        // nothing to remove as well.
        ASSERT_EQ(CallModule("DllUnregisterServer"), S_OK) << "from any state";
    }
    void TearDown() override
    {
        // Runs after a failed test too, so the next one does not find its entries.
        CallModule("DllUnregisterServer");
        CoUninitialize();
    }
};

// Each call is made twice: registering again must leave one complete set of entries, and
// unregistering again must succeed with nothing there.
TEST_F(RegistrationTest, EntryPointsRegisterAndUnregister)
{
    ExpectUnregistered();
    ASSERT_EQ(CallModule("DllRegisterServer"), S_OK);
    ExpectRegistered();
    EXPECT_EQ(CallModule("DllRegisterServer"), S_OK) << "again";
    ExpectRegistered();
    ASSERT_EQ(CallModule("DllUnregisterServer"), S_OK);
    ExpectUnregistered();
    EXPECT_EQ(CallModule("DllUnregisterServer"), S_OK) << "again";
}

TEST_F(RegistrationTest, Regsvr32RegistersAndUnregisters)
{
    // Quoted, as the path may contain spaces.
    const std::wstring module = L"\"" + ModulePath() + L"\"";
    // The /s switch suppresses the message boxes, which would otherwise wait for a click. The exit
    // code is 0 on success.
    ASSERT_EQ(RunAndWait(L"regsvr32.exe /s " + module), 0u);
    ExpectRegistered();
    ASSERT_EQ(RunAndWait(L"regsvr32.exe /s /u " + module), 0u);
    ExpectUnregistered();
}

std::string ReadText(const std::wstring& path)
{
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char chunk[4096];
    DWORD read = 0;
    // A successful read of zero bytes marks the end of the file. A file that cannot be opened
    // gives an empty text.
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
        text.append(chunk, read);
    CloseHandle(file);
    return text;
}

// The host tool alone in a folder of its own: it finds the filter only when registered.
TEST_F(RegistrationTest, HostToolUsesTheRegisteredFilter)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"qt3gp-host-" + std::to_wstring(GetCurrentProcessId());
    // Fails if the folder already exists, so the tool is sure to start in an empty one.
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring tool = folder + L"\\qt3gp-export.exe";
    // The source path is relative, so the test has to be run from the folder that holds the tool.
    ASSERT_TRUE(CopyFileW(L"qt3gp-export.exe", tool.c_str(), FALSE));
    const std::wstring output = folder + L"\\out.3gp";
    const std::wstring summary = folder + L"\\summary.txt";
    const std::wstring command = L"\"" + tool + L"\" --duration 0.5 --title Registered \"" + output + L"\"";

    // The same command runs twice with the registration as the sole difference: exit code 5
    // without it, 0 with it. The second run overwrites the summary of the first.
    EXPECT_EQ(RunAndWait(command, summary), 5u) << "no filter to be had";
    ASSERT_EQ(CallModule("DllRegisterServer"), S_OK);
    EXPECT_EQ(RunAndWait(command, summary), 0u);
    std::string text = ReadText(summary);
    // An exit code of 0 does not say where the filter came from; the summary does.
    EXPECT_NE(text.find("with the registered filter"), std::string::npos) << text;
    WIN32_FILE_ATTRIBUTE_DATA written = {};
    EXPECT_TRUE(GetFileAttributesExW(output.c_str(), GetFileExInfoStandard, &written));
    EXPECT_GT(written.nFileSizeLow, 0u);

    // The files go first because RemoveDirectoryW removes empty folders only.
    for (const std::wstring& file : {tool, output, summary})
        DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
