// The settings dialog, built in memory as a dialog template: the client layer carries
// no resources of its own.
#include "qtml/export/SettingsDialog.h"

#include <windows.h>

#include <cstdio>
#include <initializer_list>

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
    kFrameSize = 111,
    kFrameRate = 112,
    kQuality = 113,
    kFastStart = 114,
    kThreeGpp2 = 115,
    kMaxSize = 116,
};

// Predefined window class atoms; in a template item each follows a 0xFFFF word, which says that an
// atom and not a class name comes next.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kComboBoxClass = 0x0085;

// Both depth lists share their order with the combo box: Take turns index 1 into 32 and anything
// else into 24.
const int16_t kDepths[] = {24, 32};
const char* const kDepthNames[] = {"24-bit RGB", "32-bit ARGB"};
// 0 stands for the source's own in both lists.
const uint32_t kSampleRates[] = {0, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// The index is the channel count itself, 0 for the source's, so Show and Take need no table
// between them.
const char* const kChannelNames[] = {"As the source", "Mono", "Stereo"};

struct CFrameSizeChoice {
    const char* name;
    int16_t width;  // 0 with height 0: the source's; -1: custom
    int16_t height;
};
// Custom must stay last: kCustomSize is derived from the count, and Take treats each index below
// it as a fixed size.
const CFrameSizeChoice kFrameSizes[] = {
    {"SQCIF, 128 x 96", 128, 96},   {"QCIF, 176 x 144 (handsets)", 176, 144}, {"CIF, 352 x 288", 352, 288},
    {"4CIF, 704 x 576", 704, 576},  {"16CIF, 1408 x 1152", 1408, 1152},      {"As the source", 0, 0},
    {"Custom", -1, -1},
};
constexpr size_t kFrameSizeCount = sizeof kFrameSizes / sizeof kFrameSizes[0];
constexpr size_t kCustomSize = kFrameSizeCount - 1;
// The codec quality that is shown as 100 percent.
constexpr int kFullQuality = 1023;

// Lays out a dialog template as a run of 16-bit words. Begin comes first, then one Item call for
// each control announced to it. Errors are collected, so a single look at Failed after the last
// Item is enough. Data points into m_words, so the object must live until the dialog has been
// created.
class CDialogTemplate {
public:
    void Begin(const wchar_t* title, int16_t width, int16_t height, WORD items)
    {
        // DS_SETFONT promises that a point size and a typeface name follow the title; without the
        // flag those words would be read as the first item.
        DWORD style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
        Dword(style);
        Dword(0);
        // Must equal the number of Item calls that follow, since the system reads that many items.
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
        // An item has to start on a DWORD boundary. The header built below takes 42 words, so the
        // first item needs no padding; that item takes 25, which ends at 67, and one zero word
        // moves the second to 68.
        while (m_words.Count() % 2 != 0)
            Word(0);
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word(static_cast<WORD>(x));
        Word(static_cast<WORD>(y));
        Word(static_cast<WORD>(cx));
        Word(static_cast<WORD>(cy));
        Word(id);
        // Marks the next word as a class atom.
        Word(0xFFFF);
        Word(classAtom);
        Text(text);
        Word(0);  // no creation data
    }

    bool Failed() const { return m_failed; }
    const DLGTEMPLATE* Data() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.Data()); }

private:
    // Once set, m_failed stays set, whatever later appends return.
    void Word(WORD value) { m_failed = !m_words.Append(value) || m_failed; }
    void Dword(DWORD value)
    {
        // The low word goes first, as a DWORD lies in memory on Windows.
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Text(const wchar_t* text)
    {
        // The test comes after the append, so the terminating zero is stored too: "OK" takes three
        // words and an empty text one.
        do
            Word(static_cast<WORD>(*text));
        while (*text++ != 0);
    }

    CGrowArray<WORD> m_words;
    bool m_failed = false;
};

