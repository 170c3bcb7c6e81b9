// An AVI file opened as its first video and first audio stream (AviStreams.h), the
// file's layout and each stream's headers checked.
#pragma once

#include <memory>
#include <string>

#include "tools/qt3gp-export/AviStreams.h"

enum EAviOpening {
    // No RIFF AVI: the system's filters may read it.
    kAviNotAvi,
    // An AVI that does not hold together: Refusal() says where.
    kAviRefused,
    kAviOpened,
};

class CAviReader {
public:
    EAviOpening Open(const std::string& path);
    const std::string& Refusal() const { return m_refusal; }

    // Null for a stream the file lacks, or once taken.
    std::unique_ptr<CAviVideoStream> TakeVideo() { return std::move(m_video); }
    std::unique_ptr<CAviAudioStream> TakeAudio() { return std::move(m_audio); }

private:
    std::unique_ptr<CAviVideoStream> m_video;
    std::unique_ptr<CAviAudioStream> m_audio;
    std::string m_refusal;
};
