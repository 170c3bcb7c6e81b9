/*
 * Checks a lock that its owning thread may take again, and the guard that holds it for a scope.
 * Other threads are kept out until the owner has released it as often as it took it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "utils/SyncLock.h"

namespace {

int TakeAndReturnEarly(CSyncLock& lock, bool early)
{
    CSyncGuard guard(lock);
    if (early)
        return 1;
    return 2;
}

}  // namespace

TEST(SyncLock, NestedGuardsInOneThreadDoNotBlock)
{
    CSyncLock lock;
    CSyncGuard outer(lock);
    CSyncGuard inner(lock);
    EXPECT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Unlock());
}

TEST(SyncLock, AGuardReleasesOnEarlyReturn)
{
    CSyncLock lock;
    TakeAndReturnEarly(lock, true);
    bool taken = false;
    // A second thread is needed: this one could take the lock again even if the guard had kept it.
    std::thread other([&] {
        CSyncGuard guard(lock);
        taken = true;
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(SyncLock, ExcludesOtherThreads)
{
    CSyncLock lock;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 100000; ++i) {
            CSyncGuard guard(lock);
            // A plain long on purpose; without exclusion, increments of the two threads would get
            // lost and the total fall short.
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 200000);
}
