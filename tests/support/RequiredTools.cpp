#include "tests/support/RequiredTools.h"

#include <string>

#include "tests/support/ShellCommand.h"

namespace {

struct CToolCheck {
    const char* what;
    const char* check;  // a shell command that succeeds when the tool is there
    const char* package;
};

CToolCheck CheckOf(ETool tool)
{
    switch (tool) {
    case ETool::kFfmpeg:
        return {"ffmpeg and ffprobe", "command -v ffmpeg && command -v ffprobe", "ffmpeg"};
    case ETool::kFaad:
        return {"faad", "command -v faad", "faad"};
    case ETool::kMediainfo:
        return {"mediainfo", "command -v mediainfo", "mediainfo"};
    case ETool::kAtomicParsley:
        return {"AtomicParsley", "command -v AtomicParsley", "atomicparsley"};
    case ETool::kMutagen:
        return {"mutagen-inspect", "command -v mutagen-inspect", "python3-mutagen"};
    case ETool::kExiftool:
        return {"exiftool", "command -v exiftool", "libimage-exiftool-perl"};
    case ETool::kEspeak:
        return {"espeak-ng", "command -v espeak-ng", "espeak-ng"};
    case ETool::kGstreamer:
        return {"GStreamer's gst-discoverer-1.0 and its MP4 demuxer",
                "command -v gst-discoverer-1.0 && gst-inspect-1.0 --exists qtdemux",
                "gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good"};
    case ETool::kGstreamerLibav:
        return {"GStreamer's H.264, MPEG-4 and AMR decoders",
                "gst-inspect-1.0 --exists avdec_h264 && gst-inspect-1.0 --exists avdec_mpeg4 && "
                "gst-inspect-1.0 --exists avdec_amrnb",
                "gstreamer1.0-libav"};
    }
    return {"", "false", ""};
}

}  // namespace

bool CRequiredTools::Add(std::initializer_list<ETool> tools)
{
    // Handed to GoogleTest, which owns it, the first time.
    static CRequiredTools* const check =
        static_cast<CRequiredTools*>(testing::AddGlobalTestEnvironment(new CRequiredTools));
    check->m_tools.insert(tools);
    return true;
}

void CRequiredTools::SetUp()
{
    std::string missing;
    for (ETool tool : m_tools) {
        const CToolCheck check = CheckOf(tool);
        if (RunCommand("{ " + std::string(check.check) + "; } >/dev/null 2>&1").exitCode != 0)
            missing += std::string("\n  ") + check.what + ": Debian's " + check.package;
    }
    if (!missing.empty())
        GTEST_FAIL() << "missing, to install with scripts/bootstrap or apt-get:" << missing;
}
