// What writes a track's sample entry, the one box of 'stsd' that names the codec and
// carries its configuration. Encoders are sample entries: they write theirs once the
// track is complete, so codecs may put figures of the whole stream into it. A file whose
// tracks are all in codecs that 3GPP defines is a 3GPP file, whose brands name the
// releases every one of its codecs belongs to; any other codec makes it a QuickTime movie,
// where an entry may say things otherwise.
#pragma once

#include "qtml/file/AtomWriter.h"

class ISampleEntry {
public:
    virtual ~ISampleEntry() = default;
    virtual bool WriteSampleEntry(CAtomWriter& atoms) const = 0;
    // The first 3GPP release whose files carry the codec; 0 for one no release has.
    virtual int ThreeGppRelease() const = 0;
    // The entry in a QuickTime movie: the same unless the codec says otherwise there.
    virtual bool WriteMovieSampleEntry(CAtomWriter& atoms) const { return WriteSampleEntry(atoms); }
};
