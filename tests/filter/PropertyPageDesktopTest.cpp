// The property page on a screen: laid out from dialog 101 in a window of its own, and
// inside a real property frame (OleCreatePropertyFrame), where pressing "Advanced
// Settings..." runs the exporter's dialog. The frame test tells the driving script when
// to take its screenshots through marker files in the folder given by
// QT3GP_DESKTOP_OUT, and waits for the script's answer.
#include <gtest/gtest.h>

#include <dshow.h>
#include <olectl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "include/qt3gpsink.h"
#include "platform/directshow/ComRef.h"
#include "tests/filter/ExportModule.h"

namespace {

constexpr int kButtonId = 1010;
// The limit for a single wait. The polling loops add up their 50 ms sleeps, so they give up after
// 600 rounds.
constexpr DWORD kWaitMs = 30000;

std::string OutPath(const char* name)
{
    // Without the variable the marker files go to the current folder.
    const char* folder = std::getenv("QT3GP_DESKTOP_OUT");
    return std::string(folder != nullptr ? folder : ".") + "\\" + name;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

// Asks the script for a screenshot of the screen as it is and waits until it is taken.
bool Screenshot(const char* name, HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    // The request holds the window's screen rectangle as width x height + left + top: a window
    // from (100, 50) to (740, 530) is written as "640x480+100+50".
    const std::string request = OutPath((std::string(name) + ".request").c_str());
    WriteText(request, std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top) + "+" +
                           std::to_string(rect.left) + "+" + std::to_string(rect.top) + "\n");
    const std::string done = OutPath((std::string(name) + ".done").c_str());
    // The answer is a file with the same name ending in ".done". When it does not come in time the
    // result is false, so the test fails instead of hanging.
    for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
        if (Exists(done))
            return true;
        Sleep(50);
    }
    return false;
}

// Returning FALSE ends the enumeration at the first match. The context is the address of the HWND
// to fill in, which stays null if no child has the id.
BOOL CALLBACK MatchButton(HWND child, LPARAM context)
{
    if (GetDlgCtrlID(child) != kButtonId)
        return TRUE;
    *reinterpret_cast<HWND*>(context) = child;
    return FALSE;
}

HWND FindButton(HWND parent)
{
    HWND found = nullptr;
    // EnumChildWindows also visits children of children, so the button is found from the page's
    // host window as well as from the property frame around the page.
    EnumChildWindows(parent, MatchButton, reinterpret_cast<LPARAM>(&found));
    return found;
}

// A caption prefix, or null for the window that holds the page's button.
struct WindowSearch {
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    // Windows of other processes and hidden ones are passed over, so another program with a
    // similar caption cannot be picked up.
    if (process != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    // With a caption, rfind at position 0 yields 0 just when the window's text begins with it.
    // Without one, the window must contain the page's button.
    if (search->caption != nullptr ? std::wstring(text).rfind(search->caption, 0) != 0 : FindButton(window) == nullptr)
        return TRUE;
    search->found = window;
    return FALSE;
}

// A visible top-level window of this process.
HWND WaitForWindow(const wchar_t* caption, DWORD limitMs = kWaitMs)
{
    for (DWORD waited = 0; waited < limitMs; waited += 50) {
        // The search starts afresh in each round, as the window may open at a time when this
        // thread is asleep.
        WindowSearch search = {caption, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr)
            return search.found;
        Sleep(50);
    }
    return nullptr;
}

// Posts the close message instead of sending it, so the caller does not wait for the window's
// thread. TRUE keeps the enumeration going through the remaining windows.
BOOL CALLBACK CloseOwnWindow(HWND window, LPARAM)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window)) {
        wchar_t text[128] = {};
        GetWindowTextW(window, text, 128);
        std::fwprintf(stderr, L"closing the window \"%ls\"\n", text);
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

// Asks for the size with a null buffer first and then fetches the block. The tests take an empty
// result to mean that the filter holds no exporter settings; a failed query gives the same.
std::vector<BYTE> SettingsBlock(IUnknown* filter)
{
    CComRef<IQuickTimeExporterSettings> settings;
    DWORD size = 0;
    if (FAILED(filter->QueryInterface(IID_IQuickTimeExporterSettings, settings.OutVoid())) ||
        FAILED(settings->GetExporterSettings(nullptr, &size)))
        return {};
    std::vector<BYTE> block(size);
    settings->GetExporterSettings(block.data(), &size);
    return block;
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(CreateModuleObject(CLSID_Qt3gpExportFilter, IID_IBaseFilter, m_filter.OutVoid()), S_OK);
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        // The process id in the name keeps two test runs from sharing a file.
        m_scratch = std::string(folder) + "qt3gp-desktop-" + std::to_string(GetCurrentProcessId()) + ".3gp";
        CComRef<IFileSinkFilter> sink;
        ASSERT_EQ(m_filter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid()), S_OK);
        ASSERT_EQ(sink->SetFileName(Wide(m_scratch).c_str(), nullptr), S_OK);
    }
    void TearDown() override
    {
        // The filter goes first: it must be released while COM is still up, and before its output
        // file is deleted.
        m_filter.Reset();
        CoUninitialize();
        DeleteFileA(m_scratch.c_str());
    }

    CComRef<IBaseFilter> m_filter;
    std::string m_scratch;
};

