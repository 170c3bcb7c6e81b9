/*
 * Makes the sounds the tests encode, runs the encoder over them and measures what comes back.
 * Samples from MakeTone or MakeSignal go through Encode, which fills an Encoded with the units and
 * the values the encoder reports. Adts turns that into a stream other decoders can read, and SnrDb
 * compares the decoded samples with the source, using the delay kept in Encoded. The signals
 * depend only on their arguments and a fixed seed, so repeated runs of a build encode the same
 * input.
 */
#include "tests/qtml/codecs/aac/AacTestSupport.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace aactest {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Limits before rounding, since a value outside 16 bits would not survive the cast: 40000 becomes
// 32767.
int16_t Clip(double value)
{
    return static_cast<int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

// Sum of amplitude[h] * sin(h * phase + offset[h]) for h = 1..count, with one sine and
// cosine instead of one per harmonic.
double Harmonics(double phase, const std::complex<double>* offsets, const double* amplitudes, int count)
{
    // power holds e^(i * (h + 1) * phase), so index 0 is the fundamental. The offsets are unit
    // complex numbers, not angles: multiplying by one adds its angle, and the imaginary part is
    // the sine.
    const std::complex<double> step = std::polar(1.0, phase);
    std::complex<double> power = step;
    double sum = 0.0;
    for (int h = 0; h < count; ++h) {
        sum += amplitudes[h] * (power * offsets[h]).imag();
        power *= step;
    }
    return sum;
}

double MusicSample(double t, uint32_t channel, double noise)
{
    // Four notes with eight harmonics each, slow swells, vibrato, and a little hiss.
    static const double kNotes[] = {220.0, 277.18, 329.63, 660.0};
    // Built once, on the first call, because the function runs for every sample of every channel.
    static const struct Partials {
        std::complex<double> offsets[2][8];
        double amplitudes[8];
        Partials()
        {
            for (int h = 0; h < 8; ++h) {
                // Harmonics fall with the square of their number: 2500, 625, about 278 and so on.
                amplitudes[h] = 2500.0 / ((h + 1) * (h + 1));
                for (int c = 0; c < 2; ++c)
                    offsets[c][h] = std::polar(1.0, (h + 1) + c * 0.3);
            }
        }
    } partials;
    const double vibrato = 1 + 0.002 * std::sin(2 * kPi * 5 * t);
    double value = 0.0;
    for (int note = 0; note < 4; ++note) {
        // Runs between 0 and 1, at 0.3 Hz for the first note up to 1.2 Hz for the fourth. The
        // channel number shifts it by one radian, so the notes swell at different moments left and
        // right.
        const double swell = 0.5 + 0.5 * std::sin(2 * kPi * 0.3 * (note + 1) * t + channel);
        value += swell * Harmonics(2 * kPi * kNotes[note] * t * vibrato, partials.offsets[channel % 2], partials.amplitudes, 8);
    }
    return value + 300.0 * noise;
}

double SongSample(double t, uint32_t channel, double noise)
{
    static const double kChords[4][3] = {
        {261.63, 329.63, 392.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
    // Each chord lasts two seconds and the four repeat every eight: t = 5 gives chord 2.
    const int chord = static_cast<int>(t / 2.0) % 4;
    const double beat = std::fmod(t, 0.5);
    const double pan = channel == 0 ? 1.0 : 0.6;
    double value = 0.0;
    static const struct Partials {
        std::complex<double> offsets[3][6];
        double amplitudes[6];
        Partials()
        {
            for (int h = 0; h < 6; ++h) {
                amplitudes[h] = 1800.0 / (h + 1);
                for (int note = 0; note < 3; ++note)
                    offsets[note][h] = std::polar(1.0, double(note));
            }
        }
    } partials;
    // Restarts at 1.0 with each chord and decays to about 0.33 by its end.
    const double envelope = std::exp(-1.5 * std::fmod(t, 2.0)) * 0.7 + 0.3;
    for (int note = 0; note < 3; ++note) {
        // The middle note is panned against the other two: on the right it is scaled by 1 / 0.6,
        // about 1.67, and the others by 0.6. On the left all three keep their level.
        value += (note == 1 ? 1.0 / pan : pan) * envelope *
                 Harmonics(2 * kPi * kChords[chord][note] * t, partials.offsets[note], partials.amplitudes, 6);
    }
    // Two octaves below the chord's first note, 65.4 Hz for the first chord, struck anew every
    // half second.
    const double bass = kChords[chord][0] / 4;
    value += 5000.0 * std::exp(-4.0 * beat) * (std::sin(2 * kPi * bass * t) + 0.3 * std::sin(4 * kPi * bass * t));
    const double bar = std::fmod(t, 1.0);
    // The kick sounds for the first 0.15 s of each second. Its phase is the integral of a
    // frequency that drops from 110 Hz towards 50 Hz; multiplying a changing frequency by time
    // would give a different sweep.
    if (bar < 0.15)
        value += 9000.0 * std::exp(-25.0 * bar) * std::sin(2 * kPi * (50.0 * bar + 60.0 * (1 - std::exp(-30 * bar)) / 30));
    const double tick = std::fmod(t, 0.25);
    // A burst of noise four times a second, louder on the right.
    value += (channel == 0 ? 0.6 : 1.0) * 2500.0 * std::exp(-60.0 * tick) * noise;
    return value;
}

}  // namespace

// Starts at phase zero at any rate, so tones of the same pitch made at two rates describe the same
// sound; the resampling test relies on this.
std::vector<int16_t> MakeTone(uint32_t rate, uint32_t channels, double seconds, double hz, double amplitude)
{
    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> pcm(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < channels; ++c)
            pcm[i * channels + c] = Clip(amplitude * std::sin(2 * kPi * hz * double(i) / rate));
    }
    return pcm;
}

std::vector<int16_t> MakeSignal(Signal signal, uint32_t rate, uint32_t channels, double seconds)
{
    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> pcm(frames * channels);
    // A fixed seed gives the same noise on every call with the same arguments. The draws run frame
    // by frame and channel by channel, so the two channels get different noise.
    std::mt19937 random(1234);
    std::normal_distribution<double> gauss;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        for (uint32_t c = 0; c < channels; ++c) {
            double value = 0.0;
            switch (signal) {
            case Signal::Tone:
                // The channel number is added as a phase in radians, so left and right differ.
                value = 10000.0 * std::sin(2 * kPi * 1000.0 * t + c);
                break;
            case Signal::Music:
                value = MusicSample(t, c, gauss(random));
                break;
            case Signal::Song:
                value = SongSample(t, c, gauss(random));
                break;
            case Signal::Noise:
                value = 6000.0 * gauss(random);
                break;
            case Signal::Silence:
                break;
            case Signal::Extremes: {
                // Full-scale square wave, then alternating extremes (Nyquist), then
                // clipped noise, then single clicks: the largest values a frame can hold.
                const size_t part = (i * 4) / frames;
                // Each part is a quarter of the length. The square wave changes sign every 50
                // samples, which is 441 Hz at 44100.
                if (part == 0)
                    value = (i / 50) % 2 ? 32767.0 : -32768.0;
                else if (part == 1)
                    value = i % 2 ? 32767.0 : -32768.0;
                else if (part == 2)
                    value = 40000.0 * gauss(random);
                else
                    value = i % 3000 == 0 ? 32767.0 : 0.0;
                break;
            }
            }
            pcm[i * channels + c] = Clip(value);
        }
    }
    return pcm;
}

