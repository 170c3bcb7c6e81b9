// The settings dialog, built in memory as a dialog template: the client layer carries
// no resources of its own.
#include "qtml/export/SettingsDialog.h"

#include <windows.h>

#include <cstdio>

#include "qtml/codecs/Encoders.h"
#include "qtml/file/GrowArray.h"

namespace {

enum EControl : WORD {
    kVideoCodec = 101,
    kDepth = 102,
    kKeyFrameRate = 103,
    kDataRate = 104,
    kAudioFormat = 105,
    kFrameWidth = 106,
    kFrameHeight = 107,
    kSampleRate = 108,
    kChannels = 109,
    kBitRate = 110,
};

constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kComboBoxClass = 0x0085;

const int16_t kDepths[] = {24, 32};
const char* const kDepthNames[] = {"24-bit RGB", "32-bit ARGB"};
// 0 stands for the source's own in both lists.
const uint32_t kSampleRates[] = {0, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
const char* const kChannelNames[] = {"As the source", "Mono", "Stereo"};

class CDialogTemplate {
public:
    void Begin(const wchar_t* title, int16_t width, int16_t height, WORD items)
    {
        DWORD style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
        Dword(style);
        Dword(0);
        Word(items);
        Word(0);
        Word(0);
        Word(static_cast<WORD>(width));
        Word(static_cast<WORD>(height));
        Word(0);  // no menu
        Word(0);  // the standard dialog class
        Text(title);
        Word(9);
        Text(L"Segoe UI");
    }

    void Item(WORD classAtom, const wchar_t* text, DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, WORD id)
    {
        while (m_words.Count() % 2 != 0)
            Word(0);
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word(static_cast<WORD>(x));
        Word(static_cast<WORD>(y));
        Word(static_cast<WORD>(cx));
        Word(static_cast<WORD>(cy));
        Word(id);
        Word(0xFFFF);
        Word(classAtom);
        Text(text);
        Word(0);  // no creation data
    }

    bool Failed() const { return m_failed; }
    const DLGTEMPLATE* Data() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.Data()); }

private:
    void Word(WORD value) { m_failed = !m_words.Append(value) || m_failed; }
    void Dword(DWORD value)
    {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Text(const wchar_t* text)
    {
        do
            Word(static_cast<WORD>(*text));
        while (*text++ != 0);
    }

    CGrowArray<WORD> m_words;
    bool m_failed = false;
};

void AddChoices(HWND combo, const CEncoders::CCodecName* names, size_t count, OSType current)
{
    for (size_t i = 0; i < count; ++i) {
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i].name));
        if (names[i].type == current || i == 0)
            SendMessageA(combo, CB_SETCURSEL, i, 0);
    }
}

OSType Choice(HWND combo, const CEncoders::CCodecName* names, size_t count)
{
    LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    return index >= 0 && static_cast<size_t>(index) < count ? names[index].type : names[0].type;
}

void SetNumber(HWND dialog, int control, long value)
{
    char number[16];
    std::snprintf(number, sizeof number, "%ld", value);
    SetDlgItemTextA(dialog, control, number);
}

// Shown in kbit/s, kept in bytes (video) or bits (audio) per second.
int32_t Kilobits(HWND dialog, int control, int32_t unit)
{
    UINT kilobits = GetDlgItemInt(dialog, control, nullptr, FALSE);
    return kilobits > static_cast<UINT>(INT32_MAX / unit) ? INT32_MAX : static_cast<int32_t>(kilobits) * unit;
}

int16_t FrameSide(HWND dialog, int control)
{
    UINT side = GetDlgItemInt(dialog, control, nullptr, FALSE);
    return side > INT16_MAX ? INT16_MAX : static_cast<int16_t>(side);
}

// A rate the list lacks joins it, so that OK keeps it.
void ShowSampleRate(HWND combo, uint32_t rate)
{
    bool listed = false;
    for (size_t i = 0; i < sizeof kSampleRates / sizeof kSampleRates[0]; ++i) {
        char name[16];
        if (kSampleRates[i] == 0)
            std::snprintf(name, sizeof name, "As the source");
        else
            std::snprintf(name, sizeof name, "%lu Hz", static_cast<unsigned long>(kSampleRates[i]));
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        SendMessageA(combo, CB_SETITEMDATA, i, kSampleRates[i]);
        if (kSampleRates[i] == rate) {
            SendMessageA(combo, CB_SETCURSEL, i, 0);
            listed = true;
        }
    }
    if (!listed) {
        char name[16];
        std::snprintf(name, sizeof name, "%lu Hz", static_cast<unsigned long>(rate));
        LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        SendMessageA(combo, CB_SETITEMDATA, index, rate);
        SendMessageA(combo, CB_SETCURSEL, index, 0);
    }
}

