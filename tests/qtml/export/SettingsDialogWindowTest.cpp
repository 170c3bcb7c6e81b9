// The real settings dialog of the windows build, on a virtual screen: a helper thread
// finds the dialog, makes its choices in the controls and presses a button.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ClientExportSession.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestSources.h"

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

// Chooses the entry of a list that starts with text, as a person picks it, and tells
// the dialog.
void Pick(HWND dialog, int control, const char* text)
{
    HWND list = GetDlgItem(dialog, control);
    SendMessageA(list, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(control, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// The 'mdat' box of a movie written media first: what the codecs made, without the
// times of 'moov'.
std::vector<uint8_t> MediaData(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const size_t size = static_cast<size_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        if (size < 8 || at + size > bytes.size())
            break;
        if (std::equal(bytes.begin() + at + 4, bytes.begin() + at + 8, "mdat"))
            return std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + size);
        at += size;
    }
    return {};
}

// Two seconds of H.263 from the exporter's settings, the video source answering its
// spatial settings with the quality given, or not at all with 0.
std::vector<uint8_t> ExportedMedia(CClientExportSession& session, CodecQ answeredQuality)
{
    COutputFile file("dialog-quality.3gp");
    CTestVideoSource video(176, 144, 600, CTestVideoSource::Regular(30, 600, 15), 7);
    // A moving gradient: within the rate, so that the quality shows.
    video.PaintWith([](int index, uint8_t* bgra) {
        for (int y = 0; y < 144; ++y)
            for (int x = 0; x < 176; ++x) {
                uint8_t* pixel = bgra + 4 * (y * 176 + x);
                pixel[0] = static_cast<uint8_t>(x + index);
                pixel[1] = static_cast<uint8_t>(y * 2);
                pixel[2] = static_cast<uint8_t>((x ^ y) + 3 * index);
                pixel[3] = 255;
            }
    });
    if (answeredQuality != 0) {
        const SCSpatialSettings spatial = {FourCC("h263"), nullptr, 24, answeredQuality};
        video.AnswerProperty(scSpatialSettingsType, &spatial, sizeof spatial);
    }
    if (session.Add(video) != noErr || session.ExportTo(file.path) != noErr)
        return {};
    return MediaData(file.path);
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
            SendMessageA(GetDlgItem(dialog, 115), BM_SETCHECK, BST_CHECKED, 0);  // 3GPP2
            SetDlgItemTextA(dialog, 116, "307200");                      // at most 300 KB
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        },
        cancelled, result));
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(cancelled, 0);
    CTestSettings expected = ExporterDefaults();
    expected.frameWidth = 352;
    expected.frameHeight = 288;
    expected.frameRate = 25 << 16;
    expected.spatialQuality = 80 * 1024 / 100;  // as the engine turns 80 %
    expected.fastStart = 1;
    expected.threeGpp2 = 1;
    expected.maxSize = 307200;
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
            Pick(dialog, 101, "Uncompressed RGB");
            Pick(dialog, 102, "32-bit ARGB");
            Pick(dialog, 105, "PCM, big-endian");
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
        char frameSize[64], dataRate[16], frameRate[16], quality[16];
    } seen = {};
    ASSERT_TRUE(WorkDialog(
        session,
        [&seen](HWND dialog) {
            seen.depthWithH263 = IsWindowEnabled(GetDlgItem(dialog, 102)) != 0;
            seen.widthWithQcif = IsWindowEnabled(GetDlgItem(dialog, 106)) != 0;
            GetDlgItemTextA(dialog, 111, seen.frameSize, sizeof seen.frameSize);
            GetDlgItemTextA(dialog, 104, seen.dataRate, sizeof seen.dataRate);
            GetDlgItemTextA(dialog, 112, seen.frameRate, sizeof seen.frameRate);
            GetDlgItemTextA(dialog, 113, seen.quality, sizeof seen.quality);
            HWND sizes = GetDlgItem(dialog, 111);
            SendMessageA(sizes, CB_SETCURSEL, 6, 0);  // custom
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(111, CBN_SELCHANGE), reinterpret_cast<LPARAM>(sizes));
            seen.widthWithCustom = IsWindowEnabled(GetDlgItem(dialog, 106)) != 0;
            Pick(dialog, 101, "Uncompressed RGB");
            seen.depthWithRaw = IsWindowEnabled(GetDlgItem(dialog, 102)) != 0;
            seen.rateWithRaw = IsWindowEnabled(GetDlgItem(dialog, 104)) != 0;
            Pick(dialog, 105, "PCM, little-endian");
            seen.bitRateWithPcm = IsWindowEnabled(GetDlgItem(dialog, 110)) != 0;
            Pick(dialog, 105, "AMR-NB");  // its bit rate chooses the mode
            seen.bitRateWithAmr = IsWindowEnabled(GetDlgItem(dialog, 110)) != 0;
            seen.sampleRateWithAmr = IsWindowEnabled(GetDlgItem(dialog, 108)) != 0;
            seen.channelsWithAmr = IsWindowEnabled(GetDlgItem(dialog, 109)) != 0;
            Pick(dialog, 105, "AMR-WB");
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
    EXPECT_STREQ(seen.quality, "100");  // the command line's and the filter's default too
}

// Every video codec the list offers: a coded one takes the frame size, rate, key frames,
// data rate and quality and not the depth, the uncompressed one the other way round.
// OK keeps H.264 with what was typed for it.
TEST(SettingsDialogWindow, EveryCodedVideoCodecTakesTheFrameAndRateOptions)
{
    CClientExportSession session;
    Boolean cancelled;
    ComponentResult result;
    struct Seen {
        std::string name;
        bool depth;
        bool others[5];
    };
    std::vector<Seen> seen;
    ASSERT_TRUE(WorkDialog(
        session,
        [&seen](HWND dialog) {
            HWND codecs = GetDlgItem(dialog, 101);
            const LRESULT count = SendMessageA(codecs, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < count; ++i) {
                char name[64] = {};
                SendMessageA(codecs, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
                Pick(dialog, 101, name);
                Seen codec{name, IsWindowEnabled(GetDlgItem(dialog, 102)) != 0, {}};
                const int others[5] = {111, 112, 103, 104, 113};
                for (int k = 0; k < 5; ++k)
                    codec.others[k] = IsWindowEnabled(GetDlgItem(dialog, others[k])) != 0;
                seen.push_back(codec);
            }
            Pick(dialog, 101, "H.264");
            Pick(dialog, 111, "CIF");
            SetDlgItemTextA(dialog, 103, "10");
            SetDlgItemTextA(dialog, 104, "256000");
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        },
        cancelled, result));
    std::string names;
    for (const Seen& codec : seen) {
        names += codec.name + ";";
        const bool raw = codec.name.compare(0, 12, "Uncompressed") == 0;
        EXPECT_EQ(codec.depth, raw) << codec.name;
        for (bool enabled : codec.others)
            EXPECT_EQ(enabled, !raw) << codec.name;
    }
    EXPECT_NE(names.find("H.263;"), std::string::npos) << names;
    EXPECT_NE(names.find("H.264;"), std::string::npos) << names;
    EXPECT_NE(names.find("MPEG-4 Visual;"), std::string::npos) << names;
    EXPECT_NE(names.find("Uncompressed RGB;"), std::string::npos) << names;
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(cancelled, 0);
    CTestSettings expected = ExporterDefaults();
    expected.codec = FourCC("avc1");
    expected.frameWidth = 352;
    expected.frameHeight = 288;
    expected.keyFrameRate = 10;
    expected.dataRate = 256000 / 8;
    EXPECT_EQ(session.Settings(), SettingsContainer(expected));
}

namespace {

struct CLayoutProblems {
    HWND dialog;
    RECT client;
    std::vector<std::pair<HWND, RECT>> placed;
    std::string found;
};

std::string ControlName(HWND control)
{
    char text[160] = {};
    GetWindowTextA(control, text, sizeof text);
    return "control " + std::to_string(GetDlgCtrlID(control)) + " \"" + text + "\"";
}

// The room a control's text takes in its own font, DrawText laying it out as the
// control does: on one line, or broken into lines width wide.
SIZE TextRoom(HWND control, const char* text, int width, bool wrapped)
{
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    RECT need = {0, 0, width, 0};
    DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_NOPREFIX | (wrapped ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return SIZE{need.right - need.left, need.bottom - need.top};
}

BOOL CALLBACK CheckControl(HWND control, LPARAM context)
{
    CLayoutProblems& problems = *reinterpret_cast<CLayoutProblems*>(context);
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, problems.dialog, reinterpret_cast<POINT*>(&rect), 2);
    const std::string name = ControlName(control);
    RECT inside;
    if (!IntersectRect(&inside, &rect, &problems.client) || !EqualRect(&inside, &rect))
        problems.found += name + " reaches past the dialog\n";
    for (const auto& other : problems.placed) {
        RECT both;
        if (IntersectRect(&both, &rect, &other.second))
            problems.found += name + " overlaps " + ControlName(other.first) + "\n";
    }
    problems.placed.push_back({control, rect});

    char type[32] = {};
    GetClassNameA(control, type, sizeof type);
    char text[160] = {};
    GetWindowTextA(control, text, sizeof text);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    if (lstrcmpiA(type, "Static") == 0 && text[0] != 0) {
        // Two lines' height or more: the text may wrap, and must fit the height.
        const SIZE line = TextRoom(control, "X", width, false);
        const bool wrapped = height >= 2 * line.cy;
        const SIZE room = TextRoom(control, text, width, wrapped);
        if (room.cx > width || room.cy > height)
            problems.found += name + " needs " + std::to_string(room.cx) + " x " + std::to_string(room.cy) +
                              ", has " + std::to_string(width) + " x " + std::to_string(height) + "\n";
    } else if (lstrcmpiA(type, "Button") == 0) {
        // A check box gives its box and a gap of the width to the box.
        const bool check = (style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
        const int room = width - (check ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 8);
        const SIZE need = TextRoom(control, text, room, false);
        if (need.cx > room)
            problems.found += name + " needs " + std::to_string(need.cx) + ", has " + std::to_string(room) + "\n";
    } else if (lstrcmpiA(type, "ComboBox") == 0) {
        // Dropped down, the list shows every choice without scrolling, each as wide as
        // the box beside its arrow.
        RECT dropped;
        SendMessageA(control, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
        const LRESULT count = SendMessageA(control, CB_GETCOUNT, 0, 0);
        const LRESULT itemHeight = SendMessageA(control, CB_GETITEMHEIGHT, 0, 0);
        const LRESULT fieldHeight = SendMessageA(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
        const long listHeight = (dropped.bottom - dropped.top) - (fieldHeight + 6) - 2;
        if (count * itemHeight > listHeight)
            problems.found += name + " shows " + std::to_string(listHeight / itemHeight) + " of its " +
                              std::to_string(count) + " choices\n";
        const int room = width - GetSystemMetrics(SM_CXVSCROLL) - 6;
        for (LRESULT i = 0; i < count; ++i) {
            char choice[96] = {};
            SendMessageA(control, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(choice));
            const SIZE need = TextRoom(control, choice, room, false);
            if (need.cx > room)
                problems.found += name + " choice \"" + choice + "\" needs " + std::to_string(need.cx) + ", has " +
                                  std::to_string(room) + "\n";
        }
    }
    return TRUE;
}

}  // namespace

// OK keeps MPEG-4 Visual with the size, key frames and rate typed for it.
TEST(SettingsDialogWindow, OkKeepsMpeg4WithItsOptions)
{
    CClientExportSession session;
    Boolean cancelled;
    ComponentResult result;
    ASSERT_TRUE(WorkDialog(
        session,
        [](HWND dialog) {
            Pick(dialog, 101, "MPEG-4 Visual");
            Pick(dialog, 111, "CIF");
            SetDlgItemTextA(dialog, 103, "10");
            SetDlgItemTextA(dialog, 104, "384000");
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        },
        cancelled, result));
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(cancelled, 0);
    CTestSettings expected = ExporterDefaults();
    expected.codec = FourCC("mp4v");
    expected.frameWidth = 352;
    expected.frameHeight = 288;
    expected.keyFrameRate = 10;
    expected.dataRate = 384000 / 8;
    EXPECT_EQ(session.Settings(), SettingsContainer(expected));
}

// The dialog as it is drawn: every label and button shows its whole text in the font it
// is drawn in, every list shows all its choices when dropped down, and no control
// reaches past the dialog or into another.
TEST(SettingsDialogWindow, NothingIsCutOffOrOverlaps)
{
    CClientExportSession session;
    Boolean cancelled;
    ComponentResult result;
    std::string found;
    int controls = 0;
    ASSERT_TRUE(WorkDialog(
        session,
        [&found, &controls](HWND dialog) {
            CLayoutProblems problems{dialog, {}, {}, {}};
            GetClientRect(dialog, &problems.client);
            EnumChildWindows(dialog, &CheckControl, reinterpret_cast<LPARAM>(&problems));
            found = problems.found;
            controls = static_cast<int>(problems.placed.size());
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        },
        cancelled, result));
    EXPECT_GT(controls, 20);
    EXPECT_EQ(found, "");
}

// 50 % typed in the dialog, for a host of the client layer alone, makes the file that
// the filter's 50 % makes, which its video source answers with; the default differs.
TEST(SettingsDialogWindow, QualityPercentMakesTheFileTheFiltersPercentMakes)
{
    CClientExportSession typed;
    Boolean cancelled;
    ComponentResult result;
    ASSERT_TRUE(WorkDialog(
        typed,
        [](HWND dialog) {
            SetDlgItemTextA(dialog, 113, "50");
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        },
        cancelled, result));
    ASSERT_EQ(cancelled, 0);
    const std::vector<uint8_t> fromDialog = ExportedMedia(typed, 0);
    CClientExportSession answered;
    const std::vector<uint8_t> fromFilter = ExportedMedia(answered, 50 * 1024 / 100);
    CClientExportSession fresh;
    const std::vector<uint8_t> byDefault = ExportedMedia(fresh, 0);
    ASSERT_FALSE(fromDialog.empty());
    EXPECT_TRUE(fromDialog == fromFilter) << fromDialog.size() << " against " << fromFilter.size() << " bytes";
    EXPECT_FALSE(fromDialog == byDefault) << "50 % and the default make the same media";
}
