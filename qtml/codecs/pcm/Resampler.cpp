#include "qtml/codecs/pcm/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMostPhases = 8192;  // at the highest cut-off
constexpr double kPassband = 0.88;      // cut-off, as a share of the lower Nyquist frequency
constexpr double kZeroCrossings = 24.0;  // of the sinc on each side
constexpr double kKaiserBeta = 8.0;      // about 80 dB of stop-band attenuation

double BesselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50 && term > 1e-12 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

}  // namespace

bool CResampler::Configure(uint32_t inputRate, uint32_t outputRate)
{
    if (inputRate == 0 || outputRate == 0)
        return false;
    const uint64_t common = std::gcd(uint64_t{inputRate}, uint64_t{outputRate});
    m_up = outputRate / common;
    m_down = inputRate / common;
    // Cut-off in cycles per input sample; the kernel spans kZeroCrossings of its sinc.
    const double cutoff = 0.5 * kPassband * std::min(1.0, double(m_up) / double(m_down));
    // Rounding a position to the nearest phase errs by up to half a phase step, which
    // matters in proportion to the highest frequency passed: a lower cut-off needs fewer.
    const double phasesNeeded = std::ceil(kMostPhases * 2.0 * cutoff);
    m_phases = static_cast<int>(std::min<double>(double(m_up), std::max(phasesNeeded, 1.0)));
    const double reach = kZeroCrossings / (2.0 * cutoff);
    m_half = static_cast<int>(std::ceil(reach));
    m_width = 2 * m_half;
    m_taps.assign(size_t(m_phases) * m_width, 0.0f);
    const double besselBeta = BesselI0(kKaiserBeta);
    for (int phase = 0; phase < m_phases; ++phase) {
        const double fraction = double(phase) / m_phases;
        float* row = &m_taps[size_t(phase) * m_width];
        double sum = 0.0;
        for (int tap = 0; tap < m_width; ++tap) {
            const double t = (tap - m_half + 1) - fraction;
            if (std::fabs(t) >= reach)
                continue;
            const double x = 2.0 * cutoff * t;
            const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
            const double ratio = t / reach;
            const double window = BesselI0(kKaiserBeta * std::sqrt(1.0 - ratio * ratio)) / besselBeta;
            row[tap] = static_cast<float>(2.0 * cutoff * sinc * window);
            sum += row[tap];
        }
        // Unit gain at DC for every phase, so a constant stays constant.
        for (int tap = 0; tap < m_width; ++tap)
            row[tap] = static_cast<float>(row[tap] / sum);
    }
    m_history.assign(size_t(m_half - 1), 0.0f);
    m_historyStart = -(m_half - 1);
    m_position = 0;
    m_remainder = 0;
    m_inputs = 0;
    m_outputs = 0;
    return true;
}

void CResampler::Push(const float* input, size_t count, std::vector<float>& output)
{
    m_history.insert(m_history.end(), input, input + count);
    m_inputs += count;
    Produce(output, false);
}

void CResampler::Finish(std::vector<float>& output)
{
    m_history.insert(m_history.end(), size_t(m_half + 1), 0.0f);
    Produce(output, true);
}

void CResampler::Produce(std::vector<float>& output, bool finishing)
{
    const uint64_t wanted = (m_inputs * m_up + m_down - 1) / m_down;
    const int64_t available = m_historyStart + static_cast<int64_t>(m_history.size());
    while (m_position + m_half < available && (!finishing || m_outputs < wanted)) {
        int64_t position = m_position;
        int phase = static_cast<int>(m_remainder);
        if (uint64_t(m_phases) != m_up) {
            phase = static_cast<int>((m_remainder * m_phases + m_up / 2) / m_up);
            if (phase == m_phases) {
                phase = 0;
                ++position;
            }
        }
        if (position + m_half >= available)
            break;
        const float* row = &m_taps[size_t(phase) * m_width];
        const float* x = &m_history[size_t(position - m_half + 1 - m_historyStart)];
        float sum = 0.0f;
        for (int tap = 0; tap < m_width; ++tap)
            sum += row[tap] * x[tap];
        output.push_back(sum);
        ++m_outputs;
        m_remainder += m_down;
        m_position += static_cast<int64_t>(m_remainder / m_up);
        m_remainder %= m_up;
    }
    // Keep only what later outputs still reach back to.
    const int64_t keepFrom = std::min(m_position - m_half + 1, available);
    if (keepFrom > m_historyStart) {
        m_history.erase(m_history.begin(), m_history.begin() + (keepFrom - m_historyStart));
        m_historyStart = keepFrom;
    }
}
