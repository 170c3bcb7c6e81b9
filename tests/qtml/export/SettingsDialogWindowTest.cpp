// The real settings dialog of the windows build, on a virtual screen: a helper thread
// finds the dialog, makes its choices in the controls and presses a button.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <thread>

#include "tests/support/ClientExportSession.h"

namespace {

const char kTitle[] = "3GPP Export Settings";

// Runs the exporter's dialog while act works the dialog window; false when no dialog
// window appeared within about ten seconds.
bool WorkDialog(CClientExportSession& session, const std::function<void(HWND)>& act, Boolean& cancelled,
                ComponentResult& result)
{
    bool found = false;
    std::thread user([&] {
        for (int i = 0; i < 200 && !found; ++i) {
            // Visible only once it has filled in its controls.
            HWND dialog = FindWindowA("#32770", kTitle);
            if (dialog != nullptr && IsWindowVisible(dialog)) {
                found = true;
                act(dialog);
                return;
            }
            Sleep(50);
        }
    });
    cancelled = 9;
    result = session.qt.MovieExportDoUserDialog(session.exporter, nullptr, nullptr, 0, 0, &cancelled);
    user.join();
    return found;
}

}  // namespace

TEST(SettingsDialogWindow, OkTakesTheChoicesMadeInTheControls)
{
    CClientExportSession session;
    Boolean cancelled;
    ComponentResult result;
    ASSERT_TRUE(WorkDialog(
        session,
        [](HWND dialog) {
            SetDlgItemTextA(dialog, 106, "176");                         // frame width
            SetDlgItemTextA(dialog, 107, "144");                         // frame height
            SetDlgItemTextA(dialog, 103, "15");                          // key frame every 15 frames
            SetDlgItemTextA(dialog, 104, "384");                         // 384 kbit/s
            SendMessageA(GetDlgItem(dialog, 108), CB_SETCURSEL, 5, 0);  // 22050 Hz
            SendMessageA(GetDlgItem(dialog, 109), CB_SETCURSEL, 1, 0);  // mono
            SetDlgItemTextA(dialog, 110, "48");                          // 48 kbit/s
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        },
        cancelled, result));
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(cancelled, 0);
    CTestSettings expected = ExporterDefaults();
    expected.frameWidth = 176;
    expected.frameHeight = 144;
    expected.keyFrameRate = 15;
    expected.dataRate = 384000 / 8;
    expected.sampleRate = 22050u << 16;
    expected.channels = 1;
    expected.bitRate = 48000;
    EXPECT_EQ(session.Settings(), SettingsContainer(expected));
}

TEST(SettingsDialogWindow, OffersTheUncompressedCodecsToo)
{
    CClientExportSession session;
    Boolean cancelled;
    ComponentResult result;
    ASSERT_TRUE(WorkDialog(
        session,
        [](HWND dialog) {
            SendMessageA(GetDlgItem(dialog, 101), CB_SETCURSEL, 1, 0);  // uncompressed RGB
            SendMessageA(GetDlgItem(dialog, 102), CB_SETCURSEL, 1, 0);  // 32-bit ARGB
            SendMessageA(GetDlgItem(dialog, 105), CB_SETCURSEL, 2, 0);  // big-endian PCM
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        },
        cancelled, result));
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(cancelled, 0);
    CTestSettings expected = ExporterDefaults();
    expected.codec = FourCC("raw ");
    expected.depth = 32;
    expected.soundFormat = k16BitBigEndianFormat;
    EXPECT_EQ(session.Settings(), SettingsContainer(expected));
}

TEST(SettingsDialogWindow, CancelLeavesTheSettingsAlone)
{
    CClientExportSession session;
    const std::vector<uint8_t> before = session.Settings();
    Boolean cancelled;
    ComponentResult result;
    ASSERT_TRUE(WorkDialog(
        session,
        [](HWND dialog) {
            SendMessageA(GetDlgItem(dialog, 102), CB_SETCURSEL, 1, 0);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        },
        cancelled, result));
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(session.Settings(), before);
}
