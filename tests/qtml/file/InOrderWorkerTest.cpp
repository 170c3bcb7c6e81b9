// The in-order worker on its own: jobs run in the order they were handed over, each on
// what its own slot holds although the owner refills the slots at once, and come back
// oldest first; on the worker's thread when there is one, on the owner's when not.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qtml/file/InOrderWorker.h"

namespace {

constexpr int kSlots = 3;

// Squares the number in a slot and keeps the order the numbers came in.
class CSquaringJobs : public CInOrderWorker::IJobs {
public:
    void RunJob(int slot) override
    {
        squares[slot] = numbers[slot] * numbers[slot];
        order.push_back(numbers[slot]);
        threads.push_back(std::this_thread::get_id());
    }

    int numbers[kSlots] = {};
    int squares[kSlots] = {};
    std::vector<int> order;
    std::vector<std::thread::id> threads;
};

}  // namespace

TEST(InOrderWorker, RunsEveryJobInOrderOnItsOwnSlotAndHandsThemBackOldestFirst)
{
    constexpr int kJobs = 50;
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "on the caller's thread");
        CSquaringJobs jobs;
        std::vector<int> retired;
        {
            CInOrderWorker worker(kSlots, jobs, threaded);
            EXPECT_EQ(worker.IsThreaded(), threaded);
            for (int job = 1; job <= kJobs; ++job) {
                if (worker.IsFull())
                    retired.push_back(jobs.squares[worker.RetireOldest()]);
                jobs.numbers[worker.NextSlot()] = job;
                worker.Submit();
            }
            EXPECT_EQ(worker.InFlight(), kSlots);
            while (worker.InFlight() > 0)
                retired.push_back(jobs.squares[worker.RetireOldest()]);
        }
        ASSERT_EQ(retired.size(), static_cast<size_t>(kJobs));
        ASSERT_EQ(jobs.order.size(), static_cast<size_t>(kJobs));
        for (int job = 1; job <= kJobs; ++job) {
            EXPECT_EQ(jobs.order[job - 1], job);
            EXPECT_EQ(retired[job - 1], job * job);
            EXPECT_EQ(jobs.threads[job - 1] == std::this_thread::get_id(), !threaded) << "job " << job;
        }
    }
}
