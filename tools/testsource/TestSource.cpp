/*
 * Builds a push filter from a configuration: it checks the settings of the enabled streams,
 * allocates a stream object for each and hands both to the filter factory. A disabled stream is
 * passed on as a null pointer, and its settings are not looked at.
 */
#include "tools/testsource/TestSource.h"

#include <new>

const CLSID CLSID_TestSource = {0x169e88d0, 0x1132, 0x4052, {0xa6, 0xd3, 0x7a, 0xec, 0x5a, 0x03, 0x63, 0x0d}};

namespace {

bool IsValid(const TestVideoConfig& video)
{
    return video.width > 0 && video.height > 0 && video.framesPerSecondNumerator > 0 &&
           video.framesPerSecondDenominator > 0 && video.frameCount >= 0;
}

bool IsValid(const TestAudioConfig& audio)
{
    // Float samples must be 32 bits wide; integers may have 8, 16, 24 or 32. A sample count of
    // zero is accepted, a buffer of zero frames is not.
    return audio.samplesPerSecond > 0 && audio.channels > 0 &&
           (audio.floatingPoint ? audio.bitsPerSample == 32
                                : audio.bitsPerSample == 8 || audio.bitsPerSample == 16 ||
                                      audio.bitsPerSample == 24 || audio.bitsPerSample == 32) &&
           audio.framesPerBuffer > 0 &&
           audio.sampleCount >= 0;
}

}  // namespace

HRESULT CTestSource::Create(const TestSourceConfig& config, IBaseFilter** filter)
{
    if (filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    if ((config.video.enabled && !IsValid(config.video)) || (config.audio.enabled && !IsValid(config.audio)))
        return E_INVALIDARG;
    CPushStream* video = config.video.enabled ? new (std::nothrow) CTestVideoStream(config.video) : nullptr;
    CPushStream* audio = config.audio.enabled ? new (std::nothrow) CTestAudioStream(config.audio) : nullptr;
    if ((config.video.enabled && video == nullptr) || (config.audio.enabled && audio == nullptr)) {
        // One of the two may have been allocated; deleting the null one does nothing.
        delete video;
        delete audio;
        return E_OUTOFMEMORY;
    }
    return Make<CTestSource>(video, audio, filter);
}

CTestSource::CTestSource(CPushStream* video, CPushStream* audio, HRESULT* phr)
    : CPushSource(TEXT("Test Source"), CLSID_TestSource, video, audio, phr)
{
}
