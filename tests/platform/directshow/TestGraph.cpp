/*
 * Drives the system's filter graph manager for tests. Create must succeed before the other methods
 * are called, since they use the interfaces it fetches. Events are taken in one place, NextEvent,
 * and WaitFor and CountEvents call it repeatedly with whatever is left of their time. An event
 * taken by one call is gone for the next.
 */
#include "tests/platform/directshow/TestGraph.h"

bool CTestGraph::Create()
{
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid())))
        return false;
    control = graph.As<IMediaControl>(IID_IMediaControl);
    events = graph.As<IMediaEvent>(IID_IMediaEvent);
    seeking = graph.As<IMediaSeeking>(IID_IMediaSeeking);
    return control && events && seeking;
}

HRESULT CTestGraph::Add(IBaseFilter* filter, LPCWSTR name)
{
    return graph->AddFilter(filter, name);
}

HRESULT CTestGraph::Connect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type)
{
    return graph->ConnectDirect(output, input, type);
}

// Waits on the event handle and takes events without a timeout: Wine's GetEvent with a
// timeout can answer E_ABORT at once although the time has not passed.
bool CTestGraph::NextEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, DWORD milliseconds)
{
    // The event handle belongs to the graph, so it is not closed here.
    OAEVENT handle = 0;
    if (FAILED(events->GetEventHandle(&handle)))
        return false;
    DWORD begin = GetTickCount();
    for (;;) {
        LONG_PTR first = 0;
        LONG_PTR second = 0;
        // The queue is read before the time is checked, so an event already waiting is returned
        // even with zero milliseconds.
        HRESULT hr = events->GetEvent(code, &first, &second, 0);
        if (hr == S_OK) {
            if (param1 != nullptr)
                *param1 = first;
            if (param2 != nullptr)
                *param2 = second;
            // Frees what the parameters may refer to, so callers can use the copied values only as
            // plain numbers.
            events->FreeEventParams(*code, first, second);
            return true;
        }
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        DWORD spent = GetTickCount() - begin;
        if (spent >= milliseconds)
            return false;
        // The wait's result is not needed: after a signal or a timeout the loop looks in the queue
        // once more.
        WaitForSingleObject(reinterpret_cast<HANDLE>(handle), milliseconds - spent);
    }
}

bool CTestGraph::WaitFor(long code, DWORD milliseconds, int* others)
{
    DWORD begin = GetTickCount();
    for (;;) {
        DWORD spent = GetTickCount() - begin;
        // Zero milliseconds answers false without looking at the queue, unlike NextEvent.
        if (spent >= milliseconds)
            return false;
        long seen = 0;
        if (!NextEvent(&seen, nullptr, nullptr, milliseconds - spent))
            return false;
        if (seen == code)
            return true;
        // Only added to, so the caller sets the starting value.
        if (others != nullptr)
            ++*others;
    }
}

int CTestGraph::CountEvents(long code, DWORD milliseconds)
{
    int count = 0;
    DWORD begin = GetTickCount();
    for (;;) {
        DWORD spent = GetTickCount() - begin;
        long seen = 0;
        // A match does not end the loop. The call lasts the whole time, and events with other
        // codes are taken and dropped.
        if (spent >= milliseconds || !NextEvent(&seen, nullptr, nullptr, milliseconds - spent))
            return count;
        count += seen == code ? 1 : 0;
    }
}

namespace {

struct StopCall {
    IMediaControl* control;
    HRESULT result;
};

DWORD WINAPI StopProc(LPVOID argument)
{
    StopCall* call = static_cast<StopCall*>(argument);
    call->result = call->control->Stop();
    return 0;
}

}  // namespace

bool CTestGraph::StopWithin(DWORD milliseconds, HRESULT* result)
{
    // Heap-held, so a Stop that never returns does not write into a dead frame.
    StopCall* call = new StopCall{control.Get(), E_PENDING};
    // This reference is for the thread, so the control interface outlives the test's own if Stop
    // hangs.
    control->AddRef();
    HANDLE thread = CreateThread(nullptr, 0, StopProc, call, 0, nullptr);
    if (thread == nullptr)
        return false;
    bool returned = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    CloseHandle(thread);
    // The thread may still be using call and its reference, so neither is freed, and result is
    // left untouched.
    if (!returned)
        return false;
    *result = call->result;
    call->control->Release();
    delete call;
    return true;
}

// The HRESULT is dropped; a name the filter does not know shows as an empty reference.
CComRef<IPin> FindPin(IBaseFilter* filter, LPCWSTR name)
{
    CComRef<IPin> pin;
    filter->FindPin(name, pin.Out());
    return pin;
}
