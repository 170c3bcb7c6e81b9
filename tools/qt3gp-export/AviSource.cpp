/*
 * Parses the file at a path, builds one push stream for its video and one for its audio, and joins
 * them in a single filter, or answers S_FALSE when a stream that is present cannot be served.
 */
#include "tools/qt3gp-export/AviSource.h"

#include "tools/qt3gp-export/AviFile.h"
#include "tools/qt3gp-export/AviStreams.h"
#include "tools/qt3gp-export/ReadHandle.h"

const CLSID CLSID_AviSource = {0x46129f53, 0x4d35, 0x48d7, {0xa5, 0x7b, 0xa5, 0x0f, 0xa9, 0x15, 0xee, 0xa0}};

HRESULT CAviSource::Create(const std::string& path, IBaseFilter** filter)
{
    if (filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    CAviFile file;
    {
        CReadHandle handle(path);
        if (!handle.Valid() || !file.Read(handle))
            return S_FALSE;
    }
    // Null here means either that the file has no such stream or that the stream's Create refused
    // it; the test below tells the two apart by asking the file again.
    CPushStream* video = file.Video() != nullptr ? CAviVideoStream::Create(path, *file.Video()) : nullptr;
    CPushStream* audio = file.Audio() != nullptr ? CAviAudioStream::Create(path, *file.Audio()) : nullptr;
    // A stream this reader cannot offer is one the system's filters may decode.
    if ((file.Video() != nullptr && video == nullptr) || (file.Audio() != nullptr && audio == nullptr) ||
        (video == nullptr && audio == nullptr)) {
        // No filter has been made to hold the streams yet, so they are freed here; either may be
        // null.
        delete video;
        delete audio;
        return S_FALSE;
    }
    return Make<CAviSource>(video, audio, filter);
}

CAviSource::CAviSource(CPushStream* video, CPushStream* audio, HRESULT* phr)
    : CPushSource(TEXT("AVI Source"), CLSID_AviSource, video, audio, phr)
{
}