// Selects the first entry at once and moves the selection if current turns up later, so a codec
// missing from the list shows as the first. The list must not be sorted, because Choice uses the
// combo's index as an index into names.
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
    // Without a selection the index is CB_ERR, which is negative, and the first codec is taken;
    // names must therefore hold at least one entry.
    return index >= 0 && static_cast<size_t>(index) < count ? names[index].type : names[0].type;
}

void SetNumber(HWND dialog, int control, long value)
{
    // The longest 32-bit number, -2147483648, takes 12 characters with its terminator.
    char number[16];
    std::snprintf(number, sizeof number, "%ld", value);
    SetDlgItemTextA(dialog, control, number);
}

// Shown in bits per second, as the interfaces and tools take them.
int32_t BitsPerSecond(HWND dialog, int control)
{
    // An empty field reads as 0, which the dialog offers as the default. Values above INT32_MAX
    // are capped so that the cast cannot turn them negative.
    UINT bits = GetDlgItemInt(dialog, control, nullptr, FALSE);
    return bits > static_cast<UINT>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(bits);
}

UINT QualityPercent(CodecQ quality)
{
    // Rounds to the nearest percent: 512 gives (51200 + 511) / 1023 = 50. Anything above full
    // quality shows as 100.
    const CodecQ capped = quality < static_cast<CodecQ>(kFullQuality) ? quality : kFullQuality;
    return static_cast<UINT>((capped * 100 + kFullQuality / 2) / kFullQuality);
}

// As the filter's engine turns a percent into the quality it gives, so that the same
// percent makes the same file either way.
CodecQ QualityOfPercent(UINT percent)
{
    const UINT quality = (percent < 100 ? percent : 100) * 1024 / 100;
    return quality < static_cast<UINT>(kFullQuality) ? quality : kFullQuality;
}

// Only what the chosen codecs use can be changed.
void EnableForCodecs(HWND dialog)
{
    // count is filled again by each list call, so each Choice must run before the next list is
    // asked for.
    size_t count;
    const CEncoders::CCodecName* codecs = CEncoders::VideoCodecs(count);
    // Every codec but the uncompressed one codes scaled frames at a rate.
    const bool coded = Choice(GetDlgItem(dialog, kVideoCodec), codecs, count) != kRawCodecType;
    const CEncoders::CCodecName* formats = CEncoders::AudioFormats(count);
    const OSType format = Choice(GetDlgItem(dialog, kAudioFormat), formats, count);
    const bool aac = format == kMPEG4AudioFormat;
    // The width and height fields are open only while Custom is selected and the codec scales
    // frames.
    const bool custom = SendMessageA(GetDlgItem(dialog, kFrameSize), CB_GETCURSEL, 0, 0) == static_cast<LRESULT>(kCustomSize);
    // Disabled controls keep their values, and Take reads them all the same.
    EnableWindow(GetDlgItem(dialog, kDepth), !coded);
    for (int control : {kFrameSize, kFrameRate, kKeyFrameRate, kDataRate, kQuality})
        EnableWindow(GetDlgItem(dialog, control), coded);
    EnableWindow(GetDlgItem(dialog, kFrameWidth), coded && custom);
    EnableWindow(GetDlgItem(dialog, kFrameHeight), coded && custom);
    for (int control : {kSampleRate, kChannels})
        EnableWindow(GetDlgItem(dialog, control), aac);
    // AMR's rate and channels are fixed; its bit rate chooses the mode.
    EnableWindow(GetDlgItem(dialog, kBitRate), aac || format == kAmrNbAudioFormat || format == kAmrWbAudioFormat);
}

int16_t FrameSide(HWND dialog, int control)
{
    // Capped to what int16_t holds: 40000 becomes 32767.
    UINT side = GetDlgItemInt(dialog, control, nullptr, FALSE);
    return side > INT16_MAX ? INT16_MAX : static_cast<int16_t>(side);
}

