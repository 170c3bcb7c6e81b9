#include "tools/testsource/TestSource.h"

#include <algorithm>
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
    return audio.samplesPerSecond > 0 && audio.channels > 0 &&
           (audio.floatingPoint ? audio.bitsPerSample == 32
                                : audio.bitsPerSample == 8 || audio.bitsPerSample == 16 ||
                                      audio.bitsPerSample == 24 || audio.bitsPerSample == 32) &&
           audio.framesPerBuffer > 0 &&
           audio.sampleCount >= 0;
}

// Takes the stream; null with *phr set when there is no memory.
CPushSourcePin* NewPin(CTestSource* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, CTestStream* stream)
{
    if (stream == nullptr) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    CPushSourcePin* pin = new (std::nothrow) CPushSourcePin(filter, lock, phr, name, stream);
    if (pin == nullptr) {
        delete stream;
        *phr = E_OUTOFMEMORY;
    }
    return pin;
}

}  // namespace

HRESULT CTestSource::Create(const TestSourceConfig& config, IBaseFilter** filter)
{
    if (filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    HRESULT hr = S_OK;
    CTestSource* source = new (std::nothrow) CTestSource(config, &hr);
    if (source == nullptr)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete source;
        return hr;
    }
    return source->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

CTestSource::CTestSource(const TestSourceConfig& config, HRESULT* phr)
    : CBaseFilter(TEXT("Test Source"), nullptr, &m_filterLock, CLSID_TestSource)
{
    if ((config.video.enabled && !IsValid(config.video)) || (config.audio.enabled && !IsValid(config.audio))) {
        *phr = E_INVALIDARG;
        return;
    }
    if (config.video.enabled) {
        m_videoPin = NewPin(this, &m_filterLock, phr, L"Video Out",
                            new (std::nothrow) CTestVideoStream(config.video));
        if (m_videoPin != nullptr)
            m_pins[m_pinCount++] = m_videoPin;
    }
    if (config.audio.enabled) {
        m_audioPin = NewPin(this, &m_filterLock, phr, L"Audio Out",
                            new (std::nothrow) CTestAudioStream(config.audio));
        if (m_audioPin != nullptr)
            m_pins[m_pinCount++] = m_audioPin;
    }
    m_stop = Duration();
}

CTestSource::~CTestSource()
{
    delete m_videoPin;
    delete m_audioPin;
}

CBasePin* CTestSource::GetPin(int n)
{
    return n >= 0 && n < m_pinCount ? m_pins[n] : nullptr;
}

REFERENCE_TIME CTestSource::Duration() const
{
    REFERENCE_TIME end = 0;
    for (int n = 0; n < m_pinCount; ++n)
        end = std::max(end, m_pins[n]->Stream().EndTime());
    return end;
}

HRESULT CTestSource::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    const DWORD currentMode = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopMode = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if ((pCurrent == nullptr && (currentMode != AM_SEEKING_NoPositioning || (dwCurrentFlags & AM_SEEKING_ReturnTime))) ||
        (pStop == nullptr && (stopMode != AM_SEEKING_NoPositioning || (dwStopFlags & AM_SEEKING_ReturnTime))))
        return E_POINTER;

    CAutoLock lock(&m_filterLock);
    REFERENCE_TIME current = m_current;
    REFERENCE_TIME stop = m_stop;
    switch (currentMode) {
    case AM_SEEKING_NoPositioning:
        break;
    case AM_SEEKING_AbsolutePositioning:
        current = *pCurrent;
        break;
    case AM_SEEKING_RelativePositioning:
        current += *pCurrent;
        break;
    default:
        return E_INVALIDARG;
    }
    switch (stopMode) {
    case AM_SEEKING_NoPositioning:
        break;
    case AM_SEEKING_AbsolutePositioning:
        stop = *pStop;
        break;
    case AM_SEEKING_RelativePositioning:
        stop += *pStop;
        break;
    case AM_SEEKING_IncrementalPositioning:
        stop = current + *pStop;
        break;
    default:
        return E_INVALIDARG;
    }
    if (current < 0 || stop < current)
        return E_INVALIDARG;

    // A new stop alone is read by the running threads; a new start needs them restarted.
    bool restart = currentMode != AM_SEEKING_NoPositioning && IsActive();
    if (restart) {
        for (int n = 0; n < m_pinCount; ++n) {
            if (m_pins[n]->IsConnected())
                m_pins[n]->BeginSeek();
        }
    }
    m_current = current;
    m_stop = stop;
    if (restart) {
        for (int n = 0; n < m_pinCount; ++n) {
            if (m_pins[n]->IsConnected())
                m_pins[n]->EndSeek();
        }
    }
    if (dwCurrentFlags & AM_SEEKING_ReturnTime)
        *pCurrent = current;
    if (dwStopFlags & AM_SEEKING_ReturnTime)
        *pStop = stop;
    return S_OK;
}
