// Exporting 60 s of 640x480 32-bit video at 30 fps with 44.1 kHz stereo PCM through
// QTMLClient, beside ffmpeg muxing the same frames and samples into a MOV with
// uncompressed video, both writing 'raw ' ARGB and 16-bit PCM into TMPDIR (a RAM disk
// there, TMPDIR=/dev/shm, keeps the disk out of the figures). The data procedures serve
// a second's worth of frames from memory, round and round. With a fast start, both put
// the movie box in front afterwards, moving the media data once.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/quicktime/QuickTimeLibrary.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

// Picture size, rate and length fix every derived size below: a frame is 640 * 480 * 4 = 1228800
// bytes, and 60 s at 30 fps makes 1800 frames.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 30;
constexpr int kSeconds = 60;
constexpr int kFrames = kFps * kSeconds;
constexpr int kRate = 44100;
constexpr int kChannels = 2;
// 44100 / 30 is exactly 1470, so 1800 audio buffers last as long as 1800 video frames. A frame
// rate that does not divide kRate would truncate here and leave the sound shorter than the
// picture.
constexpr int kAudioFrames = kRate / kFps;  // one buffer per video frame's time
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;
constexpr size_t kAudioBytes = static_cast<size_t>(kAudioFrames) * kChannels * 2;
constexpr int kDistinctFrames = kFps;

// One second of video (30 frames, 36864000 bytes) and of sound, filled with pseudo-random bytes.
// The seed is fixed, so each run handles the same data.
struct CMedia {
    std::vector<uint8_t> frames = std::vector<uint8_t>(kFrameBytes * kDistinctFrames);
    std::vector<uint8_t> audio = std::vector<uint8_t>(kAudioBytes * kFps);
    CMedia()
    {
        uint32_t state = 12345;
        for (uint8_t& b : frames) {
            // Unsigned arithmetic wraps modulo 2^32 by definition; the top byte is taken because
            // the low bits of such a generator repeat after short periods.
            state = state * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(state >> 24);
        }
        for (uint8_t& b : audio) {
            state = state * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(state >> 24);
        }
    }
};

