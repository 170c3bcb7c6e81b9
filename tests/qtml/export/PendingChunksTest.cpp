// A track's pending chunks on their own: each chunk holds at most a second of media and
// the bytes of its samples in order, wherever the room for a sample was handed out
// (after the open chunk's samples, or apart for a sample expected to begin the next
// chunk), and chunks handed to the file, on the append worker's thread or without one,
// reach it as they were while their buffers go round for the chunks after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "qtml/export/PendingChunks.h"
#include "tests/support/ScratchFiles.h"

namespace {

constexpr TimeScale kScale = 1000;  // media units a second

// Samples committed at once, or the last sample given a new duration.
struct CStep {
    uint32_t sampleSize;  // 0: retime the last sample to duration
    uint32_t count;
    uint32_t duration;  // 0: as expected
    uint32_t expected;  // how long the next sample is said to last beforehand; 0 for audio, which does not say
    uint32_t unused = 0;  // room asked for beyond the samples, as an encoder that asks for its largest does
};

struct CChunkShape {
    uint32_t samples;
    uint64_t duration;
};

struct CCase {
    const char* name;
    std::vector<CStep> steps;
    std::vector<CChunkShape> chunks;
};

// Runs the steps from end on, each sample's bytes counting on from next.
void RunSteps(CPendingChunks& chunks, const std::vector<CStep>& steps, int64_t& end, uint8_t& next,
         std::vector<uint8_t>& committed)
{
    uint32_t last = 0;
    for (const CStep& step : steps) {
        if (step.sampleSize == 0) {
            chunks.SetLastDuration(step.duration);
            end += static_cast<int64_t>(step.duration) - last;
            last = step.duration;
            continue;
        }
        chunks.SetNextSample(end, step.expected);
        last = step.duration != 0 ? step.duration : step.expected;
        end += static_cast<int64_t>(last) * step.count;
        const uint32_t size = step.sampleSize * step.count;
        uint8_t* room = chunks.Reserve(size + step.unused);
        ASSERT_NE(room, nullptr);
        for (uint32_t i = 0; i < size; ++i) {
            room[i] = next++;
            committed.push_back(room[i]);
        }
        ASSERT_TRUE(chunks.Commit(size, step.count, step.duration, true));
    }
}

std::vector<uint8_t> ChunkBytes(const CPendingChunks& chunks)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < chunks.Count(); ++i)
        bytes.insert(bytes.end(), chunks.At(i).bytes->Data(), chunks.At(i).bytes->Data() + chunks.At(i).size);
    return bytes;
}

const CCase kCases[] = {
    {"pieces of PCM across each second's end", {{2, 300, 1, 0}, {2, 300, 1, 0}, {2, 300, 1, 0}, {2, 300, 1, 0},
                                                 {2, 300, 1, 0}, {2, 300, 1, 0}, {2, 300, 1, 0}, {2, 300, 1, 0},
                                                 {2, 300, 1, 0}, {2, 300, 1, 0}},
     {{1000, 1000}, {1000, 1000}, {1000, 1000}}},
    {"a piece of PCM longer than two seconds", {{4, 500, 1, 0}, {4, 2200, 1, 0}}, {{1000, 1000}, {1000, 1000}, {700, 700}}},
    {"frames each expected to begin the next chunk or not", {{7, 1, 0, 400}, {7, 1, 0, 400}, {7, 1, 0, 400}, {7, 1, 0, 400},
                                                            {7, 1, 0, 400}},
     {{2, 800}, {2, 800}, {1, 400}}},
    {"samples expected to begin a chunk that join the open one",
     {{5, 1, 600, 0, 3}, {5, 1, 300, 0}, {5, 1, 300, 0, 2}, {5, 1, 100, 0}},
     {{2, 900}, {2, 400}}},
    {"a frame that outlasts its chunk's second moves to a chunk of its own, where the next joins it",
     {{9, 1, 0, 300}, {9, 1, 0, 300}, {9, 1, 0, 300}, {0, 0, 500, 0}, {9, 1, 0, 300}},
     {{2, 600}, {2, 800}}},
    {"frames longer than a second", {{3, 1, 0, 1500}, {3, 1, 0, 1500}}, {{1, 1500}, {1, 1500}}},
    {"frames that outgrow the buffers made for the chunks before them",
     {{3, 1, 0, 250}, {3, 1, 0, 250}, {3, 1, 0, 250}, {3, 1, 0, 250}, {40, 1, 0, 250}, {40, 1, 0, 250},
      {40, 1, 0, 250}, {40, 1, 0, 250}, {3, 1, 0, 250}, {3, 1, 0, 250, 90}},
     {{4, 1000}, {4, 1000}, {2, 500}}},
};

}  // namespace

TEST(PendingChunks, EachChunkHoldsASecondAtMostAndItsSamplesBytesInOrder)
{
    for (const CCase& test : kCases) {
        CTrackTable table;
        CPendingChunks chunks(table, kScale);
        int64_t end = 0;
        uint8_t next = 0;
        std::vector<uint8_t> committed;
        RunSteps(chunks, test.steps, end, next, committed);
        ASSERT_EQ(chunks.Count(), test.chunks.size()) << test.name;
        uint64_t samples = 0;
        for (size_t i = 0; i < chunks.Count(); ++i) {
            EXPECT_EQ(chunks.At(i).samples, test.chunks[i].samples) << test.name << ", chunk " << i;
            EXPECT_EQ(chunks.At(i).duration, test.chunks[i].duration) << test.name << ", chunk " << i;
            EXPECT_EQ(chunks.At(i).start, i == 0 ? 0 : chunks.At(i - 1).start + static_cast<int64_t>(chunks.At(i - 1).duration))
                << test.name << ", chunk " << i;
            samples += chunks.At(i).samples;
        }
        EXPECT_EQ(table.SampleCount(), samples) << test.name;
        EXPECT_EQ(chunks.Bytes(), committed.size()) << test.name;
        EXPECT_TRUE(ChunkBytes(chunks) == committed) << test.name;
    }
}

TEST(PendingChunks, WrittenChunksReachTheFileAsTheyWereWhileTheirBuffersServeLaterOnes)
{
    const std::string path = ScratchPath("pending-chunks.mp4");
    for (bool threaded : {false, true}) {
        CTrackTable table;
        CPendingChunks chunks(table, kScale);
        CMovieFileWriter file(CMovieFileWriter::kDefaultLargeThreshold, false, false, threaded);
        ASSERT_TRUE(file.Create(path.c_str()));
        int64_t end = 0;
        uint8_t next = 0;
        std::vector<uint8_t> committed;
        // Each round leaves one chunk open, written with the next round's.
        for (int round = 0; round < 6; ++round) {
            for (const CCase& test : kCases)
                RunSteps(chunks, test.steps, end, next, committed);
            const size_t closed = chunks.Count() - 1;
            for (size_t i = 0; i < closed; ++i)
                ASSERT_TRUE(chunks.Write(i, file));
            chunks.DropWritten(closed);
            ASSERT_EQ(chunks.Count(), 1u);
        }
        ASSERT_TRUE(chunks.Write(0, file));
        chunks.DropWritten(1);
        EXPECT_EQ(chunks.Bytes(), 0u);
        ASSERT_TRUE(file.Finish(nullptr, 0));
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(std::search(written.begin(), written.end(), committed.begin(), committed.end()), written.end())
            << (threaded ? "on a thread" : "without one") << ": the media data is not the samples' bytes in order";
        std::remove(path.c_str());
    }
}
