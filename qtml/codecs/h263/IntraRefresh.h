// Forced updating: an inverse-transform mismatch between encoder and decoder grows with
// every INTER coding of a macroblock, so every macroblock is coded INTRA at least once
// in 132 codings. Each one falls due a little earlier, at a point between 100 and 131
// that depends on its position, so the refresh spreads over many pictures instead of
// landing on one.
#pragma once

#include <cstdint>
#include <memory>

class CIntraRefresh {
public:
    static constexpr int kLimit = 132;

    bool Open(int macroblocks);
    // Every macroblock just coded INTRA (an INTRA picture).
    void Reset();
    bool IsDue(int mb) const { return m_codings[mb] >= m_dueAt[mb]; }
    // After each P picture: intra = whether the macroblock was coded INTRA.
    void Update(int mb, bool intra) { m_codings[mb] = intra ? 0 : static_cast<uint8_t>(m_codings[mb] + 1); }

private:
    std::unique_ptr<uint8_t[]> m_codings; // INTER codings since the last INTRA one
    std::unique_ptr<uint8_t[]> m_dueAt;
    int m_count = 0;
};
