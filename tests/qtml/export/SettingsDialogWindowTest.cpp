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
            SendMessageA(GetDlgItem(dialog, 111), CB_SETCURSEL, 2, 0);  // CIF
            SetDlgItemTextA(dialog, 112, "25");                          // at most 25 frames a second
            SetDlgItemTextA(dialog, 103, "15");                          // key frame every 15 frames
            SetDlgItemTextA(dialog, 104, "384000");                      // 384 kbit/s
            SetDlgItemTextA(dialog, 113, "80");                          // quality 80 %
            SendMessageA(GetDlgItem(dialog, 108), CB_SETCURSEL, 5, 0);  // 22050 Hz
            SendMessageA(GetDlgItem(dialog, 109), CB_SETCURSEL, 1, 0);  // mono
            SetDlgItemTextA(dialog, 110, "48000");                       // 48 kbit/s
            SendMessageA(GetDlgItem(dialog, 114), BM_SETCHECK, BST_CHECKED, 0);  // fast start
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        },
        cancelled, result));
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(cancelled, 0);
    CTestSettings expected = ExporterDefaults();
    expected.frameWidth = 352;
    expected.frameHeight = 288;
    expected.frameRate = 25 << 16;
    expected.spatialQuality = 80 * 1023 / 100;
    expected.fastStart = 1;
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

// The dialog as a person sees it: what only the other codecs use is greyed out, a custom
// frame size only with "Custom", and the fields show the handset defaults.
TEST(SettingsDialogWindow, EnablesOnlyWhatTheChosenCodecsUseAndShowsTheDefaults)
{
    CClientExportSession session;
    Boolean cancelled;
    ComponentResult result;
    struct Seen {
        bool depthWithH263, widthWithQcif, widthWithCustom, depthWithRaw, rateWithRaw, bitRateWithPcm;
        bool bitRateWithAmr, sampleRateWithAmr, channelsWithAmr, bitRateWithAmrWb;
        char frameSize[64], dataRate[16], frameRate[16];
    } seen = {};
    ASSERT_TRUE(WorkDialog(
        session,
        [&seen](HWND dialog) {
            seen.depthWithH263 = IsWindowEnabled(GetDlgItem(dialog, 102)) != 0;
            seen.widthWithQcif = IsWindowEnabled(GetDlgItem(dialog, 106)) != 0;
            GetDlgItemTextA(dialog, 111, seen.frameSize, sizeof seen.frameSize);
            GetDlgItemTextA(dialog, 104, seen.dataRate, sizeof seen.dataRate);
            GetDlgItemTextA(dialog, 112, seen.frameRate, sizeof seen.frameRate);
            HWND sizes = GetDlgItem(dialog, 111);
            SendMessageA(sizes, CB_SETCURSEL, 6, 0);  // custom
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(111, CBN_SELCHANGE), reinterpret_cast<LPARAM>(sizes));
            seen.widthWithCustom = IsWindowEnabled(GetDlgItem(dialog, 106)) != 0;
            HWND codecs = GetDlgItem(dialog, 101);
            SendMessageA(codecs, CB_SETCURSEL, 1, 0);  // uncompressed RGB
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(101, CBN_SELCHANGE), reinterpret_cast<LPARAM>(codecs));
            seen.depthWithRaw = IsWindowEnabled(GetDlgItem(dialog, 102)) != 0;
            seen.rateWithRaw = IsWindowEnabled(GetDlgItem(dialog, 104)) != 0;
            HWND formats = GetDlgItem(dialog, 105);
            SendMessageA(formats, CB_SETCURSEL, 1, 0);  // PCM
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(105, CBN_SELCHANGE), reinterpret_cast<LPARAM>(formats));
            seen.bitRateWithPcm = IsWindowEnabled(GetDlgItem(dialog, 110)) != 0;
            SendMessageA(formats, CB_SETCURSEL, 3, 0);  // AMR-NB: its bit rate chooses the mode
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(105, CBN_SELCHANGE), reinterpret_cast<LPARAM>(formats));
            seen.bitRateWithAmr = IsWindowEnabled(GetDlgItem(dialog, 110)) != 0;
            seen.sampleRateWithAmr = IsWindowEnabled(GetDlgItem(dialog, 108)) != 0;
            seen.channelsWithAmr = IsWindowEnabled(GetDlgItem(dialog, 109)) != 0;
            SendMessageA(formats, CB_SETCURSEL, 4, 0);  // AMR-WB
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(105, CBN_SELCHANGE), reinterpret_cast<LPARAM>(formats));
            seen.bitRateWithAmrWb = IsWindowEnabled(GetDlgItem(dialog, 110)) != 0;
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        },
        cancelled, result));
    EXPECT_FALSE(seen.depthWithH263);
    EXPECT_FALSE(seen.widthWithQcif);
    EXPECT_TRUE(seen.widthWithCustom);
    EXPECT_TRUE(seen.depthWithRaw);
    EXPECT_FALSE(seen.rateWithRaw);
    EXPECT_FALSE(seen.bitRateWithPcm);
    EXPECT_TRUE(seen.bitRateWithAmr);
    EXPECT_FALSE(seen.sampleRateWithAmr);
    EXPECT_FALSE(seen.channelsWithAmr);
    EXPECT_TRUE(seen.bitRateWithAmrWb);
    EXPECT_STREQ(seen.frameSize, "QCIF, 176 x 144 (handsets)");
    EXPECT_STREQ(seen.dataRate, "0");
    EXPECT_STREQ(seen.frameRate, "15");
}
