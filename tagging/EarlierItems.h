// Items an earlier catalogue wrote where players do not look: '©aut' for the artist,
// '©com' for the composer and '©cpy' for the copyright, the album artist in '©ART',
// where players look for the artist, and the writer in '©wrt', where they look for the
// composer. A list that holds any of the first three came from
// it: its items are read under the types the catalogue gives their tags now, and the
// next write stores them so.
#pragma once

#include <cstdint>

#include "tagging/Mp4ItemList.h"

class CEarlierItems {
public:
    static bool IsEarlierList(const CMp4ItemList& items);
    // The type the catalogue now gives the tag the item holds; the type itself for an
    // item of today's catalogue or of another tool.
    static uint32_t CurrentType(uint32_t type, bool earlierList);
    // Retypes the earlier items of an earlier list; a retyped item replaces one that
    // already had its new type. False when memory ran out.
    static bool Update(CMp4ItemList& items);
};
