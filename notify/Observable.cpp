/*
 * Links observers and subjects in both directions: each side lists the other, so whichever is
 * destroyed first can take itself out of the survivor's list. Events run from Notify() to
 * OnEvent(), which hands property changes on to OnPropertyChanged().
 */
#include "notify/Observable.h"

CObserver::~CObserver()
{
    // Runs downward because Detach() removes the current entry from this same list.
    for (int i = m_subjects.Count() - 1; i >= 0; --i) {
        if (CObservable* subject = SubjectAt(i))
            subject->Detach(this);
    }
    m_subjects.Clear();
}

bool CObserver::OnEvent(int32_t event, void* data, int32_t)
{
    switch (event) {
    case kEventSubjectDestroyed:
        m_subjects.Remove(data);
        return true;
    case kEventPropertyChanged: {
        // The record lives on the stack of NotifyChange(), so an override must not keep its
        // address.
        const ChangeRecord* record = static_cast<const ChangeRecord*>(data);
        return OnPropertyChanged(record->code, record->source, record->item, record->value);
    }
    default:
        return false;
    }
}

bool CObserver::OnPropertyChanged(uint32_t, CObservable*, void*, int32_t)
{
    return false;
}

CObservable::~CObservable()
{
    // While this is zero Notify() sends nothing, and observers would keep a pointer to a dead
    // subject.
    m_notificationsEnabled = 1;
    Notify(kEventSubjectDestroyed, this, 0);
    m_observers.Clear();
}

void CObservable::Attach(CObserver* observer)
{
    if (observer == nullptr)
        return;
    m_observers.Add(observer);
    observer->m_subjects.Add(this);
}

void CObservable::Detach(CObserver* observer)
{
    if (observer == nullptr)
        return;
    observer->m_subjects.Remove(this);
    m_observers.Remove(observer);
}

bool CObservable::Notify(int32_t event, void* data, int32_t extra)
{
    if (m_notificationsEnabled == 0)
        return true;
    // Downward, so an observer may detach itself during its own call.
    for (int i = m_observers.Count() - 1; i >= 0; --i) {
        CObserver* observer = static_cast<CObserver*>(m_observers.At(i));
        if (observer != nullptr && observer->IsEnabled())
            observer->OnEvent(event, data, extra);
    }
    // True even when notifications are off; the observers' own answers are dropped.
    return true;
}

bool CObservable::NotifyChange(uint32_t code, void* item, int32_t value)
{
    ChangeRecord record{code, this, item, value};
    return Notify(kEventPropertyChanged, &record, 0);
}
