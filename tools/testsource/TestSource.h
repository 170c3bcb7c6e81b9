// A push source for graph tests and the host tool: a video pin ("Video Out", RGB32) and
// an audio pin ("Audio Out", PCM) as TestSourceConfig describes, with known content
// (TestStream.h). Created with Create, not through COM.
#pragma once

#include "tools/testsource/PushSource.h"
#include "tools/testsource/TestSourceConfig.h"
#include "tools/testsource/TestStream.h"

// {169E88D0-1132-4052-A6D3-7AEC5A03630D}
extern const CLSID CLSID_TestSource;

class CTestSource : public CPushSource {
public:
    // The filter with one reference, in *filter.
    static HRESULT Create(const TestSourceConfig& config, IBaseFilter** filter);

private:
    friend class CPushSource;
    CTestSource(CPushStream* video, CPushStream* audio, HRESULT* phr);
};
