// Where an encoder puts what it produces: straight into the track's pending chunk, so a
// frame is converted or encoded once, into the bytes that go to the file.
#pragma once

#include <cstdint>

class ISampleWriter {
public:
    virtual ~ISampleWriter() = default;
    // Room for up to size bytes; null when no memory. Valid until Commit.
    virtual uint8_t* Reserve(uint32_t size) = 0;
    // Takes the first size reserved bytes as count samples of size / count bytes each,
    // each lasting duration units of the track's time scale. Video samples are committed
    // with count 1 and duration 0: the timeline gives them their length.
    virtual bool Commit(uint32_t size, uint32_t count, uint32_t duration, bool sync) = 0;
};
