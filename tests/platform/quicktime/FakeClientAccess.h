// The fake client library's own counters, reached through the same library handle the
// binding holds.
#pragma once

#include "platform/quicktime/DynamicLibrary.h"
#include "platform/quicktime/QuickTimeLibrary.h"

class CFakeClient {
public:
    // The constructor does not report a failed open, so check IsThere() before using the counters.
    CFakeClient() { m_library.Open(CQuickTimeLibrary::kFileName); }
    bool IsThere() const { return m_library.IsOpen(); }
    int Calls() const { return Call<int (*)()>("FakeCalls"); }
    int MediaLayer() const { return Call<int (*)()>("FakeMediaLayer"); }
    int Toolbox() const { return Call<int (*)()>("FakeToolbox"); }
    void FailNextStart(bool initialize, bool enter) const
    {
        reinterpret_cast<void (*)(int, int)>(m_library.Find("FakeFailNextStart"))(initialize, enter);
    }

private:
    // Fn is the full function pointer type. The cast is unchecked, so it has to match the
    // signature of the export called name.
    template <class Fn>
    int Call(const char* name) const
    {
        return reinterpret_cast<Fn>(m_library.Find(name))();
    }

    CDynamicLibrary m_library;
};
