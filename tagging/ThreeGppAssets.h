// The 3GPP user-data assets beside 'meta' in 'moov'/'udta': 'titl', 'auth', 'perf',
// 'albm', 'gnre', 'dscp', 'cprt' (a language code, then zero-terminated UTF-8) and
// 'yrrc' (the year as a number). Handsets and 3GP readers look for these rather than
// for 'ilst' items. A write edits them with the items, so that both kinds say the same:
// a tag the catalogue maps replaces its assets, an empty text removes them, and clearing
// the items removes every asset too. Other boxes of 'udta' stay as they are. The artist
// is both the author and the performer, as the catalogue names it the author.
#pragma once

#include <cstdint>

#include "tagging/TagCatalogue.h"
#include "utils/ByteBuffer.h"
#include "utils/NameValueList.h"

class CThreeGppAssets {
public:
    // Whether the asset type is one of a tag id.
    static bool IsAssetOf(const char* tagId, uint32_t type);
    // kept holds the boxes of 'udta' other than 'meta'; afterwards the assets of the
    // tags are in it, after the boxes it keeps. A null catalogue maps no tag. False when
    // memory ran out or a box of kept does not fit it, with kept unchanged.
    static bool Edit(const CTagCatalogue* catalogue, const CNameValueList& tags, bool clear, CByteBuffer& kept);
    // The asset boxes of the tag's text; nothing for a tag without one or a year that is
    // no number.
    static bool AppendAssets(const char* tagId, const char* text, CByteBuffer& out);
};
