// The named tag options both tools take (--title for "TT2" and so on), so the same
// words set the same tags in qt3gp-export and qt3gp-tag.
#pragma once

struct TagOption {
    const char* option;
    const char* tagId;
};

constexpr TagOption kTagOptions[] = {
    {"--title", "TT2"},    {"--artist", "TP1"},   {"--album", "TAL"},       {"--comment", "COM"},
    {"--genre", "TCO"},    {"--year", "TYE"},     {"--track", "TRK"},       {"--composer", "TCM"},
    {"--copyright", "TCR"},
};