size_t Encoded::Bytes() const
{
    size_t bytes = 0;
    for (const std::vector<uint8_t>& unit : units)
        bytes += unit.size();
    return bytes;
}

// Gives 0 when there are no units.
size_t Encoded::LargestUnit() const
{
    size_t largest = 0;
    for (const std::vector<uint8_t>& unit : units)
        largest = std::max(largest, unit.size());
    return largest;
}

// Input rate, channels and sample width all come from settings. chunkFrames must be at least 1, or
// the loop makes no progress. If Open fails, encoded is left as it was; a later failure leaves the
// units collected so far without config or delay.
bool Encode(AacSettings settings, const void* pcm, size_t frames, size_t chunkFrames, Encoded& encoded)
{
    CAacEncoder encoder;
    if (!encoder.Open(settings))
        return false;
    // Bytes of one sample in all channels, 4 for 16-bit stereo; frames and chunkFrames are counted
    // in this unit.
    const size_t frameBytes = settings.inputChannels * (settings.bitsPerSample / 8);
    const uint8_t* bytes = static_cast<const uint8_t*>(pcm);
    encoded = Encoded();
    std::vector<uint8_t> unit;
    for (size_t done = 0; done < frames;) {
        const size_t chunk = std::min(chunkFrames, frames - done);
        if (!encoder.Encode(bytes + done * frameBytes, chunk))
            return false;
        done += chunk;
        // One call may complete several units or none, so the queue is emptied after every chunk,
        // which also keeps the units in order.
        while (encoder.PopAccessUnit(unit))
            encoded.units.push_back(unit);
    }
    if (!encoder.Flush())
        return false;
    while (encoder.PopAccessUnit(unit))
        encoded.units.push_back(unit);
    // Read from the encoder and not from settings, because rate and channels may differ from the
    // input's.
    encoded.config = encoder.AudioSpecificConfig();
    encoded.delay = encoder.EncoderDelay();
    encoded.sourceSamples = encoder.SourceSamples();
    encoded.sampleRate = encoder.SampleRate();
    encoded.channels = encoder.Channels();
    return true;
}

