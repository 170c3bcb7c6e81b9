// What the next settings dialog does instead of asking anyone: set by tests through
// QTMLScriptNextDialog, taken by the next dialog of any exporter in the process.
#pragma once

#include <mutex>

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/file/GrowArray.h"

class CDialogScript {
public:
    enum EAction { kCancel = 0, kAccept = 1 };

    static CDialogScript& Instance();

    // paramErr for an unknown action or a negative size.
    OSErr Set(int32_t action, const void* settings, int32_t size);
    // The scripted answer, if there is one; it is used up. hasSettings is false when an
    // accepting script keeps the current settings.
    bool Take(EAction& action, CGrowArray<uint8_t>& settings, bool& hasSettings);

private:
    CDialogScript() = default;

    std::mutex m_lock;
    bool m_pending = false;
    EAction m_action = kCancel;
    bool m_hasSettings = false;
    CGrowArray<uint8_t> m_settings;
};
