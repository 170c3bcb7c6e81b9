// Changes the sample rate of one channel with a Kaiser-windowed sinc, one filter phase
// per distinct output position (the ratio in lowest terms). When the ratio has more
// positions than the cut-off needs (8192 at the highest), positions are rounded to the
// nearest phase. Output sample m lies at input time m * in / out, so the output is
// aligned with the input: no delay is added, and the input before the first sample
// counts as silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CResampler {
public:
    bool Configure(uint32_t inputRate, uint32_t outputRate);
    // Appends what the input so far allows.
    void Push(const float* input, size_t count, std::vector<float>& output);
    // Ends the input and appends the rest: ceil(inputs * out / in) samples in all.
    void Finish(std::vector<float>& output);

private:
    void Produce(std::vector<float>& output, bool finishing);

    std::vector<float> m_taps;  // m_phases rows of m_width taps
    std::vector<float> m_history;
    int64_t m_historyStart = 0;  // input index of m_history[0]
    int64_t m_position = 0;      // input index at or before the next output
    uint64_t m_remainder = 0;    // the next output's offset past m_position, in 1/m_up
    uint64_t m_up = 1;
    uint64_t m_down = 1;
    uint64_t m_inputs = 0;
    uint64_t m_outputs = 0;
    int m_phases = 1;
    int m_half = 0;  // taps reach from m_half - 1 before to m_half after the position
    int m_width = 0;
};
