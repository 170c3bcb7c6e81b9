// Shared by the encoder tests: test signals, running an encoder over them, ADTS framing
// of its access units (built from its AudioSpecificConfig, so readers check that too),
// and the signal-to-noise ratio of a decoding against its source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qtml/codecs/aac/AacEncoder.h"

namespace aactest {

// Music: four sustained notes with swells and hiss. Song: chords, bass, kick and hi-hat
// in a steady beat, instruments panned apart.
enum class Signal { Tone, Music, Song, Noise, Silence, Extremes };

// Interleaved 16-bit samples; the channels differ a little, as real stereo does.
std::vector<int16_t> MakeSignal(Signal signal, uint32_t rate, uint32_t channels, double seconds);
// A sine of frequency hz and amplitude in every channel.
std::vector<int16_t> MakeTone(uint32_t rate, uint32_t channels, double seconds, double hz, double amplitude);

struct Encoded {
    std::vector<std::vector<uint8_t>> units;
    std::vector<uint8_t> config;
    uint32_t delay = 0;
    uint64_t sourceSamples = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;

    size_t Bytes() const;
    size_t LargestUnit() const;
};

// Opens an encoder with settings (input rate and channels taken from the arguments),
// feeds pcm in chunks of chunkFrames, flushes and collects everything.
bool Encode(AacSettings settings, const void* pcm, size_t frames, size_t chunkFrames, Encoded& encoded);
bool Encode(const AacSettings& settings, const std::vector<int16_t>& pcm, Encoded& encoded);

// ADTS (no CRC) around each unit, with the header fields read from the config bytes.
std::vector<uint8_t> Adts(const Encoded& encoded);

// Power ratio in dB of source over (source - decoded shifted by delay), per sample over
// all channels, leaving out `margin` samples at both ends.
double SnrDb(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded, uint32_t channels,
             size_t delay, size_t margin);

}  // namespace aactest