bool Encode(const AacSettings& settings, const std::vector<int16_t>& pcm, Encoded& encoded)
{
    // 4000 is not a multiple of 1024, so calls regularly end inside a frame.
    return Encode(settings, pcm.data(), pcm.size() / settings.inputChannels, 4000, encoded);
}

std::vector<uint8_t> Adts(const Encoded& encoded)
{
    std::vector<uint8_t> stream;
    if (encoded.config.size() < 2)
        return stream;
    // Unpacks the first 13 bits of the config. For 0x12 0x10: 0x12 >> 3 = 2, (2 << 1) | 0 = 4,
    // which is 44100 Hz, and (0x10 >> 3) & 15 = 2 channels.
    const int objectType = encoded.config[0] >> 3;
    const int frequencyIndex = ((encoded.config[0] & 7) << 1) | (encoded.config[1] >> 7);
    const int channelConfig = (encoded.config[1] >> 3) & 15;
    for (const std::vector<uint8_t>& unit : encoded.units) {
        // The length field includes the 7 header bytes and has 13 bits, spread over three bytes as
        // 2, 8 and 3. A full stereo unit of 1536 bytes gives 1543, stored as 0, 192 and 7.
        const size_t length = unit.size() + 7;
        const uint8_t header[7] = {
            0xFF,
            0xF1,  // MPEG-4, layer 0, no CRC
            static_cast<uint8_t>(((objectType - 1) << 6) | (frequencyIndex << 2) | (channelConfig >> 2)),
            static_cast<uint8_t>(((channelConfig & 3) << 6) | (length >> 11)),
            static_cast<uint8_t>(length >> 3),
            static_cast<uint8_t>(((length & 7) << 5) | 0x1F),  // buffer fullness 0x7FF: variable
            0xFC,
        };
        stream.insert(stream.end(), header, header + 7);
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    return stream;
}

double SnrDb(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded, uint32_t channels,
             size_t delay, size_t margin)
{
    const size_t frames = source.size() / channels;
    double signal = 0.0;
    double noise = 0.0;
    // Written as a sum because frames - margin would wrap around for a source shorter than the
    // margin.
    for (size_t i = margin; i + margin < frames; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            const size_t at = (i + delay) * channels + c;
            const double a = source[i * channels + c];
            // Samples missing at the end of the decoding count as zero, so a short result lowers
            // the ratio.
            const double b = at < decoded.size() ? decoded[at] : 0.0;
            signal += a * a;
            noise += (a - b) * (a - b);
        }
    }
    // Avoids dividing by zero for an exact match. The same 200 comes back when the margins leave
    // nothing to compare.
    if (noise <= 0.0)
        return 200.0;
    // A ratio of powers: signal 1000 times the noise is 30 dB.
    return 10.0 * std::log10(signal / noise);
}

}  // namespace aactest
