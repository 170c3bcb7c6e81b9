/*
 * Exercises the media type structure both through the free functions that copy, create, free and
 * delete one and through the CMediaType wrapper. VideoType builds the RGB32 video type that the
 * tests start from, and a counting IUnknown shows when a type takes or drops its reference. The
 * tests then check that copies have their own format block, that comparison looks at contents, and
 * that a partial type matches wherever it leaves a field open.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/directshow/MediaType.h"
#include "tests/support/ComEnvironment.h"

namespace {

::testing::Environment* const com = ::testing::AddGlobalTestEnvironment(new CComEnvironment);

// Lives on the test's stack, so Release only counts and never deletes. The count starts at 1 for
// the test itself, and anything above that is held by media types.
class CCountedUnknown : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    ULONG references = 1;
};

// The format block is a zeroed VIDEOINFOHEADER except for the width, so two types from here differ
// only when their widths do.
CMediaType VideoType(LONG width)
{
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB32);
    type.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER info = {};
    info.bmiHeader.biWidth = width;
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
    return type;
}

}  // namespace

TEST(MediaType, CopiesOwnTheirFormatBlockAndCountTheUnknown)
{
    CCountedUnknown unknown;
    CMediaType original = VideoType(320);
    original.pUnk = &unknown;
    // pUnk was assigned as a raw pointer, so the reference that original will later release is
    // taken by hand. The count is now 2, and each live copy adds one.
    unknown.AddRef();

    AM_MEDIA_TYPE copy;
    ASSERT_EQ(CopyMediaType(&copy, &original), S_OK);
    EXPECT_NE(copy.pbFormat, original.pbFormat);
    ASSERT_EQ(copy.cbFormat, sizeof(VIDEOINFOHEADER));
    EXPECT_EQ(std::memcmp(copy.pbFormat, original.pbFormat, copy.cbFormat), 0);
    EXPECT_EQ(unknown.references, 3u);

    FreeMediaType(copy);
    EXPECT_EQ(copy.pbFormat, nullptr);
    EXPECT_EQ(copy.cbFormat, 0u);
    EXPECT_EQ(copy.pUnk, nullptr);
    EXPECT_EQ(unknown.references, 2u);
    EXPECT_EQ(copy.majortype, MEDIATYPE_Video);

    AM_MEDIA_TYPE* created = CreateMediaType(&original);
    ASSERT_NE(created, nullptr);
    // The temporary takes a reference of its own and drops it at the end of this statement, so the
    // next line sees 3: the test, original and created.
    EXPECT_TRUE(CMediaType(*created) == original);
    EXPECT_EQ(unknown.references, 3u);
    DeleteMediaType(created);
    EXPECT_EQ(unknown.references, 2u);

    original.InitMediaType();
    EXPECT_EQ(unknown.references, 1u);
    EXPECT_FALSE(original.IsValid());
    EXPECT_EQ(original.Format(), nullptr);
}

TEST(MediaType, CopyAssignmentAndComparison)
{
    CMediaType a = VideoType(320);
    CMediaType b(a);
    EXPECT_TRUE(a == b);
    EXPECT_NE(a.Format(), b.Format());
    b = VideoType(640);
    EXPECT_TRUE(a != b);
    b = a;
    EXPECT_TRUE(a == b);
    // Going through a const reference makes this a self-assignment; freeing the old block before
    // copying it would lose the width of 320.
    const CMediaType& self = b;
    b = self;
    ASSERT_NE(b.Format(), nullptr);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(b.Format())->bmiHeader.biWidth, 320);

    CMediaType other = VideoType(320);
    other.SetSubtype(&MEDIASUBTYPE_RGB24);
    EXPECT_TRUE(a != other);

    b.ResetFormatBuffer();
    EXPECT_EQ(b.FormatLength(), 0u);
    ASSERT_NE(b.AllocFormatBuffer(12), nullptr);
    EXPECT_EQ(b.FormatLength(), 12u);
    b.SetSampleSize(0);
    EXPECT_FALSE(b.bFixedSizeSamples);
    b.SetSampleSize(4);
    EXPECT_TRUE(b.bFixedSizeSamples);
    EXPECT_EQ(b.lSampleSize, 4u);
}

TEST(MediaType, PartialTypesMatchOnTheFieldsTheyName)
{
    CMediaType full = VideoType(320);
    EXPECT_FALSE(full.IsPartiallySpecified());

    struct Case {
        const GUID* major;
        const GUID* sub;
        const GUID* format;
        LONG formatWidth;  // 0: no format block
        bool matches;
    } cases[] = {
        {&GUID_NULL, &GUID_NULL, &GUID_NULL, 0, true},
        {&MEDIATYPE_Video, &GUID_NULL, &GUID_NULL, 0, true},
        {&MEDIATYPE_Audio, &GUID_NULL, &GUID_NULL, 0, false},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32, &GUID_NULL, 0, true},
        {&GUID_NULL, &MEDIASUBTYPE_RGB24, &GUID_NULL, 0, false},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32, &FORMAT_VideoInfo, 320, true},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32, &FORMAT_VideoInfo, 640, false},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32, &FORMAT_VideoInfo2, 320, false},
    };
    for (const Case& c : cases) {
        // A width of 0 still builds a block here, which is dropped below. With widths 320 and 640
        // the GUIDs can agree and the match then turns on the block's bytes.
        CMediaType partial = VideoType(c.formatWidth);
        partial.SetType(c.major);
        partial.SetSubtype(c.sub);
        partial.SetFormatType(c.format);
        if (c.formatWidth == 0)
            partial.ResetFormatBuffer();
        EXPECT_EQ(full.MatchesPartial(&partial), c.matches) << c.formatWidth;
    }
    CMediaType open(&MEDIATYPE_Video);
    EXPECT_TRUE(open.IsPartiallySpecified());
}
