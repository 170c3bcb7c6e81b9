// Compares what a recording pin received with what the test source sends for a segment
// that starts at segmentStart: every media sample in order, its bytes, its times
// relative to the segment, its media times (unit indices), sync points, and a
// discontinuity on the first sample only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/platform/directshow/RecordingSink.h"
#include "tools/testsource/TestStream.h"

inline void ExpectStream(const PinRecord& record, const CPushStream& stream, REFERENCE_TIME segmentStart = 0)
{
    std::vector<BYTE> expected(static_cast<size_t>(stream.BufferSize()));
    size_t index = 0;
    for (LONGLONG unit = stream.FirstUnitAt(segmentStart); unit < stream.UnitCount(); ++index) {
        LONGLONG end = stream.SampleEnd(unit);
        ASSERT_LT(index, record.samples.size()) << "missing from unit " << unit;
        const ReceivedSample& sample = record.samples[index];
        long length = stream.Fill(unit, end, expected.data());
        ASSERT_EQ(sample.bytes.size(), static_cast<size_t>(length)) << "sample " << index;
        EXPECT_EQ(std::memcmp(sample.bytes.data(), expected.data(), static_cast<size_t>(length)), 0)
            << "sample " << index;
        EXPECT_TRUE(sample.timed) << "sample " << index;
        EXPECT_EQ(sample.start, stream.UnitTime(unit) - segmentStart) << "sample " << index;
        EXPECT_EQ(sample.stop, stream.UnitTime(end) - segmentStart) << "sample " << index;
        EXPECT_TRUE(sample.mediaTimed);
        EXPECT_EQ(sample.mediaStart, unit);
        EXPECT_EQ(sample.mediaStop, end);
        EXPECT_TRUE(sample.syncPoint);
        EXPECT_EQ(sample.discontinuity, index == 0) << "sample " << index;
        unit = end;
    }
    EXPECT_EQ(record.samples.size(), index);
}

// The frame index shown by the counter of a received RGB32 frame.
inline LONGLONG CounterOf(const ReceivedSample& sample, LONG width, LONG height, bool topDown)
{
    size_t bottomRow = topDown ? static_cast<size_t>(height - 1) : 0;
    const BYTE* row = sample.bytes.data() + bottomRow * static_cast<size_t>(width) * 4;
    std::vector<uint32_t> pixels(static_cast<size_t>(width));
    std::memcpy(pixels.data(), row, pixels.size() * 4);
    return CTestVideoStream::ReadCounter(pixels.data(), width);
}