// A rate the list lacks joins it, so that OK keeps it.
void ShowSampleRate(HWND combo, uint32_t rate)
{
    // While the fixed rates are added, the table index is also the combo index. Each entry carries
    // its rate as item data, so Take reads a number and never parses the text.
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
    // A rate such as 7350 is appended after the fixed ones and selected there, at the index that
    // CB_ADDSTRING returns.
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
    HWND sizes = GetDlgItem(dialog, kFrameSize);
    size_t chosenSize = kCustomSize;
    for (size_t i = 0; i < kFrameSizeCount; ++i) {
        SendMessageA(sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kFrameSizes[i].name));
        if (kFrameSizes[i].width == settings.frameWidth && kFrameSizes[i].height == settings.frameHeight)
            chosenSize = i;
    }
    SendMessageA(sizes, CB_SETCURSEL, chosenSize, 0);
    SetNumber(dialog, kFrameWidth, settings.frameWidth);
    SetNumber(dialog, kFrameHeight, settings.frameHeight);
    SetNumber(dialog, kFrameRate, (settings.temporal.frameRate + 0x8000) >> 16);
    SetNumber(dialog, kKeyFrameRate, settings.temporal.keyFrameRate);
    SetNumber(dialog, kDataRate, static_cast<long>(settings.dataRate.dataRate) * 8);
    SetNumber(dialog, kQuality, static_cast<long>(QualityPercent(settings.spatial.spatialQuality)));
    const CEncoders::CCodecName* formats = CEncoders::AudioFormats(count);
    AddChoices(GetDlgItem(dialog, kAudioFormat), formats, count, settings.soundFormat);
    ShowSampleRate(GetDlgItem(dialog, kSampleRate), settings.sampleRate >> 16);
    HWND channels = GetDlgItem(dialog, kChannels);
    for (size_t i = 0; i < 3; ++i)
        SendMessageA(channels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kChannelNames[i]));
    SendMessageA(channels, CB_SETCURSEL, settings.channels == 1 || settings.channels == 2 ? settings.channels : 0, 0);
    SetNumber(dialog, kBitRate, settings.bitRate);
    SetNumber(dialog, kMaxSize, static_cast<long>(settings.maxSize));
    CheckDlgButton(dialog, kFastStart, settings.fastStart ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kThreeGpp2, settings.threeGpp2 ? BST_CHECKED : BST_UNCHECKED);
    EnableForCodecs(dialog);
}

void Take(HWND dialog, CExportSettings& settings)
{
    size_t count;
    const CEncoders::CCodecName* codecs = CEncoders::VideoCodecs(count);
    settings.spatial.codecType = Choice(GetDlgItem(dialog, kVideoCodec), codecs, count);
    LRESULT depth = SendMessageA(GetDlgItem(dialog, kDepth), CB_GETCURSEL, 0, 0);
    settings.spatial.depth = depth == 1 ? kDepths[1] : kDepths[0];
    LRESULT size = SendMessageA(GetDlgItem(dialog, kFrameSize), CB_GETCURSEL, 0, 0);
    if (size >= 0 && static_cast<size_t>(size) < kCustomSize) {
        settings.frameWidth = kFrameSizes[size].width;
        settings.frameHeight = kFrameSizes[size].height;
    } else {
        settings.frameWidth = FrameSide(dialog, kFrameWidth);
        settings.frameHeight = FrameSide(dialog, kFrameHeight);
    }
    UINT frameRate = GetDlgItemInt(dialog, kFrameRate, nullptr, FALSE);
    settings.temporal.frameRate = static_cast<Fixed>((frameRate < 1000 ? frameRate : 1000) << 16);
    settings.temporal.keyFrameRate = static_cast<int32_t>(GetDlgItemInt(dialog, kKeyFrameRate, nullptr, FALSE));
    settings.dataRate.dataRate = BitsPerSecond(dialog, kDataRate) / 8;
    // A percent left as shown keeps the finer value behind it.
    UINT quality = GetDlgItemInt(dialog, kQuality, nullptr, FALSE);
    if (quality != QualityPercent(settings.spatial.spatialQuality))
        settings.spatial.spatialQuality = QualityOfPercent(quality);
    const CEncoders::CCodecName* formats = CEncoders::AudioFormats(count);
    settings.soundFormat = Choice(GetDlgItem(dialog, kAudioFormat), formats, count);
    HWND rates = GetDlgItem(dialog, kSampleRate);
    LRESULT rate = SendMessageA(rates, CB_GETITEMDATA, SendMessageA(rates, CB_GETCURSEL, 0, 0), 0);
    settings.sampleRate = rate == CB_ERR ? 0 : static_cast<UnsignedFixed>(rate) << 16;
    LRESULT channels = SendMessageA(GetDlgItem(dialog, kChannels), CB_GETCURSEL, 0, 0);
    settings.channels = static_cast<int16_t>(channels == 1 || channels == 2 ? channels : 0);
    settings.bitRate = BitsPerSecond(dialog, kBitRate);
    settings.maxSize = GetDlgItemInt(dialog, kMaxSize, nullptr, FALSE);
    settings.fastStart = IsDlgButtonChecked(dialog, kFastStart) == BST_CHECKED;
    settings.threeGpp2 = IsDlgButtonChecked(dialog, kThreeGpp2) == BST_CHECKED;
    settings.Normalise();
}