// Built on the first call and shared from then on, so a benchmark calls it before its clock starts
// to keep the filling out of the measured time.
const CMedia& Media()
{
    static CMedia media;
    return media;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Scratch(const char* name)
{
    return ScratchPath(std::string("qtml-bench-") + name);
}

// One track's position in the export. The exporter gets its address as refCon, so it must outlive
// the export call, and each track needs its own because `next` counts that track's buffers alone.
struct CSource {
    const CQuickTimeLibrary* qt;
    bool video;
    int next = 0;
    Handle description = nullptr;

    // Refuses whatever property is asked for, so the output format comes from the settings
    // container instead.
    static OSErr QTAPI Property(void*, int32_t, OSType, void*) { return paramErr; }
    // Hands out buffer `next` and moves on; after 1800 buffers it answers eofErr, which ends the
    // track. The pointer given leads straight into the shared media, with no copy made here.
    static OSErr QTAPI Data(void* refCon, MovieExportGetDataParams* params)
    {
        CSource* self = static_cast<CSource*>(refCon);
        if (self->next >= kFrames)
            return eofErr;
        const int i = self->next++;
        const CMedia& media = Media();
        if (self->video) {
            // Times count in the track's own scale, 90000 a second for video. Frame 45 starts at
            // 45 * 3000 = 135000, which is 1.5 s, and shows stored frame 45 % 30 = 15.
            params->actualTime = i * (90000 / kFps);
            params->dataPtr = const_cast<Ptr>(reinterpret_cast<const char*>(&media.frames[kFrameBytes * (i % kDistinctFrames)]));
            params->dataSize = static_cast<int32_t>(kFrameBytes);
            params->durationPerSample = 90000 / kFps;
            params->actualSampleCount = 1;
        } else {
            // The sound's scale is its sample rate: buffer 45 starts at 45 * 1470 = 66150, again
            // 1.5 s, so both tracks keep step.
            params->actualTime = i * kAudioFrames;
            params->dataPtr = const_cast<Ptr>(reinterpret_cast<const char*>(&media.audio[kAudioBytes * (i % kFps)]));
            params->dataSize = static_cast<int32_t>(kAudioBytes);
            // A sample here is one stereo frame lasting one tick, and the buffer carries 1470 of
            // them.
            params->durationPerSample = 1;
            params->actualSampleCount = kAudioFrames;
        }
        params->desc = reinterpret_cast<SampleDescriptionHandle>(self->description);
        params->descType = self->video ? VideoMediaType : SoundMediaType;
        // The seed stays constant because the description is the same for each buffer.
        params->descSeed = 1;
        return noErr;
    }
};

// Describes the source frames, BGRA in memory, not the ARGB that is written. The caller owns the
// handle and disposes of it.
Handle ImageDescriptionHandle(const CQuickTimeLibrary& qt)
{
    Handle handle = qt.NewHandleClear(sizeof(ImageDescription));
    ImageDescription d;
    std::memset(&d, 0, sizeof d);
    d.idSize = sizeof d;
    d.cType = k32BGRAPixelFormat;
    d.width = kWidth;
    d.height = kHeight;
    d.dataSize = static_cast<int32_t>(kFrameBytes);
    d.frameCount = 1;
    d.depth = 32;
    // -1 means that no colour table goes with the picture.
    d.clutID = -1;
    std::memcpy(*handle, &d, sizeof d);
    return handle;
}

// Describes the source sound, 16-bit little-endian stereo; the caller owns the handle.
Handle SoundDescriptionHandle(const CQuickTimeLibrary& qt)
{
    Handle handle = qt.NewHandleClear(sizeof(SoundDescription));
    SoundDescription d;
    std::memset(&d, 0, sizeof d);
    d.descSize = sizeof d;
    d.dataFormat = k16BitLittleEndianFormat;
    d.numChannels = kChannels;
    d.sampleSize = 16;
    // The rate is 16.16 fixed point: 44100 << 16 is 2890137600, too big for a signed 32-bit
    // integer, hence the cast before the shift.
    d.sampleRate = static_cast<UnsignedFixed>(kRate) << 16;
    std::memcpy(*handle, &d, sizeof d);
    return handle;
}

// A settings container asking for 'raw ' at depth 32 and 'sowt', and a fast start when
// asked, written out by hand.
std::vector<uint8_t> ArgbSettings(bool fastStart)
{
    std::vector<uint8_t> c(12, 0);
    // Appends big-endian, high byte first, whatever the byte order of the machine.
    auto put32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            c.push_back(static_cast<uint8_t>(v >> s));
    };
    // Writes a 20-byte atom header. `size` covers the header and everything nested in it, and
    // `children` must equal the number of atoms that follow directly inside.
    auto header = [&](OSType type, uint32_t size, uint16_t children) {
        put32(size);
        put32(type);
        put32(1);
        put32(children);
        put32(0);
    };
    // The root's size is 20 for itself, 20 + 34 for the video branch, 20 + 24 for the sound branch
    // and 24 for the optional atom: 118 plain, 142 with a fast start. Changing a payload below
    // means changing the sums of its parents too.
    header(FourCC("sean"), 20 + 20 + 34 + 20 + 24 + (fastStart ? 24 : 0), fastStart ? 3 : 2);
    header(FourCC("vide"), 20 + 34, 1);
    // 34 is the header plus the 14 bytes of payload written next: 4 + 4 + 1 + 1 + 4.
    header(FourCC("sptl"), 34, 0);
    put32(kRawCodecType);
    put32(0);
    c.push_back(0);
    c.push_back(32);
    put32(512);
    header(FourCC("soun"), 20 + 24, 1);
    header(FourCC("ssct"), 24, 0);
    put32(k16BitLittleEndianFormat);
    if (fastStart) {
        header(FourCC("fast"), 24, 0);
        put32(1);
    }
    return c;
}

