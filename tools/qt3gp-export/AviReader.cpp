#include "tools/qt3gp-export/AviReader.h"

#include "tools/qt3gp-export/AviFile.h"
#include "tools/qt3gp-export/ReadHandle.h"

EAviOpening CAviReader::Open(const std::string& path)
{
    m_video.reset();
    m_audio.reset();
    m_refusal.clear();
    CAviFile file;
    {
        CReadHandle handle(path);
        if (!handle.Valid() || !file.Read(handle, m_refusal))
            return m_refusal.empty() ? kAviNotAvi : kAviRefused;
    }
    if (file.Video() == nullptr && file.Audio() == nullptr) {
        m_refusal = "the AVI has neither a video nor an audio stream";
        return kAviRefused;
    }
    if (file.Video() != nullptr)
        m_video.reset(CAviVideoStream::Create(path, *file.Video(), m_refusal));
    if (m_refusal.empty() && file.Audio() != nullptr)
        m_audio.reset(CAviAudioStream::Create(path, *file.Audio(), m_refusal));
    if (!m_refusal.empty()) {
        m_video.reset();
        m_audio.reset();
        return kAviRefused;
    }
    return kAviOpened;
}
