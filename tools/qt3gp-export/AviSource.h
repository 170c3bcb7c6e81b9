// The host's own reader of AVI files: a push source with the file's first video and
// first audio stream, read straight into the media samples. The system's splitter
// copies and converts every frame on one thread, which set the pace of the whole
// export; files whose streams the filter does not take still go through the system's
// filters and their decoders.
#pragma once

#include <string>

#include "tools/testsource/PushSource.h"

// {46129F53-4D35-48D7-A57B-A50FA915EEA0}
extern const CLSID CLSID_AviSource;

class CAviSource : public CPushSource {
public:
    // The filter with one reference in *filter; S_FALSE, with none, when the file is no
    // AVI; VFW_E_INVALID_FILE_FORMAT, with the reason in refusal, for an AVI whose
    // headers do not hold together.
    static HRESULT Create(const std::string& path, IBaseFilter** filter, std::string& refusal);

private:
    friend class CPushSource;
    CAviSource(CPushStream* video, CPushStream* audio, HRESULT* phr);
};