// Best times, handed to BM_Ratio; zero means not measured.
double g_qtmlSeconds[2] = {0, 0};  // plain, fast start
double g_ffmpegSeconds[2] = {0, 0};
// The input of one run, 2222424000 bytes, more than a signed 32-bit integer holds.
constexpr double kBytes = static_cast<double>(kFrameBytes) * kFrames + static_cast<double>(kAudioBytes) * kFrames;

// The descriptions and settings are made once and reused, while each iteration opens a fresh
// exporter with sources starting at zero. Only the export call itself is timed.
void BM_QtmlExport(benchmark::State& state)
{
    const CQuickTimeLibrary* qt = CQuickTimeLibrary::Get();
    if (qt == nullptr) {
        state.SkipWithError("no client library");
        return;
    }
    Media();
    qt->InitializeQTML(0);
    qt->EnterMovies();
    const std::string path = Scratch("out.3gp");
    Handle video = ImageDescriptionHandle(*qt);
    Handle sound = SoundDescriptionHandle(*qt);
    const bool fastStart = state.range(0) != 0;
    std::vector<uint8_t> settings = ArgbSettings(fastStart);
    Handle settingsHandle = qt->NewHandle(static_cast<int32_t>(settings.size()));
    std::memcpy(*settingsHandle, settings.data(), settings.size());
    double best = 1e9;
    for (auto _ : state) {
        ComponentInstance exporter = qt->OpenDefaultComponent(MovieExportType, kMovieExport3gppSubType);
        qt->MovieExportSetSettingsFromAtomContainer(exporter, settingsHandle);
        CSource videoSource{qt, true, 0, video};
        CSource soundSource{qt, false, 0, sound};
        int32_t id;
        qt->MovieExportAddDataSource(exporter, VideoMediaType, 90000, &id, &CSource::Property, &CSource::Data,
                                     &videoSource);
        qt->MovieExportAddDataSource(exporter, SoundMediaType, kRate, &id, &CSource::Property, &CSource::Data,
                                     &soundSource);
        // A Pascal string: the length byte first, then the characters without a terminator, so the
        // path may have at most 255.
        unsigned char pascal[256];
        pascal[0] = static_cast<unsigned char>(path.size());
        std::memcpy(pascal + 1, path.data(), path.size());
        FSSpec spec;
        qt->FSMakeFSSpec(0, 0, pascal, &spec);
        Handle alias = nullptr;
        qt->QTNewAlias(&spec, reinterpret_cast<AliasHandle*>(&alias), 1);
        auto begin = Now();
        ComponentResult result = qt->MovieExportFromProceduresToDataRef(exporter, alias, rAliasType);
        double seconds = Now() - begin;
        state.SetIterationTime(seconds);
        best = seconds < best ? seconds : best;
        qt->DisposeHandle(alias);
        qt->CloseComponent(exporter);
        // Each output takes over 2 GB of memory in tmpfs, so it goes before the next iteration.
        std::remove(path.c_str());
        if (result != noErr)
            state.SkipWithError("export failed");
    }
    g_qtmlSeconds[fastStart ? 1 : 0] = best;
    state.SetBytesProcessed(static_cast<int64_t>(kBytes) * state.iterations());
    qt->DisposeHandle(settingsHandle);
    qt->DisposeHandle(video);
    qt->DisposeHandle(sound);
    qt->ExitMovies();
    qt->TerminateQTML();
}

