// The components of the client layer (the table it is handed) and the instances open
// right now.
//
// Every call on an instance goes through CInstanceUse, which looks the instance up among
// the open ones: a closed or foreign instance answers badComponentInstance, one of the
// wrong kind badComponentSelector, and an instance closed while another thread is still
// inside one of its calls is deleted only when that call has returned.
#pragma once

#include <mutex>

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/client/ComponentInstance.h"
#include "qtml/file/GrowArray.h"

class CComponentRegistry {
public:
    static CComponentRegistry& Instance();

    // The next match after 'after' (null: from the first); null when none matches or the
    // media layer is not started.
    Component FindNext(Component after, const ComponentDescription* looking) const;
    ComponentInstance Open(Component component);
    ComponentInstance OpenDefault(OSType type, OSType subType);
    OSErr Close(ComponentInstance instance);

    // For CInstanceUse: the open instance, counted as in use, or null.
    ComponentInstanceRecord* Acquire(ComponentInstance instance);
    void Release(ComponentInstanceRecord* instance);

private:
    struct COpenInstance {
        ComponentInstanceRecord* instance;
        int uses;
        bool closed;
    };

    CComponentRegistry() = default;
    COpenInstance* FindOpen(ComponentInstanceRecord* instance);
    void Remove(COpenInstance* entry);

    std::mutex m_lock;
    CGrowArray<COpenInstance> m_open;
};

// A call's hold on an instance of kind T for the length of the call.
template <class T>
class CInstanceUse {
public:
    explicit CInstanceUse(ComponentInstance instance)
        : m_held(CComponentRegistry::Instance().Acquire(instance)), m_kind(dynamic_cast<T*>(m_held))
    {
    }
    CInstanceUse(const CInstanceUse&) = delete;
    CInstanceUse& operator=(const CInstanceUse&) = delete;
    ~CInstanceUse()
    {
        if (m_held != nullptr)
            CComponentRegistry::Instance().Release(m_held);
    }

    T* operator->() const { return m_kind; }
    explicit operator bool() const { return m_kind != nullptr; }
    ComponentResult Error() const { return m_held == nullptr ? badComponentInstance : badComponentSelector; }

private:
    ComponentInstanceRecord* m_held;
    T* m_kind;
};
