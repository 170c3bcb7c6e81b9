// Wine's filter graph manager with the calls the graph tests make of it.
#pragma once

#include "platform/directshow/ComRef.h"
#include "platform/directshow/DirectShow.h"

class CTestGraph {
public:
    bool Create();
    HRESULT Add(IBaseFilter* filter, LPCWSTR name);
    // IFilterGraph::ConnectDirect, so no filter of the graph's choosing comes between.
    HRESULT Connect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type = nullptr);

    // The next event of the graph; false when none came within the time.
    bool NextEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, DWORD milliseconds);
    // Waits for an event with this code, counting the other events taken meanwhile.
    bool WaitFor(long code, DWORD milliseconds, int* others = nullptr);
    // How many events with this code come within the time.
    int CountEvents(long code, DWORD milliseconds);
    // IMediaControl::Stop on another thread; false when it did not return in time.
    bool StopWithin(DWORD milliseconds, HRESULT* result);

    CComRef<IGraphBuilder> graph;
    CComRef<IMediaControl> control;
    CComRef<IMediaEvent> events;
    CComRef<IMediaSeeking> seeking;
};

CComRef<IPin> FindPin(IBaseFilter* filter, LPCWSTR name);
