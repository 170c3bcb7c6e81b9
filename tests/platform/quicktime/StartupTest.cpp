// QuickTime start-up and the binding against the fake client library beside the tests.
#include <gtest/gtest.h>

#include <memory>

#include "FakeClientAccess.h"
#include "engine/QuickTimeStartup.h"

TEST(QuickTimeBinding, ResolvesEveryEntryPointFromTheLibraryBesideTheProgram)
{
    const CQuickTimeLibrary* qt = CQuickTimeLibrary::Get();
    ASSERT_NE(qt, nullptr);
    // A second Get() must hand back the same object, not bind again.
    EXPECT_EQ(CQuickTimeLibrary::Get(), qt);
    CFakeClient fake;
    ASSERT_TRUE(fake.IsThere());
    // The counter lives as long as the loaded library and may already be above zero, so the test
    // compares with a starting value: one HLock and one SCGetInfo make before + 2.
    int before = fake.Calls();
    qt->HLock(nullptr);
    qt->SCGetInfo(nullptr, 0, nullptr);
    EXPECT_EQ(fake.Calls(), before + 2);
}

TEST(QuickTimeStartup, StartsAndEndsBothLayersOncePerObject)
{
    CFakeClient fake;
    {
        // Each object makes one start of each layer, so two objects bring both counts to 2. Their
        // destructors run at the closing brace, before the checks for zero.
        CQuickTimeStartup first;
        CQuickTimeStartup second;
        EXPECT_TRUE(first.IsStarted());
        EXPECT_TRUE(second.IsStarted());
        EXPECT_EQ(CQuickTimeStartup::StartCount(), 2);
        EXPECT_EQ(fake.MediaLayer(), 2);
        EXPECT_EQ(fake.Toolbox(), 2);
    }
    EXPECT_EQ(CQuickTimeStartup::StartCount(), 0);
    EXPECT_EQ(fake.MediaLayer(), 0);
    EXPECT_EQ(fake.Toolbox(), 0);
}

TEST(QuickTimeStartup, AFailedStartNeverEndsQuickTimeUnderAnotherOwner)
{
    CFakeClient fake;
    // This owner holds both counts at 1 throughout. A failed object that ended a start it did not
    // own would pull one of them down to 0.
    CQuickTimeStartup running;
    ASSERT_TRUE(running.IsStarted());
    struct {
        bool initialize;
        // The first case fails before any layer is up. The second fails with the media layer
        // already started, so that start has to be undone.
        bool enter;
    } failures[] = {{true, false}, {false, true}};
    for (const auto& failure : failures) {
        fake.FailNextStart(failure.initialize, failure.enter);
        {
            CQuickTimeStartup failed;
            EXPECT_FALSE(failed.IsStarted());
            // A failed movie toolbox start ends the media layer it had started.
            EXPECT_EQ(fake.MediaLayer(), 1);
            EXPECT_EQ(fake.Toolbox(), 1);
            EXPECT_EQ(CQuickTimeStartup::StartCount(), 1);
        }
        // The same counts are checked again because the destructor of the failed object has now
        // run, and it must not end anything.
        EXPECT_EQ(fake.MediaLayer(), 1) << "the failed owner ended QuickTime";
        EXPECT_EQ(fake.Toolbox(), 1) << "the failed owner ended QuickTime";
        EXPECT_EQ(CQuickTimeStartup::StartCount(), 1);
    }
}
