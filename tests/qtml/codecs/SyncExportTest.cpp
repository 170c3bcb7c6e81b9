// A flash and a beep made together stay together: for each audio codec, the beeps
// ffmpeg decodes start where the flashes it decodes show, within a millisecond, from the
// first one at the start of the file on. The codecs' delays are hidden by the edit list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/ClientExportSession.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/TestSources.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Frames of 1001/15000 s, which every codec keeps as they come.
constexpr TimeValue kFrame = 6006;
constexpr int kFrames = 90;
// Flashes and beeps at these frames; each beep lasts a tenth of a second.
constexpr int kFlashFrames[] = {0, 30, 60};
constexpr double kBeepSeconds = 0.1;

bool IsFlashFrame(int index)
{
    for (int frame : kFlashFrames)
        if (frame == index)
            return true;
    return false;
}

// Where each flash and beep begin in the decoded file, in seconds.
std::vector<double> FlashTimes(const std::string& path, double start)
{
    std::vector<double> times;
    const std::vector<uint8_t> gray = DecodedVideo(path, "gray");
    const size_t picture = 176 * 144;
    bool lit = false;
    for (size_t i = 0; (i + 1) * picture <= gray.size(); ++i) {
        const bool bright = gray[i * picture + 72 * 176 + 88] > 128;  // the centre
        if (bright && !lit)
            times.push_back(start + static_cast<double>(i) * kFrame / 90000);
        lit = bright;
    }
    return times;
}

// The beep: a sweep from 400 Hz to 3 kHz with soft ends, whose one correlation peak
// finds it to the sample in what a speech codec makes of it.
double Beep(double since)
{
    if (since < 0.0 || since >= kBeepSeconds)
        return 0.0;
    const double ramp = std::min(1.0, std::min(since, kBeepSeconds - since) / 0.005);
    const double phase = 2.0 * kPi * (400.0 * since + (3000.0 - 400.0) * since * since / (2.0 * kBeepSeconds));
    return 0.5 * ramp * std::sin(phase);
}

// Where each beep begins in the decoded audio: the lag within 40 ms of where it was made
// at which the decoded samples match the beep best.
std::vector<double> BeepTimes(const std::string& path, int rate, int channels, double start)
{
    std::vector<double> times;
    const std::vector<int16_t> samples = DecodedSamples(path);
    const size_t length = samples.size() / static_cast<size_t>(channels);
    const int beep = static_cast<int>(kBeepSeconds * rate);
    const int reach = rate / 25;
    for (int frame : kFlashFrames) {
        const long made = std::lround((frame * kFrame / 90000.0 - start) * rate);
        double best = -1.0;
        long bestAt = 0;
        for (long at = made - reach; at <= made + reach; ++at) {
            double product = 0.0, energy = 1e-9;
            for (int i = 0; i < beep; ++i) {
                const long n = at + i;
                const double x = n >= 0 && static_cast<size_t>(n) < length ? samples[n * channels] / 32768.0 : 0.0;
                product += x * Beep(static_cast<double>(i) / rate);
                energy += x * x;
            }
            const double match = product / std::sqrt(energy);
            if (match > best) {
                best = match;
                bestAt = at;
            }
        }
        times.push_back(start + static_cast<double>(bestAt) / rate);
    }
    return times;
}

struct CSyncCase {
    const char* name;
    OSType format;
    int32_t sourceRate;
    int16_t channels;
};

}  // namespace

TEST(CodecSync, FlashesAndBeepsMadeTogetherDecodeWithinAMillisecondOfEachOther)
{
    const CSyncCase cases[] = {
        {"amr-nb", FourCC("samr"), 8000, 1},   {"amr-nb", FourCC("samr"), 44100, 2},
        {"amr-wb", FourCC("sawb"), 16000, 1},  {"amr-wb", FourCC("sawb"), 48000, 2},
        {"aac", FourCC("mp4a"), 44100, 2},     {"pcm", FourCC("sowt"), 44100, 2},
    };
    for (const CSyncCase& c : cases) {
        const std::string label = std::string(c.name) + " from " + std::to_string(c.sourceRate);
        SCOPED_TRACE(label);
        COutputFile file("sync-" + std::string(c.name) + "-" + std::to_string(c.sourceRate) + ".3gp");
        CClientExportSession session;
        CTestSettings settings = SourceShaped();
        settings.frameWidth = 176;
        settings.frameHeight = 144;
        settings.soundFormat = c.format;
        ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
        std::vector<CFrameSpec> frames;
        for (int i = 0; i < kFrames; ++i)
            frames.push_back({i * kFrame, kFrame});
        CTestVideoSource flashes(176, 144, 90000, frames, 1);
        flashes.PaintWith([](int index, uint8_t* bgra) {
            std::memset(bgra, IsFlashFrame(index) ? 0xFF : 0x00, 176 * 144 * 4);
        });
        const int32_t rate = c.sourceRate;
        const int16_t channels = c.channels;
        const uint32_t total = static_cast<uint32_t>(static_cast<uint64_t>(kFrames) * kFrame * rate / 90000);
        std::vector<CSoundSpec> buffers;
        for (uint32_t at = 0; at < total; at += static_cast<uint32_t>(rate / 10))
            buffers.push_back({static_cast<TimeValue>(at), std::min<uint32_t>(rate / 10, total - at)});
        CTestSoundSource sound(rate, channels, 16, k16BitLittleEndianFormat, buffers, 2);
        sound.PlayWith([rate, channels](uint64_t first, uint32_t count, uint8_t* pcm) {
            for (uint32_t i = 0; i < count; ++i) {
                double value = 0.0;
                for (int frame : kFlashFrames)
                    value += Beep(static_cast<double>(first + i) / rate - frame * kFrame / 90000.0);
                const uint16_t sample = static_cast<uint16_t>(std::lround(32767.0 * value));
                for (int ch = 0; ch < channels; ++ch) {
                    *pcm++ = static_cast<uint8_t>(sample);
                    *pcm++ = static_cast<uint8_t>(sample >> 8);
                }
            }
        });
        ASSERT_EQ(session.Add(flashes), noErr);
        ASSERT_EQ(session.Add(sound), noErr);
        ASSERT_EQ(session.ExportTo(file.path), noErr);

        std::vector<CFields> streams = ProbeStreams(file.path);
        ASSERT_EQ(streams.size(), 2u);
        const std::vector<double> flashTimes = FlashTimes(file.path, std::atof(streams[0]["start_time"].c_str()));
        const std::vector<double> beepTimes =
            BeepTimes(file.path, std::atoi(streams[1]["sample_rate"].c_str()),
                      std::atoi(streams[1]["channels"].c_str()), std::atof(streams[1]["start_time"].c_str()));
        ASSERT_EQ(flashTimes.size(), 3u);
        ASSERT_EQ(beepTimes.size(), 3u);
        for (size_t i = 0; i < flashTimes.size(); ++i) {
            std::printf("%s: beep %zu at %+.3f ms from its flash\n", label.c_str(), i,
                        (beepTimes[i] - flashTimes[i]) * 1000.0);
            EXPECT_NEAR(beepTimes[i], flashTimes[i], 0.001) << "beep " << i;
        }
    }
}
