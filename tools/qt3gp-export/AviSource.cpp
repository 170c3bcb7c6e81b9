#include "tools/qt3gp-export/AviSource.h"

#include <memory>
#include <new>

#include "tools/qt3gp-export/AviPushStream.h"
#include "tools/qt3gp-export/AviReader.h"

const CLSID CLSID_AviSource = {0x46129f53, 0x4d35, 0x48d7, {0xa5, 0x7b, 0xa5, 0x0f, 0xa9, 0x15, 0xee, 0xa0}};

HRESULT CAviSource::Create(const std::string& path, IBaseFilter** filter, std::string& refusal)
{
    if (filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    CAviReader reader;
    const EAviOpening opened = reader.Open(path);
    refusal = reader.Refusal();
    if (opened != kAviOpened)
        return opened == kAviNotAvi ? S_FALSE : VFW_E_INVALID_FILE_FORMAT;
    std::unique_ptr<CAviVideoStream> video = reader.TakeVideo();
    std::unique_ptr<CAviAudioStream> audio = reader.TakeAudio();
    const bool hasVideo = video != nullptr;
    const bool hasAudio = audio != nullptr;
    CPushStream* videoPush = hasVideo ? new (std::nothrow) CAviPushStream<CAviVideoStream>(std::move(video)) : nullptr;
    CPushStream* audioPush = hasAudio ? new (std::nothrow) CAviPushStream<CAviAudioStream>(std::move(audio)) : nullptr;
    if ((hasVideo && videoPush == nullptr) || (hasAudio && audioPush == nullptr)) {
        delete videoPush;
        delete audioPush;
        return E_OUTOFMEMORY;
    }
    return Make<CAviSource>(videoPush, audioPush, filter);
}

CAviSource::CAviSource(CPushStream* video, CPushStream* audio, HRESULT* phr)
    : CPushSource(TEXT("AVI Source"), CLSID_AviSource, video, audio, phr)
{
}
