// The video encoder's worker on its own: frames come back oldest first, each encoded
// from its own pixels although the caller reuses its buffer at once, each sample as it
// was coded although an encoder that hands over its own buffer writes into the storage
// it gets back at once, and a frame the encoder drops comes back as no sample, on a
// thread or without one alike.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qtml/export/VideoEncodeWorker.h"

namespace {

// Writes each frame's first pixel byte as a one-byte sample, a key frame every fourth,
// into the room it is given or into a buffer of its own that it hands over; drops the
// frames whose byte leaves 2 modulo 3.
class CFirstByteEncoder : public IVideoEncoder {
public:
    explicit CFirstByteEncoder(bool ownBuffer) : m_ownBuffer(ownBuffer) {}

    bool EncodeFrame(const CVideoFrame& frame, ISampleWriter& out) override
    {
        const uint8_t value = frame.planes[0][0];
        if (value % 3 == 2)
            return true;
        if (m_ownBuffer) {
            m_coded.assign(1, value);
            const bool committed = out.CommitBytes(m_coded, 0, value % 4 == 0);
            m_coded.assign(m_coded.capacity() > 0 ? m_coded.capacity() : 1, uint8_t{0xEE});
            return committed;
        }
        uint8_t* dest = out.Reserve(1);
        if (dest == nullptr)
            return false;
        *dest = value;
        return out.Commit(1, 1, 0, value % 4 == 0);
    }
    bool WriteSampleEntry(CAtomWriter&) const override { return false; }
    int ThreeGppRelease() const override { return 0; }

private:
    bool m_ownBuffer;
    std::vector<uint8_t> m_coded;
};

class CCollectedSamples : public ISampleWriter {
public:
    uint8_t* Reserve(uint32_t size) override
    {
        m_room.resize(size);
        return m_room.data();
    }
    bool Commit(uint32_t size, uint32_t count, uint32_t, bool sync) override
    {
        if (size != 1 || count != 1)
            return false;
        bytes.push_back(m_room[0]);
        syncs.push_back(sync);
        return true;
    }
    std::vector<uint8_t> bytes;
    std::vector<bool> syncs;

private:
    std::vector<uint8_t> m_room;
};

}  // namespace

TEST(VideoEncodeWorker, HandsBackEveryFrameInOrderFromItsOwnPixels)
{
    constexpr int kFrames = 40;
    constexpr int kWidth = 16, kHeight = 4;
    for (int run = 0; run < 4; ++run) {
        const bool threaded = run % 2 != 0;
        const bool ownBuffer = run >= 2;
        CFirstByteEncoder encoder(ownBuffer);
        CCollectedSamples out;
        int dropped = 0;
        std::vector<uint8_t> pixels(4 * kWidth * kHeight);
        {
            CVideoEncodeWorker worker(encoder, threaded);
            bool committed = false;
            for (int i = 0; i < kFrames; ++i) {
                if (worker.InFlight() == CVideoEncodeWorker::kFramesAhead) {
                    ASSERT_TRUE(worker.CommitOldest(out, committed));
                    dropped += committed ? 0 : 1;
                }
                std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(i));
                ASSERT_TRUE(worker.Submit(CVideoFrame::Packed(VideoFrameFormat::kBgra32, kWidth, kHeight, pixels.data(),
                                                              4 * kWidth)));
                // The source's buffer holds the next frame at once.
                std::fill(pixels.begin(), pixels.end(), uint8_t{0xFF});
            }
            while (worker.InFlight() > 0) {
                ASSERT_TRUE(worker.CommitOldest(out, committed));
                dropped += committed ? 0 : 1;
            }
            EXPECT_FALSE(worker.CommitOldest(out, committed)) << "nothing is left to commit";
        }
        std::vector<uint8_t> expected;
        for (int i = 0; i < kFrames; ++i) {
            if (i % 3 != 2)
                expected.push_back(static_cast<uint8_t>(i));
        }
        EXPECT_EQ(out.bytes, expected) << (threaded ? "on a thread" : "without one")
                                       << (ownBuffer ? ", the encoder's own buffer" : ", the room given");
        EXPECT_EQ(dropped, kFrames - static_cast<int>(expected.size()));
        for (size_t i = 0; i < out.bytes.size(); ++i)
            EXPECT_EQ(out.syncs[i], out.bytes[i] % 4 == 0) << static_cast<int>(out.bytes[i]);
    }
}
