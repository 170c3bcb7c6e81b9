// The module's fixed vocabulary of metadata tags. Each tag is named by its tag id, the
// three-character ID3v2.2 frame id ("TT2" is the title); the catalogue relates it to a
// display name, an ID3v2.3 frame id, a Windows Media attribute, a QuickTime user-data type
// and an MP4 item type, and carries the genre list. It is built whole by Create and never
// changed afterwards, so reading it needs no lock.
//
// A catalogue is shared: its owner holds one reference and a tag write holds another for
// as long as it reads, so the lists stay alive when the owner lets go in the middle of a
// write. One catalogue at a time is the process-wide catalogue that the writer consults;
// the owner withdraws it when letting go, and no other live catalogue takes its place.
#pragma once

#include <atomic>
#include <cstdint>

#include "utils/NameValueList.h"

class CTagCatalogue {
public:
    CTagCatalogue(const CTagCatalogue&) = delete;
    CTagCatalogue& operator=(const CTagCatalogue&) = delete;

    // A complete catalogue holding one reference for the owner; it becomes the
    // process-wide catalogue when none is registered. Null when memory ran out.
    static CTagCatalogue* Create();
    // The process-wide catalogue with a reference for the caller, or null.
    static CTagCatalogue* AcquireRegistered();

    void AddRef();
    void Release();
    // The owner letting go: clears the registration when it names this catalogue, then
    // drops the owner's reference. Writes in progress keep their own.
    void ReleaseOwner();

    // The MP4 item type of a tag id, compared byte for byte with the first row winning;
    // 0 for null or an id that has none.
    uint32_t Mp4ItemType(const char* tagId) const;

    // Each list pairs its column's key with the tag id, in the order rows were entered;
    // codes are keys by their value (CNameValue::NameAsCode).
    const CNameValueList& Id3Frames() const { return m_id3Frames; }
    const CNameValueList& WindowsMediaAttributes() const { return m_windowsMedia; }
    const CNameValueList& UserDataTypes() const { return m_userDataTypes; }
    const CNameValueList& Mp4ItemTypes() const { return m_mp4ItemTypes; }
    const CNameValueList& DisplayNames() const { return m_displayNames; }
    // Genre number as decimal text ("RX" and "CR" for the last two) with its name.
    const CNameValueList& Genres() const { return m_genres; }

private:
    CTagCatalogue() = default;
    virtual ~CTagCatalogue() = default;
    bool Build();

    std::atomic<int32_t> m_references{1};
    CNameValueList m_id3Frames;
    CNameValueList m_windowsMedia;
    CNameValueList m_userDataTypes;
    CNameValueList m_mp4ItemTypes;
    CNameValueList m_displayNames;
    CNameValueList m_genres;
};
