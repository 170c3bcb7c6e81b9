// Table-driven data sources for driving the exporter: each serves its table of samples
// through a property and a data procedure, with deterministic pseudo-random content,
// and keeps a copy of everything it handed in so a test can compare the file with it.
//
// Like the module's own sources, a source's data is valid only until its next call:
// each call scribbles over the previous buffer before reusing it, so an exporter that
// reads late reads garbage.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/quicktime/QuickTimeLibrary.h"

class CTestSource {
public:
    explicit CTestSource(OSType mediaType, TimeScale scale);
    virtual ~CTestSource();

    OSType MediaType() const { return m_mediaType; }
    TimeScale Scale() const { return m_scale; }
    // What the property procedure answers for a type; types not set answer -50.
    void AnswerProperty(OSType type, const void* value, size_t size);
    const std::vector<OSType>& PropertiesAsked() const { return m_asked; }
    const std::vector<TimeValue>& RequestedTimes() const { return m_requested; }
    int Calls() const { return m_calls; }
    // Each data call appends tag to log, so tests can see the order tracks are pulled in.
    void LogCallsTo(std::vector<char>* log, char tag)
    {
        m_log = log;
        m_tag = tag;
    }

    // From call number call on (counting from 1) the data procedure answers failure
    // instead of a sample, as a source whose input broke does.
    void FailFromCall(int call, OSErr failure)
    {
        m_failFrom = call;
        m_failure = failure;
    }

    static OSErr QTAPI PropertyProc(void* refCon, int32_t trackId, OSType type, void* value);
    static OSErr QTAPI DataProc(void* refCon, MovieExportGetDataParams* params);

protected:
    // Fills the next sample into m_buffer and params; false when the table is used up.
    virtual bool Next(MovieExportGetDataParams& params) = 0;

    const CQuickTimeLibrary& m_qt;
    Handle m_description = nullptr;
    std::vector<uint8_t> m_buffer;

private:
    OSType m_mediaType;
    TimeScale m_scale;
    std::map<OSType, std::vector<uint8_t>> m_answers;
    std::vector<OSType> m_asked;
    std::vector<TimeValue> m_requested;
    int m_calls = 0;
    int m_failFrom = 0;
    OSErr m_failure = noErr;
    std::vector<char>* m_log = nullptr;
    char m_tag = 0;
};

struct CFrameSpec {
    TimeValue time;
    TimeValue duration;
};

class CTestVideoSource : public CTestSource {
public:
    CTestVideoSource(int16_t width, int16_t height, TimeScale scale, std::vector<CFrameSpec> frames, uint32_t seed);
    // Frames of 1/fps each from time 0.
    static std::vector<CFrameSpec> Regular(int count, TimeScale scale, int fps);

    // Frame content from a painter instead of pseudo-random bytes: it draws frame index
    // as top-down BGRA, rows 4 x width bytes apart.
    void PaintWith(std::function<void(int index, uint8_t* bgra)> painter) { m_painter = std::move(painter); }
    // Frames of another layout than BGRA: the image description's type and depth, and
    // the bytes of a frame; a painter then draws that many.
    void HandInAs(CodecType type, int16_t depth, size_t frameBytes);

    int16_t Width() const { return m_width; }
    int16_t Height() const { return m_height; }
    // Every frame handed in, top-down BGRA (or the layout handed in as), in order.
    const std::vector<uint8_t>& HandedIn() const { return m_handedIn; }
    int FramesHandedIn() const { return m_next; }

protected:
    bool Next(MovieExportGetDataParams& params) override;

private:
    int16_t m_width;
    int16_t m_height;
    std::vector<CFrameSpec> m_frames;
    uint32_t m_seed;
    std::function<void(int, uint8_t*)> m_painter;
    int m_next = 0;
    std::vector<uint8_t> m_handedIn;
};

struct CSoundSpec {
    TimeValue time;   // in sample frames
    uint32_t frames;
};

class CTestSoundSource : public CTestSource {
public:
    CTestSoundSource(int32_t rate, int16_t channels, int16_t bits, OSType format, std::vector<CSoundSpec> buffers,
                     uint32_t seed);
    // Back-to-back buffers of framesEach from time 0.
    static std::vector<CSoundSpec> Regular(int count, uint32_t framesEach);

    // Sample content from a player instead of pseudo-random bytes: it writes frames
    // sample frames from firstFrame on, interleaved, in the source's format.
    void PlayWith(std::function<void(uint64_t firstFrame, uint32_t frames, uint8_t* pcm)> player)
    {
        m_player = std::move(player);
    }

    int32_t Rate() const { return m_rate; }
    int FrameBytes() const { return m_channels * m_bits / 8; }
    // The PCM of buffer i as handed in, in the source's byte order.
    const std::vector<uint8_t>& Buffer(size_t i) const { return m_handedIn[i]; }
    size_t BuffersHandedIn() const { return m_handedIn.size(); }

protected:
    bool Next(MovieExportGetDataParams& params) override;

private:
    int32_t m_rate;
    int16_t m_channels;
    int16_t m_bits;
    OSType m_format;
    std::vector<CSoundSpec> m_buffers;
    uint32_t m_seed;
    std::function<void(uint64_t, uint32_t, uint8_t*)> m_player;
    size_t m_next = 0;
    std::vector<std::vector<uint8_t>> m_handedIn;
};

// A little-endian copy of big-endian PCM of the given sample size, and the reverse.
std::vector<uint8_t> SwapSamples(const std::vector<uint8_t>& pcm, int bits);