void Show(HWND dialog, const CExportSettings& settings)
{
    size_t count;
    const CEncoders::CCodecName* codecs = CEncoders::VideoCodecs(count);
    AddChoices(GetDlgItem(dialog, kVideoCodec), codecs, count, settings.spatial.codecType);
    HWND depth = GetDlgItem(dialog, kDepth);
    for (size_t i = 0; i < 2; ++i) {
        SendMessageA(depth, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kDepthNames[i]));
        if (kDepths[i] == settings.spatial.depth || i == 0)
            SendMessageA(depth, CB_SETCURSEL, i, 0);
    }
    SetNumber(dialog, kFrameWidth, settings.frameWidth);
    SetNumber(dialog, kFrameHeight, settings.frameHeight);
    SetNumber(dialog, kKeyFrameRate, settings.temporal.keyFrameRate);
    SetNumber(dialog, kDataRate, settings.dataRate.dataRate / 125);
    const CEncoders::CCodecName* formats = CEncoders::AudioFormats(count);
    AddChoices(GetDlgItem(dialog, kAudioFormat), formats, count, settings.soundFormat);
    ShowSampleRate(GetDlgItem(dialog, kSampleRate), settings.sampleRate >> 16);
    HWND channels = GetDlgItem(dialog, kChannels);
    for (size_t i = 0; i < 3; ++i)
        SendMessageA(channels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kChannelNames[i]));
    SendMessageA(channels, CB_SETCURSEL, settings.channels == 1 || settings.channels == 2 ? settings.channels : 0, 0);
    SetNumber(dialog, kBitRate, settings.bitRate / 1000);
}

void Take(HWND dialog, CExportSettings& settings)
{
    size_t count;
    const CEncoders::CCodecName* codecs = CEncoders::VideoCodecs(count);
    settings.spatial.codecType = Choice(GetDlgItem(dialog, kVideoCodec), codecs, count);
    LRESULT depth = SendMessageA(GetDlgItem(dialog, kDepth), CB_GETCURSEL, 0, 0);
    settings.spatial.depth = depth == 1 ? kDepths[1] : kDepths[0];
    settings.frameWidth = FrameSide(dialog, kFrameWidth);
    settings.frameHeight = FrameSide(dialog, kFrameHeight);
    settings.temporal.keyFrameRate = static_cast<int32_t>(GetDlgItemInt(dialog, kKeyFrameRate, nullptr, FALSE));
    settings.dataRate.dataRate = Kilobits(dialog, kDataRate, 125);
    const CEncoders::CCodecName* formats = CEncoders::AudioFormats(count);
    settings.soundFormat = Choice(GetDlgItem(dialog, kAudioFormat), formats, count);
    HWND rates = GetDlgItem(dialog, kSampleRate);
    LRESULT rate = SendMessageA(rates, CB_GETITEMDATA, SendMessageA(rates, CB_GETCURSEL, 0, 0), 0);
    settings.sampleRate = rate == CB_ERR ? 0 : static_cast<UnsignedFixed>(rate) << 16;
    LRESULT channels = SendMessageA(GetDlgItem(dialog, kChannels), CB_GETCURSEL, 0, 0);
    settings.channels = static_cast<int16_t>(channels == 1 || channels == 2 ? channels : 0);
    settings.bitRate = Kilobits(dialog, kBitRate, 1000);
    settings.Normalise();
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        Show(dialog, *reinterpret_cast<CExportSettings*>(lParam));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            Take(dialog, *reinterpret_cast<CExportSettings*>(GetWindowLongPtrA(dialog, DWLP_USER)));
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&DialogProc), &module);
    return module;
}

}  // namespace

bool RunSettingsDialog(CExportSettings& settings)
{
    CDialogTemplate dialog;
    dialog.Begin(L"3GPP Export Settings", 230, 226, 22);
    dialog.Item(kStaticClass, L"Video codec:", SS_LEFT, 7, 9, 80, 8, 0xFFFF);
    dialog.Item(kComboBoxClass, L"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 95, 7, 128, 60, kVideoCodec);
    dialog.Item(kStaticClass, L"Depth (uncompressed):", SS_LEFT, 7, 27, 86, 8, 0xFFFF);
    dialog.Item(kComboBoxClass, L"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 95, 25, 128, 60, kDepth);
    dialog.Item(kStaticClass, L"Frame size (0: source):", SS_LEFT, 7, 45, 86, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 95, 43, 40, 12, kFrameWidth);
    dialog.Item(kStaticClass, L"x", SS_CENTER, 137, 45, 10, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 149, 43, 40, 12, kFrameHeight);
    dialog.Item(kStaticClass, L"Key frame every (frames):", SS_LEFT, 7, 63, 86, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 95, 61, 60, 12, kKeyFrameRate);
    dialog.Item(kStaticClass, L"Data rate (kbit/s):", SS_LEFT, 7, 81, 86, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 95, 79, 60, 12, kDataRate);
    dialog.Item(kStaticClass, L"Audio format:", SS_LEFT, 7, 105, 80, 8, 0xFFFF);
    dialog.Item(kComboBoxClass, L"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 95, 103, 128, 60, kAudioFormat);
    dialog.Item(kStaticClass, L"Sample rate:", SS_LEFT, 7, 123, 80, 8, 0xFFFF);
    dialog.Item(kComboBoxClass, L"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 95, 121, 128, 90, kSampleRate);
    dialog.Item(kStaticClass, L"Channels:", SS_LEFT, 7, 141, 80, 8, 0xFFFF);
    dialog.Item(kComboBoxClass, L"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 95, 139, 128, 60, kChannels);
    dialog.Item(kStaticClass, L"Bit rate (kbit/s, 0: default):", SS_LEFT, 7, 159, 86, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 95, 157, 60, 12, kBitRate);
    dialog.Item(kButtonClass, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 119, 205, 50, 14, IDOK);
    dialog.Item(kButtonClass, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 173, 205, 50, 14, IDCANCEL);
    if (dialog.Failed())
        return false;
    CExportSettings chosen = settings;
    INT_PTR answer = DialogBoxIndirectParamW(ThisModule(), dialog.Data(), nullptr, &DialogProc,
                                             reinterpret_cast<LPARAM>(&chosen));
    if (answer != IDOK)
        return false;
    settings = chosen;
    return true;
}
