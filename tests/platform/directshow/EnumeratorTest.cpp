// IEnumPins and IEnumMediaTypes: Next, Skip, Reset and Clone, and going out of sync.
#include <gtest/gtest.h>

#include <string>

#include "platform/directshow/ComRef.h"
#include "tests/platform/directshow/PlainFilter.h"
#include "tests/support/ComEnvironment.h"
#include "tools/testsource/TestSource.h"

namespace {

::testing::Environment* const com = ::testing::AddGlobalTestEnvironment(new CComEnvironment);

// QueryId allocates the string with the task allocator, so it is copied and then freed here. A
// failed query gives an empty text, which matches none of the expected names.
std::wstring IdOf(IPin* pin)
{
    LPWSTR id = nullptr;
    if (FAILED(pin->QueryId(&id)))
        return L"";
    std::wstring text(id);
    CoTaskMemFree(id);
    return text;
}

// Returns the reference that keeps the filter alive; the raw pointer passed in owns none.
CComRef<IBaseFilter> Hold(CPlainFilter* filter)
{
    CComRef<IBaseFilter> held;
    filter->NonDelegatingQueryInterface(IID_IBaseFilter, held.OutVoid());
    return held;
}

// Next adds a reference to each pin it hands out. Pass the fetched count rather than the requested
// one, since later slots may be null or hold pointers already released.
void ReleaseAll(IPin** pins, ULONG count)
{
    for (ULONG i = 0; i < count; ++i)
        pins[i]->Release();
}

}  // namespace

