// What writes a track's sample entry, the one box of 'stsd' that names the codec and
// carries its configuration. Encoders are sample entries: they write theirs once the
// track is complete, so codecs may put figures of the whole stream into it. A file whose
// tracks are all in codecs that 3GPP defines is a 3GPP file; any other codec makes it a
// QuickTime movie.
#pragma once

#include "qtml/file/AtomWriter.h"

class ISampleEntry {
public:
    virtual ~ISampleEntry() = default;
    virtual bool WriteSampleEntry(CAtomWriter& atoms) const = 0;
    virtual bool IsThreeGppCodec() const = 0;
};
