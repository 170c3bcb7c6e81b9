// Where an encoder puts what it produces: straight into the track's pending chunk, so a
// frame is converted or encoded once, into the bytes that go to the file. An encoder
// whose coding makes the sample in a buffer of its own hands the buffer over instead;
// a writer that keeps samples for later (an encode worker's) takes it as it is.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

class ISampleWriter {
public:
    virtual ~ISampleWriter() = default;
    // Room for up to size bytes; null when no memory. Valid until Commit.
    virtual uint8_t* Reserve(uint32_t size) = 0;
    // Takes the first size reserved bytes as count samples of size / count bytes each,
    // each lasting duration units of the track's time scale. Video samples are committed
    // with count 1 and duration 0: the timeline gives them their length.
    virtual bool Commit(uint32_t size, uint32_t count, uint32_t duration, bool sync) = 0;
    // Commits bytes as one sample, as Reserve and Commit would. Afterwards bytes holds
    // storage to reuse and nothing the caller may count on.
    virtual bool CommitBytes(std::vector<uint8_t>& bytes, uint32_t duration, bool sync)
    {
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        uint8_t* room = Reserve(size);
        if (room == nullptr)
            return false;
        std::memcpy(room, bytes.data(), size);
        return Commit(size, 1, duration, sync);
    }
};
