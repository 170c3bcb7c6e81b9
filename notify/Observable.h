// Subject and observer with synchronous delivery on the thread that notifies. No
// locks: owners that touch the links from several threads serialise that themselves.
#pragma once

#include <cstdint>

#include "utils/PtrArray.h"

class CObservable;

enum : int32_t {
    kEventSubjectDestroyed = 0,
    kEventPropertyChanged = 1,
};

struct ChangeRecord {
    uint32_t code;
    CObservable* source;
    void* item;
    int32_t value;
};

class CObserver {
public:
    CObserver() = default;
    CObserver(const CObserver&) = delete;
    CObserver& operator=(const CObserver&) = delete;
    virtual ~CObserver();
    // Overrides handle their own event codes and pass the rest here.
    virtual bool OnEvent(int32_t event, void* data, int32_t extra);
    virtual bool OnPropertyChanged(uint32_t code, CObservable* source, void* item, int32_t value);

    bool IsEnabled() const { return m_enabled != 0; }
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    int SubjectCount() const { return m_subjects.Count(); }
    CObservable* SubjectAt(int index) const { return static_cast<CObservable*>(m_subjects.At(index)); }

private:
    friend class CObservable;
    CPtrArray m_subjects;
    uint8_t m_enabled = 1;
};

class CObservable {
public:
    CObservable() = default;
    CObservable(const CObservable&) = delete;
    CObservable& operator=(const CObservable&) = delete;
    virtual ~CObservable();

    void Attach(CObserver* observer);
    void Detach(CObserver* observer);
    bool Notify(int32_t event, void* data, int32_t extra);
    bool NotifyChange(uint32_t code, void* item, int32_t value);
    void EnableNotifications() { m_notificationsEnabled = 1; }
    void DisableNotifications() { m_notificationsEnabled = 0; }
    int ObserverCount() const { return m_observers.Count(); }

private:
    CPtrArray m_observers;
    uint8_t m_notificationsEnabled = 1;
};
