// Critical sections and events. Named events are shared by name inside the process,
// as Win32 shares them: the object lives while any handle to it is open.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/HandleObject.h"

// Builds critical sections and events on the C++ standard library. A critical section is a
// recursive mutex on the heap, so its owner may enter again and must leave as often as it entered.
// Event handles share an EventState: SetEvent raises its flag and wakes waiters, and Wait tests
// the flag, so a signal sent before the wait is not lost. WaitForSingleObject reaches each kind of
// object through the virtual Wait.
void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    section->impl = new std::recursive_mutex;
}

// No thread may still hold the section or be waiting for it, since destroying a locked mutex is
// undefined behaviour.
void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    delete static_cast<std::recursive_mutex*>(section->impl);
    section->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    static_cast<std::recursive_mutex*>(section->impl)->lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    static_cast<std::recursive_mutex*>(section->impl)->unlock();
}

namespace {

// The mutex guards set. manualReset is fixed before the state is handed out, which is why SetEvent
// can read it without the lock.
struct EventState {
    std::mutex mutex;
    std::condition_variable signalled;
    bool manualReset = false;
    bool set = false;
};

class EventHandle : public win32::HandleObject {
public:
    explicit EventHandle(std::shared_ptr<EventState> state) : state(std::move(state)) {}
    DWORD Wait(DWORD milliseconds) override;
    std::shared_ptr<EventState> state;
};

std::mutex namesLock;
// Weak pointers, so the table does not keep an event alive; an expired entry is filled again when
// its name is next created.
std::map<std::string, std::weak_ptr<EventState>> namedEvents;

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    std::shared_ptr<EventState> state;
    if (name != nullptr && *name != '\0') {
        std::lock_guard<std::mutex> guard(namesLock);
        std::weak_ptr<EventState>& slot = namedEvents[name];
        // Null both for a name just added by operator[] and for an expired event. A live event is
        // joined as it is: manualReset and initialState are then ignored.
        state = slot.lock();
        if (!state) {
            state = std::make_shared<EventState>();
            state->manualReset = manualReset != FALSE;
            state->set = initialState != FALSE;
            slot = state;
        }
    } else {
        state = std::make_shared<EventState>();
        state->manualReset = manualReset != FALSE;
        state->set = initialState != FALSE;
    }
    return static_cast<win32::HandleObject*>(new EventHandle(std::move(state)));
}

BOOL SetEvent(HANDLE event)
{
    EventHandle* handle = win32::HandleAs<EventHandle>(event);
    if (handle == nullptr) {
        win32::SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    EventState& state = *handle->state;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        state.set = true;
    }
    // A manual-reset event stays set and releases everyone; an auto-reset event can satisfy just
    // one waiter, so waking more would be wasted.
    if (state.manualReset)
        state.signalled.notify_all();
    else
        state.signalled.notify_one();
    return TRUE;
}

DWORD win32::HandleObject::Wait(DWORD)
{
    win32::SetError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

DWORD EventHandle::Wait(DWORD milliseconds)
{
    // Holds the state for the length of the wait, even if the handle is closed meanwhile.
    std::shared_ptr<EventState> kept = state;
    std::unique_lock<std::mutex> lock(kept->mutex);
    auto isSet = [&] { return kept->set; };
    // INFINITE needs its own branch: taken as a number it would time out after about 49.7 days.
    if (milliseconds == INFINITE)
        kept->signalled.wait(lock, isSet);
    else if (!kept->signalled.wait_for(lock, std::chrono::milliseconds(milliseconds), isSet))
        return WAIT_TIMEOUT;
    // Still under the mutex, so one waiter alone consumes the signal. Two SetEvent calls before a
    // wait count as one.
    if (!kept->manualReset)
        kept->set = false;
    return WAIT_OBJECT_0;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    win32::HandleObject* handle = win32::HandleAs<win32::HandleObject>(object);
    if (handle == nullptr) {
        win32::SetError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return handle->Wait(milliseconds);
}
