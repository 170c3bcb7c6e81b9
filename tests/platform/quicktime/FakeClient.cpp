// A stand-in client library for testing the binding and start-up: it keeps nesting
// counts, can be told to fail its next start, and counts every call made into it.
// Built complete, and once without SCGetInfo to show that a partial library is never
// bound.
#include <cstdint>

#include "platform/quicktime/QuickTimeTypes.h"

#ifdef _WIN32
// C linkage keeps each exported name unmangled, which a lookup by plain string such as "FakeCalls"
// depends on.
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
// Raised by the client entry points alone. The Fake... functions leave it as it is, so a test can
// read it without changing what it measures.
int calls = 0;
// Successful InitializeQTML calls less TerminateQTML calls. There is no floor at zero, so one end
// too many shows up as a negative count.
int mediaLayer = 0;
int toolbox = 0;
bool failInitialize = false;
bool failEnter = false;
}  // namespace

FAKE_EXPORT int FakeCalls()
{
    return calls;
}
FAKE_EXPORT int FakeMediaLayer()
{
    return mediaLayer;
}
FAKE_EXPORT int FakeToolbox()
{
    return toolbox;
}
// Both flags are set on each call, so a zero also withdraws a failure armed earlier and not yet
// used up.
FAKE_EXPORT void FakeFailNextStart(int initialize, int enter)
{
    failInitialize = initialize != 0;
    failEnter = enter != 0;
}

FAKE_EXPORT OSErr QTAPI InitializeQTML(int32_t)
{
    ++calls;
    // The flag is cleared as it is used, so one arming fails one start and the next succeeds. The
    // failed call still counts in calls, but mediaLayer stays put because nothing was started.
    if (failInitialize) {
        failInitialize = false;
        return -2093;
    }
    ++mediaLayer;
    return noErr;
}
FAKE_EXPORT void QTAPI TerminateQTML()
{
    ++calls;
    --mediaLayer;
}
FAKE_EXPORT OSErr QTAPI EnterMovies()
{
    ++calls;
    // A failure here leaves mediaLayer as InitializeQTML raised it, so the caller must still call
    // TerminateQTML to get back to the count it began with.
    if (failEnter) {
        failEnter = false;
        return -108;
    }
    ++toolbox;
    return noErr;
}
FAKE_EXPORT void QTAPI ExitMovies()
{
    ++calls;
    --toolbox;
}

// The rest only has to be there.
#define FAKE_ENTRY(result, name, ...) \
    FAKE_EXPORT result QTAPI name(__VA_ARGS__) \
    { \
        ++calls; \
        return result(); \
    }
// The macro's result() is a value-initialised return: null for a handle, 0 for an integer.
// Arguments are unnamed and never read, so a test may pass null for each pointer.
FAKE_ENTRY(Component, FindNextComponent, Component, ComponentDescription*)
FAKE_ENTRY(ComponentInstance, OpenComponent, Component)
FAKE_ENTRY(OSErr, CloseComponent, ComponentInstance)
FAKE_ENTRY(ComponentInstance, OpenDefaultComponent, OSType, OSType)
FAKE_ENTRY(OSErr, FSMakeFSSpec, int16_t, int32_t, const unsigned char*, FSSpec*)
FAKE_ENTRY(OSErr, QTNewAlias, const FSSpec*, AliasHandle*, Boolean)
FAKE_ENTRY(Handle, NewHandle, int32_t)
FAKE_ENTRY(Handle, NewHandleClear, int32_t)
FAKE_ENTRY(int32_t, GetHandleSize, Handle)
FAKE_ENTRY(OSErr, QTDisposeAtomContainer, QTAtomContainer)
FAKE_ENTRY(ComponentResult, MovieExportDoUserDialog, MovieExportComponent, Movie, Track, TimeValue, TimeValue, Boolean*)
FAKE_ENTRY(ComponentResult, MovieExportFromProceduresToDataRef, MovieExportComponent, Handle, OSType)
FAKE_ENTRY(ComponentResult, MovieExportAddDataSource, MovieExportComponent, OSType, TimeScale, int32_t*,
           MovieExportGetPropertyUPP, MovieExportGetDataUPP, void*)
FAKE_ENTRY(ComponentResult, MovieExportGetSettingsAsAtomContainer, MovieExportComponent, QTAtomContainer*)
FAKE_ENTRY(ComponentResult, MovieExportSetSettingsFromAtomContainer, MovieExportComponent, QTAtomContainer)
FAKE_ENTRY(ComponentResult, MovieExportDisposeGetDataAndPropertiesProcs, MovieExportComponent,
           MovieExportGetPropertyUPP, MovieExportGetDataUPP, void*)
FAKE_ENTRY(ComponentResult, SCSetSettingsFromAtomContainer, ComponentInstance, QTAtomContainer)
#ifndef FAKE_PARTIAL
FAKE_ENTRY(ComponentResult, SCGetInfo, ComponentInstance, OSType, void*)
#endif

FAKE_EXPORT void QTAPI HLock(Handle)
{
    ++calls;
}
FAKE_EXPORT void QTAPI HUnlock(Handle)
{
    ++calls;
}
FAKE_EXPORT void QTAPI DisposeHandle(Handle)
{
    ++calls;
}
