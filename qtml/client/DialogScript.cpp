/*
 * Holds one scripted answer for the next settings dialog: a successful Set replaces any answer
 * still waiting, and Take hands it out once.
 */
#include "qtml/client/DialogScript.h"

CDialogScript& CDialogScript::Instance()
{
    static CDialogScript script;
    return script;
}

OSErr CDialogScript::Set(int32_t action, const void* settings, int32_t size)
{
    if ((action != kCancel && action != kAccept) || size < 0 || (settings == nullptr && size > 0))
        return paramErr;
    std::lock_guard<std::mutex> guard(m_lock);
    m_settings.Clear();
    if (settings != nullptr && !m_settings.Append(static_cast<const uint8_t*>(settings), static_cast<size_t>(size)))
        return memFullErr;
    m_pending = true;
    m_action = static_cast<EAction>(action);
    // The pointer decides, not the size: a non-null pointer with size 0 counts as settings given.
    m_hasSettings = settings != nullptr;
    return noErr;
}

bool CDialogScript::Take(EAction& action, CGrowArray<uint8_t>& settings, bool& hasSettings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_pending)
        return false;
    m_pending = false;
    action = m_action;
    hasSettings = m_hasSettings;
    settings.Clear();
    // When the copy fails this is false as well, and the script is still used up.
    return !m_hasSettings || settings.Append(m_settings.Data(), m_settings.Count());
}