TEST_F(DesktopTest, PageLaysOutDialogHundredAndOne)
{
    CComRef<IPropertyPage> page;
    ASSERT_EQ(CreateModuleObject(CLSID_Qt3gpExportPropertyPage, IID_IPropertyPage, page.OutVoid()), S_OK);
    PROPPAGEINFO info = {};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    CoTaskMemFree(info.pszTitle);

    // A bare popup that is never shown serves as the page's parent.
    HWND parent = CreateWindowExW(0, L"STATIC", L"page host", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(parent, nullptr);
    RECT place = {0, 0, info.size.cx, info.size.cy};
    ASSERT_EQ(page->Activate(parent, &place, FALSE), S_OK);
    HWND button = FindButton(parent);
    ASSERT_NE(button, nullptr);
    HWND dialog = GetParent(button);

    // Dialog units of the page's own font.
    RECT pageUnits = {0, 0, 186, 95};
    RECT buttonUnits = {47, 31, 47 + 80, 31 + 14};
    // Dialog units depend on the dialog's font, so the mapping needs the page's own window. With
    // base units of 6 by 13 pixels, 186 by 95 units become 279 (186 * 6 / 4) by 154 (95 * 13 / 8)
    // pixels.
    MapDialogRect(dialog, &pageUnits);
    MapDialogRect(dialog, &buttonUnits);
    EXPECT_EQ(info.size.cx, pageUnits.right);
    EXPECT_EQ(info.size.cy, pageUnits.bottom);
    RECT buttonRect;
    GetWindowRect(button, &buttonRect);
    // Turns both corners from screen into dialog coordinates, the ones in which the template
    // places the button.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&buttonRect), 2);
    EXPECT_EQ(buttonRect.left, buttonUnits.left);
    EXPECT_EQ(buttonRect.top, buttonUnits.top);
    EXPECT_EQ(buttonRect.right, buttonUnits.right);
    EXPECT_EQ(buttonRect.bottom, buttonUnits.bottom);
    wchar_t text[64] = {};
    GetWindowTextW(button, text, 64);
    EXPECT_STREQ(text, L"Advanced Settings...");
    // The style bit is read because IsWindowVisible would say no under a hidden parent.
    EXPECT_TRUE(GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(GetWindowLongW(button, GWL_STYLE) & WS_TABSTOP);

    // The page's answer to the button while it holds no filter: handled, nothing done.
    auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    ASSERT_NE(procedure, nullptr);
    EXPECT_EQ(procedure(dialog, WM_COMMAND, MAKEWPARAM(kButtonId, BN_CLICKED), reinterpret_cast<LPARAM>(button)),
              TRUE);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    // Held: the same message runs the exporter's dialog, scripted to accept.
    IUnknown* objects[] = {m_filter.Get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    // Must come before the message; otherwise the exporter's dialog would open for real and block
    // this thread.
    ASSERT_TRUE(ScriptNextDialog(EDialogAnswer::kAccept));
    EXPECT_EQ(procedure(dialog, WM_COMMAND, MAKEWPARAM(kButtonId, BN_CLICKED), reinterpret_cast<LPARAM>(button)),
              TRUE);
    EXPECT_FALSE(SettingsBlock(m_filter.Get()).empty());
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    // The page gives up the filter, then its window, and the parent is destroyed last.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(page->Deactivate(), S_OK);
    DestroyWindow(parent);
}

// Drives the frame from a second thread: screenshots, the button pressed twice, close.
struct FrameDriver {
    // Not an owned reference: the fixture's m_filter keeps the filter alive while the thread runs.
    IUnknown* filter = nullptr;
    // The flags start as false, so a step that is not reached counts as failed. The driver thread
    // sets them and the test checks them after waiting for that thread.
    bool frameFound = false;
    bool buttonFound = false;
    bool frameShot = false;
    bool cancelledKept = false;
    bool exporterDialogShown = false;
    bool exporterShot = false;
    bool acceptedChanged = false;

    static DWORD WINAPI Run(void* context)
    {
        static_cast<FrameDriver*>(context)->Drive();
        return 0;
    }

    void Drive()
    {
        // A null caption searches by the page's button, so the frame counts as found once the page
        // inside it exists.
        HWND frame = WaitForWindow(nullptr);
        frameFound = frame != nullptr;
        if (!frameFound) {
            // Whatever did open must close, or the frame call never returns.
            EnumWindows(CloseOwnWindow, 0);
            return;
        }
        HWND button = FindButton(frame);
        buttonFound = button != nullptr;
        if (buttonFound) {
            Sleep(500);  // let the frame paint
            // The rectangle passed on is the button's, which tells the script where in the picture
            // to find it.
            frameShot = Screenshot("frame", button);

            // Pressed with the exporter's dialog scripted to cancel: nothing changes.
            ScriptNextDialog(EDialogAnswer::kCancel);
            DWORD_PTR ignored;
            // Sending waits until the click has been handled, so the settings can be checked
            // straight away. The time limit keeps a stuck dialog from blocking the driver for
            // good.
            SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, kWaitMs, &ignored);
            cancelledKept = SettingsBlock(filter).empty();

            // Pressed for real: the exporter's own dialog opens; OK keeps its settings.
            PostMessageW(button, BM_CLICK, 0, 0);
            HWND exporter = WaitForWindow(L"3GPP Export Settings");
            exporterDialogShown = exporter != nullptr;
            if (exporterDialogShown) {
                Sleep(500);
                exporterShot = Screenshot("exporter", exporter);
                SendMessageTimeoutW(GetDlgItem(exporter, IDOK), BM_CLICK, 0, 0, SMTO_NORMAL, kWaitMs, &ignored);
                // The settings are read after the dialog's window is gone, which gives the OK
                // click time to take effect.
                for (DWORD waited = 0; waited < kWaitMs && IsWindow(exporter); waited += 50)
                    Sleep(50);
                acceptedChanged = !SettingsBlock(filter).empty();
            }
        }
        // Reached on each path where a frame was found, even if a step inside failed, because the
        // test thread sits in the frame call until the frame closes.
        PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
    }
};

TEST_F(DesktopTest, PropertyFrameShowsThePageAndItsButtonRunsTheExporterDialog)
{
    // The frame creates the page by its CLSID.
    typedef HRESULT(STDAPICALLTYPE * RegisterFn)();
    auto registerServer = reinterpret_cast<RegisterFn>(
        reinterpret_cast<void*>(GetProcAddress(ExportModule(), "DllRegisterServer")));
    auto unregisterServer = reinterpret_cast<RegisterFn>(
        reinterpret_cast<void*>(GetProcAddress(ExportModule(), "DllUnregisterServer")));
    ASSERT_EQ(registerServer(), S_OK);

    CComRef<ISpecifyPropertyPages> specify;
    ASSERT_EQ(m_filter->QueryInterface(IID_ISpecifyPropertyPages, specify.OutVoid()), S_OK);
    CAUUID pages = {};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);

    FrameDriver driver;
    driver.filter = m_filter.Get();
    // The driver needs its own thread and must be started first, since OleCreatePropertyFrame is
    // modal and holds this one until the frame is closed.
    HANDLE thread = CreateThread(nullptr, 0, &FrameDriver::Run, &driver, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    IUnknown* objects[] = {m_filter.Get()};
    HRESULT hr = OleCreatePropertyFrame(nullptr, 100, 100, L"Export", 1, objects, pages.cElems, pages.pElems,
                                        LOCALE_USER_DEFAULT, 0, nullptr);
    // Allows for several of the driver's waits in a row, 90 seconds in total, before its flags are
    // checked.
    EXPECT_EQ(WaitForSingleObject(thread, kWaitMs * 3), WAIT_OBJECT_0);
    CloseHandle(thread);
    // GetPages allocated the list of page CLSIDs; it is freed here because the frame call needed
    // it until now.
    CoTaskMemFree(pages.pElems);
    unregisterServer();

    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(driver.frameFound);
    EXPECT_TRUE(driver.buttonFound);
    EXPECT_TRUE(driver.frameShot) << "screenshot of the frame";
    EXPECT_TRUE(driver.cancelledKept);
    EXPECT_TRUE(driver.exporterDialogShown);
    EXPECT_TRUE(driver.exporterShot) << "screenshot of the exporter's dialog";
    EXPECT_TRUE(driver.acceptedChanged);
}

}  // namespace
