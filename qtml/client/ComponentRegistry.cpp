#include "qtml/client/ComponentRegistry.h"

#include "qtml/client/ClientStartup.h"
#include "qtml/client/ComponentTable.h"

namespace {

// Zero in a description's type, subtype or manufacturer matches any; flags are compared
// under the asked mask.
bool Matches(const ComponentDescription& component, const ComponentDescription& looking)
{
    // A mask of 0 turns both sides of the flag test into 0, so flags then rule nothing out.
    return (looking.componentType == 0 || looking.componentType == component.componentType) &&
           (looking.componentSubType == 0 || looking.componentSubType == component.componentSubType) &&
           (looking.componentManufacturer == 0 || looking.componentManufacturer == component.componentManufacturer) &&
           (component.componentFlags & looking.componentFlagsMask) ==
               (looking.componentFlags & looking.componentFlagsMask);
}

// The index of a component handle, or kClientComponentCount for anything else.
size_t IndexOf(Component component)
{
    for (size_t i = 0; i < kClientComponentCount; ++i) {
        if (component == reinterpret_cast<Component>(const_cast<ComponentRecord*>(&kClientComponents[i])))
            return i;
    }
    return kClientComponentCount;
}

}  // namespace

CComponentRegistry& CComponentRegistry::Instance()
{
    static CComponentRegistry registry;
    return registry;
}

Component CComponentRegistry::FindNext(Component after, const ComponentDescription* looking) const
{
    if (looking == nullptr || !CClientStartup::IsMediaLayerStarted())
        return nullptr;
    size_t first = 0;
    if (after != nullptr) {
        first = IndexOf(after);
        if (first == kClientComponentCount)
            return nullptr;
        ++first;
    }
    for (size_t i = first; i < kClientComponentCount; ++i) {
        if (Matches(kClientComponents[i].description, *looking))
            return reinterpret_cast<Component>(const_cast<ComponentRecord*>(&kClientComponents[i]));
    }
    return nullptr;
}

ComponentInstance CComponentRegistry::Open(Component component)
{
    size_t index = IndexOf(component);
    if (index == kClientComponentCount || !CClientStartup::IsMediaLayerStarted())
        return nullptr;
    ComponentInstanceRecord* instance = kClientComponents[index].create();
    if (instance == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open.Append(COpenInstance{instance, 0, false})) {
        delete instance;
        return nullptr;
    }
    return instance;
}

ComponentInstance CComponentRegistry::OpenDefault(OSType type, OSType subType)
{
    ComponentDescription looking = {type, subType, 0, 0, 0};
    Component component = FindNext(nullptr, &looking);
    return component != nullptr ? Open(component) : nullptr;
}

CComponentRegistry::COpenInstance* CComponentRegistry::FindOpen(ComponentInstanceRecord* instance)
{
    for (size_t i = 0; i < m_open.Count(); ++i) {
        // Closed entries are passed over, so a second Close or a new call fails while older calls
        // finish.
        if (m_open[i].instance == instance && !m_open[i].closed)
            return &m_open[i];
    }
    return nullptr;
}

void CComponentRegistry::Remove(COpenInstance* entry)
{
    // The destructor runs with m_lock held, so it must not call back into the registry. The last
    // entry then fills the gap, which changes the order and makes pointers to entries stale.
    delete entry->instance;
    *entry = m_open.Last();
    m_open.Truncate(m_open.Count() - 1);
}

OSErr CComponentRegistry::Close(ComponentInstance instance)
{
    std::lock_guard<std::mutex> guard(m_lock);
    COpenInstance* entry = FindOpen(instance);
    if (entry == nullptr)
        return static_cast<OSErr>(badComponentInstance);
    entry->closed = true;
    if (entry->uses == 0)
        Remove(entry);
    return noErr;
}

ComponentInstanceRecord* CComponentRegistry::Acquire(ComponentInstance instance)
{
    std::lock_guard<std::mutex> guard(m_lock);
    COpenInstance* entry = FindOpen(instance);
    if (entry == nullptr)
        return nullptr;
    ++entry->uses;
    return entry->instance;
}

void CComponentRegistry::Release(ComponentInstanceRecord* instance)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // This looks at closed entries too, which FindOpen would skip; otherwise an instance closed
    // during a call would never be deleted.
    for (size_t i = 0; i < m_open.Count(); ++i) {
        if (m_open[i].instance == instance) {
            if (--m_open[i].uses == 0 && m_open[i].closed)
                Remove(&m_open[i]);
            return;
        }
    }
}
