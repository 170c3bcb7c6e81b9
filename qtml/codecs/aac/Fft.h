// In-place complex FFT (forward, unscaled) of a fixed power-of-two size: the core of
// the MDCT.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

class CFft {
public:
    explicit CFft(int size);
    int Size() const { return m_size; }
    void Forward(std::complex<float>* data) const;

private:
    int m_size;
    std::vector<uint16_t> m_reversed;            // bit-reversed index of each position
    std::vector<std::complex<float>> m_twiddles; // exp(-2 pi i k / size), k < size / 2
};