// Receives the settings pointer with WM_INITDIALOG and keeps it in DWLP_USER, since later messages
// do not carry it. OK takes the choices before the dialog ends; Cancel ends it without touching
// them.
INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        Show(dialog, *reinterpret_cast<CExportSettings*>(lParam));
        return TRUE;
    case WM_COMMAND:
        // The high word is the notification code. A change in any of the lists comes here, and a
        // button click, whose code is 0, goes on to the tests below.
        if (HIWORD(wParam) == CBN_SELCHANGE) {
            EnableForCodecs(dialog);
            return TRUE;
        }
        if (LOWORD(wParam) == IDOK) {
            Take(dialog, *reinterpret_cast<CExportSettings*>(GetWindowLongPtrA(dialog, DWLP_USER)));
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        // Escape and the close box arrive as IDCANCEL too.
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// The height of a drop-down list, field included, that shows every choice: its field
// and borders take about 38 units, each choice up to 9.
int16_t ListHeight(size_t choices)
{
    // In a template the height of a drop-down box covers its opened list as well. The seven frame
    // sizes give 40 + 63 = 103 units.
    return static_cast<int16_t>(40 + 9 * choices);
}

// Finds the module that holds this code by the address of one of its functions, which works in a
// DLL as well as in an executable. The reference count is left alone, so the handle must not be
// freed.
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
    // Labels in the first column, fields from x 112, what a number means after it.
    constexpr int16_t kField = 112;
    constexpr int16_t kWide = 168;
    constexpr DWORD kNumber = ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    constexpr DWORD kList = CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL;
    size_t videoCodecs, audioFormats;
    CEncoders::VideoCodecs(videoCodecs);
    CEncoders::AudioFormats(audioFormats);
    // A sample rate the list lacks joins it.
    constexpr size_t kSampleRateChoices = sizeof kSampleRates / sizeof kSampleRates[0] + 1;
    CDialogTemplate dialog;
    dialog.Begin(L"3GPP Export Settings", 288, 292, 40);
    dialog.Item(kStaticClass, L"Video codec:", SS_LEFT, 7, 9, 100, 8, 0xFFFF);
    dialog.Item(kComboBoxClass, L"", kList, kField, 7, kWide, ListHeight(videoCodecs), kVideoCodec);
    dialog.Item(kStaticClass, L"Depth (uncompressed):", SS_LEFT, 7, 25, 100, 8, 0xFFFF);
    dialog.Item(kComboBoxClass, L"", kList, kField, 23, kWide, ListHeight(2), kDepth);
    dialog.Item(kStaticClass, L"Frame size:", SS_LEFT, 7, 41, 100, 8, 0xFFFF);
    dialog.Item(kComboBoxClass, L"", kList, kField, 39, kWide, ListHeight(kFrameSizeCount), kFrameSize);
    dialog.Item(kStaticClass, L"Custom size:", SS_LEFT, 7, 57, 100, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", kNumber, kField, 55, 36, 12, kFrameWidth);
    dialog.Item(kStaticClass, L"x", SS_CENTER, kField + 38, 57, 10, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", kNumber, kField + 50, 55, 36, 12, kFrameHeight);
    dialog.Item(kStaticClass, L"pixels", SS_LEFT, kField + 90, 57, 60, 8, 0xFFFF);
    dialog.Item(kStaticClass, L"Frame rate, at most:", SS_LEFT, 7, 73, 100, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", kNumber, kField, 71, 36, 12, kFrameRate);
    dialog.Item(kStaticClass, L"frames/s (0: the source's)", SS_LEFT, kField + 40, 73, 128, 8, 0xFFFF);
    dialog.Item(kStaticClass, L"Key frame every:", SS_LEFT, 7, 89, 100, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", kNumber, kField, 87, 36, 12, kKeyFrameRate);
    dialog.Item(kStaticClass, L"frames", SS_LEFT, kField + 40, 89, 128, 8, 0xFFFF);
    dialog.Item(kStaticClass, L"Data rate:", SS_LEFT, 7, 105, 100, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", kNumber, kField, 103, 50, 12, kDataRate);
    dialog.Item(kStaticClass, L"bit/s (0: default)", SS_LEFT, kField + 54, 105, 114, 8, 0xFFFF);
    dialog.Item(kStaticClass, L"Quality:", SS_LEFT, 7, 121, 100, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", kNumber, kField, 119, 36, 12, kQuality);
    dialog.Item(kStaticClass, L"% (100: the best the rate allows)", SS_LEFT, kField + 40, 121, 128, 8, 0xFFFF);
    dialog.Item(kStaticClass, L"Audio format:", SS_LEFT, 7, 143, 100, 8, 0xFFFF);
    dialog.Item(kComboBoxClass, L"", kList, kField, 141, kWide, ListHeight(audioFormats), kAudioFormat);
    dialog.Item(kStaticClass, L"Sample rate:", SS_LEFT, 7, 159, 100, 8, 0xFFFF);
    dialog.Item(kComboBoxClass, L"", kList, kField, 157, kWide, ListHeight(kSampleRateChoices), kSampleRate);
    dialog.Item(kStaticClass, L"Channels:", SS_LEFT, 7, 175, 100, 8, 0xFFFF);
    dialog.Item(kComboBoxClass, L"", kList, kField, 173, kWide, ListHeight(3), kChannels);
    dialog.Item(kStaticClass, L"Bit rate:", SS_LEFT, 7, 191, 100, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", kNumber, kField, 189, 50, 12, kBitRate);
    dialog.Item(kStaticClass, L"bit/s (0: default)", SS_LEFT, kField + 54, 191, 114, 8, 0xFFFF);
    dialog.Item(kStaticClass, L"Size limit:", SS_LEFT, 7, 207, 100, 8, 0xFFFF);
    dialog.Item(kEditClass, L"", kNumber, kField, 205, 50, 12, kMaxSize);
    dialog.Item(kStaticClass, L"bytes (0: none; larger fails)", SS_LEFT, kField + 54, 207, 114, 8, 0xFFFF);
    dialog.Item(kButtonClass, L"Fast start: index first, so that the file plays while it downloads",
                BS_AUTOCHECKBOX | WS_TABSTOP, 7, 223, 274, 10, kFastStart);
    dialog.Item(kButtonClass, L"3GPP2: a file for CDMA handsets (no uncompressed video or PCM)",
                BS_AUTOCHECKBOX | WS_TABSTOP, 7, 237, 274, 10, kThreeGpp2);
    dialog.Item(kStaticClass,
                L"The defaults play on handsets: H.263 at QCIF, at most 15 frames/s, 128 kbit/s (level 45); "
                L"AAC-LC at 32 kbit/s mono, 64 kbit/s stereo.",
                SS_LEFT, 7, 251, 274, 18, 0xFFFF);
    dialog.Item(kButtonClass, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 177, 272, 50, 14, IDOK);
    dialog.Item(kButtonClass, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 231, 272, 50, 14, IDCANCEL);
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
