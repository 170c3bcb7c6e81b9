// Run from a folder with no client library, or with one that lacks an entry point:
// there is no binding, start-up fails cleanly, and nothing of a partial library is
// called.
#include <gtest/gtest.h>

#include "FakeClientAccess.h"
#include "engine/QuickTimeStartup.h"

TEST(QuickTimeWithoutClient, HasNoBindingAndStartsNothing)
{
    EXPECT_EQ(CQuickTimeLibrary::Get(), nullptr);
    {
        CQuickTimeStartup startup;
        EXPECT_FALSE(startup.IsStarted());
        EXPECT_EQ(CQuickTimeStartup::StartCount(), 0);
    }
    EXPECT_EQ(CQuickTimeStartup::StartCount(), 0);
    CFakeClient partial;
#ifdef PARTIAL_CLIENT_BESIDE
    ASSERT_TRUE(partial.IsThere());
    EXPECT_EQ(partial.Calls(), 0);
#else
    EXPECT_FALSE(partial.IsThere());
#endif
}