// Writes the same buffers in the same order as CSource::Data serves them, so ffmpeg gets identical
// input.
void WriteInputs(const std::string& videoPath, const std::string& audioPath)
{
    const CMedia& media = Media();
    FILE* v = std::fopen(videoPath.c_str(), "wb");
    FILE* a = std::fopen(audioPath.c_str(), "wb");
    for (int i = 0; i < kFrames; ++i) {
        std::fwrite(&media.frames[kFrameBytes * (i % kDistinctFrames)], 1, kFrameBytes, v);
        std::fwrite(&media.audio[kAudioBytes * (i % kFps)], 1, kAudioBytes, a);
    }
    std::fclose(v);
    std::fclose(a);
}

void BM_FfmpegMux(benchmark::State& state, const char* pixelFormat, bool fastStart)
{
    const std::string videoIn = Scratch("in.bgra");
    const std::string audioIn = Scratch("in.pcm");
    const std::string out = Scratch("out.mov");
    WriteInputs(videoIn, audioIn);
    const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(kWidth) + "x" +
                                std::to_string(kHeight) + " -r " + std::to_string(kFps) + " -i " + ShellQuoted(videoIn) +
                                " -f s16le -ar " + std::to_string(kRate) + " -ac 2 -i " + ShellQuoted(audioIn) +
                                " -c:v rawvideo -pix_fmt " + pixelFormat + " -c:a pcm_s16le " +
                                (fastStart ? "-movflags +faststart " : "") + ShellQuoted(out);
    double best = 1e9;
    for (auto _ : state) {
        auto begin = Now();
        int status = RunCommand(command).exitCode;
        double seconds = Now() - begin;
        state.SetIterationTime(seconds);
        best = seconds < best ? seconds : best;
        std::remove(out.c_str());
        if (status != 0)
            state.SkipWithError("ffmpeg failed");
    }
    if (std::string(pixelFormat) == "argb")
        g_ffmpegSeconds[fastStart ? 1 : 0] = best;
    state.SetBytesProcessed(static_cast<int64_t>(kBytes) * state.iterations());
    std::remove(videoIn.c_str());
    std::remove(audioIn.c_str());
}

// Measures nothing itself: it derives counters from the times kept by the earlier runs, and leaves
// out those whose runs were filtered away.
void BM_Ratio(benchmark::State& state)
{
    for (auto _ : state) {
    }
    // ffmpeg's time is on top, so above 1 the export is the faster: 3 s against 2 s gives 1.5.
    if (g_qtmlSeconds[0] > 0 && g_ffmpegSeconds[0] > 0)
        state.counters["qtml_vs_ffmpeg_argb"] = g_ffmpegSeconds[0] / g_qtmlSeconds[0];
    if (g_qtmlSeconds[1] > 0 && g_ffmpegSeconds[1] > 0)
        state.counters["qtml_vs_ffmpeg_argb_fast_start"] = g_ffmpegSeconds[1] / g_qtmlSeconds[1];
    // What the fast start costs each, as a share of its own plain export.
    if (g_qtmlSeconds[0] > 0 && g_qtmlSeconds[1] > 0)
        state.counters["qtml_fast_start_over_plain"] = g_qtmlSeconds[1] / g_qtmlSeconds[0];
    if (g_ffmpegSeconds[0] > 0 && g_ffmpegSeconds[1] > 0)
        state.counters["ffmpeg_fast_start_over_plain"] = g_ffmpegSeconds[1] / g_ffmpegSeconds[0];
}

}  // namespace

// Argument: 1 for a fast start.
BENCHMARK(BM_QtmlExport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// The same output as the export: ARGB 'raw ' video.
BENCHMARK_CAPTURE(BM_FfmpegMux, argb, "argb", false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_FfmpegMux, argb_fast_start, "argb", true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
// For scale: ffmpeg storing the BGRA frames as they are, with no conversion at all.
BENCHMARK_CAPTURE(BM_FfmpegMux, bgra_unconverted, "bgra", false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
// Registered last because benchmarks run in order of registration by default, and this one needs
// the others' times.
BENCHMARK(BM_Ratio)->Iterations(1);

BENCHMARK_MAIN();