TEST(EnumPins, WalksThePinsInOrder)
{
    CPlainFilter* plain = new CPlainFilter(3);
    CComRef<IBaseFilter> filter = Hold(plain);
    CComRef<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Out()), S_OK);

    IPin* got[4] = {};
    ULONG fetched = 99;
    ASSERT_EQ(pins->Next(2, got, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(IdOf(got[0]), L"In 0");
    EXPECT_EQ(IdOf(got[1]), L"In 1");
    ReleaseAll(got, fetched);

    // Fewer left than asked for: S_FALSE with what there was.
    ASSERT_EQ(pins->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(IdOf(got[0]), L"In 2");
    ReleaseAll(got, fetched);
    EXPECT_EQ(pins->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // Skipping past the end answers S_FALSE and leaves the position where it was.
    EXPECT_EQ(pins->Reset(), S_OK);
    EXPECT_EQ(pins->Skip(2), S_OK);
    EXPECT_EQ(pins->Skip(2), S_FALSE);
    ASSERT_EQ(pins->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(IdOf(got[0]), L"In 2");
    ReleaseAll(got, 1);
    EXPECT_EQ(pins->Reset(), S_OK);
    EXPECT_EQ(pins->Skip(4), S_FALSE);
    EXPECT_EQ(pins->Skip(3), S_OK);
    EXPECT_EQ(pins->Reset(), S_OK);
    EXPECT_EQ(pins->Skip(1), S_OK);
    // More than one pin asked for needs a count to say how many came.
    EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);
    EXPECT_EQ(pins->Next(1, nullptr, nullptr), E_POINTER);

    // A clone starts where its original stands and moves on its own.
    CComRef<IEnumPins> clone;
    ASSERT_EQ(pins->Clone(clone.Out()), S_OK);
    ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(IdOf(got[0]), L"In 1");
    ReleaseAll(got, 1);
    ASSERT_EQ(pins->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(IdOf(got[0]), L"In 1");
    ReleaseAll(got, 1);
}

TEST(EnumPins, GoesOutOfSyncWhenThePinsChange)
{
    CPlainFilter* plain = new CPlainFilter(2);
    CComRef<IBaseFilter> filter = Hold(plain);
    CComRef<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Out()), S_OK);
    // The enumerator was created before this change, so what it knows of the pins is now stale.
    plain->ChangePins();
    IPin* got[2] = {};
    ULONG fetched = 99;
    EXPECT_EQ(pins->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    // The count is set to zero even on failure, so a caller looping over it touches nothing.
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    CComRef<IEnumPins> clone;
    EXPECT_EQ(pins->Clone(clone.Out()), VFW_E_ENUM_OUT_OF_SYNC);
    // Reset is the way back into sync: it takes up the current pins and starts from the first.
    EXPECT_EQ(pins->Reset(), S_OK);
    EXPECT_EQ(pins->Next(2, got, &fetched), S_OK);
    ReleaseAll(got, fetched);
}

TEST(EnumPins, HoldsTheFilter)
{
    CPlainFilter* plain = new CPlainFilter(1);
    // Taken while the filter already exists, so the count includes it.
    LONG before = CBaseObject::ObjectsActive();
    CComRef<IEnumPins> pins;
    {
        CComRef<IBaseFilter> filter = Hold(plain);
        ASSERT_EQ(filter->EnumPins(pins.Out()), S_OK);
    }
    // Only the enumerator keeps the filter now.
    IPin* pin = nullptr;
    ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    EXPECT_EQ(IdOf(pin), L"In 0");
    pin->Release();
    pins.Reset();
    // If the filter outlived its last enumerator, the count could not fall below the value taken
    // while it was alive.
    EXPECT_LT(CBaseObject::ObjectsActive(), before);
}

TEST(EnumMediaTypes, HandsOutTaskAllocatedCopiesOfThePinTypes)
{
    TestSourceConfig config;
    CComRef<IBaseFilter> source;
    ASSERT_EQ(CTestSource::Create(config, source.Out()), S_OK);
    CComRef<IPin> pin;
    ASSERT_EQ(source->FindPin(L"Video Out", pin.Out()), S_OK);
    CComRef<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(types.Out()), S_OK);

    AM_MEDIA_TYPE* got[2] = {};
    ULONG fetched = 0;
    ASSERT_EQ(types->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    CMediaType offered;
    ASSERT_TRUE(CTestVideoStream(config.video).GetMediaType(&offered));
    EXPECT_TRUE(CMediaType(*got[0]) == offered);
    DeleteMediaType(got[0]);

    EXPECT_EQ(types->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(types->Reset(), S_OK);
    EXPECT_EQ(types->Skip(1), S_OK);
    EXPECT_EQ(types->Skip(1), S_FALSE);
    EXPECT_EQ(types->Reset(), S_OK);
    CComRef<IEnumMediaTypes> clone;
    ASSERT_EQ(types->Clone(clone.Out()), S_OK);
    ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
    DeleteMediaType(got[0]);
    EXPECT_EQ(clone->Next(2, got, nullptr), E_INVALIDARG);
    EXPECT_EQ(clone->Next(1, nullptr, nullptr), E_POINTER);
    // Unlike the pins' enumerator, this one moves to the end when skipping past it.
    EXPECT_EQ(types->Skip(2), S_FALSE);
    EXPECT_EQ(types->Skip(1), S_FALSE);
    EXPECT_EQ(types->Next(1, got, nullptr), S_FALSE);
}

TEST(EnumMediaTypes, PinWithoutPreferencesEnumeratesNothing)
{
    CPlainFilter* plain = new CPlainFilter(1);
    CComRef<IBaseFilter> filter = Hold(plain);
    CComRef<IEnumMediaTypes> types;
    ASSERT_EQ(static_cast<IPin*>(plain->Pin(0))->EnumMediaTypes(types.Out()), S_OK);
    AM_MEDIA_TYPE* got = nullptr;
    ULONG fetched = 99;
    EXPECT_EQ(types->Next(1, &got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // Nothing can be skipped in an empty list, so even one step falls short.
    EXPECT_EQ(types->Skip(1), S_FALSE);

    // An empty list goes stale like any other: the change is reported first, and after Reset it is
    // simply empty again.
    plain->Pin(0)->ChangeTypes();
    EXPECT_EQ(types->Next(1, &got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(types->Reset(), S_OK);
    EXPECT_EQ(types->Next(1, &got, &fetched), S_FALSE);
}
