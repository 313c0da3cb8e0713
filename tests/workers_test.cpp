// The thread pool: every band and the side task run exactly once whatever the
// thread count, the calling thread may work between starting and finishing a
// job, a new job never starts before the one before it is done, and work
// handed out from inside a job is done there.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/workers.h"

namespace {

struct Job {
    std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(64);
    std::atomic<int> sides{0};
    std::atomic<int> wrongCount{0};
    int bands = 0;
};

void CountBand(void* context, int band, int bands)
{
    Job& job = *(Job*)context;
    if (bands != job.bands) job.wrongCount++;
    if (band >= 0 && band < 64) job.runs[band]++;
}

TEST(Workers, EveryBandAndTheSideTaskRunOnce)
{
    for (int threads : {1, 2, 5}) {
        SetWorkerCount(threads);
        for (int bands : {1, 3, 64}) {
            Job job;
            job.bands = bands;
            StartBandsWith([](void* c) { ((Job*)c)->sides++; }, &job, CountBand, &job, bands);
            // The calling thread's own work while the helpers draw.
            volatile long sum = 0;
            for (int i = 0; i < 100000; i++) sum = sum + i;
            FinishBands();
            EXPECT_EQ(1, job.sides.load()) << threads << " threads, " << bands << " bands";
            EXPECT_EQ(0, job.wrongCount.load()) << threads << " threads, " << bands << " bands";
            for (int b = 0; b < 64; b++)
                EXPECT_EQ(b < bands ? 1 : 0, job.runs[b].load()) << threads << " threads, band " << b << " of " << bands;
        }
        FinishBands();      // nothing started: returns at once
    }
    SetWorkerCount(0);
}

// Each band of the second job looks at how many bands of the first are done.
TEST(Workers, ANewJobWaitsForTheOneStartedBefore)
{
    for (int threads : {2, 5}) {
        SetWorkerCount(threads);
        for (int round = 0; round < 50; round++) {
            struct Pair {
                std::atomic<int> firstDone{0};
                std::atomic<int> early{0};
            } pair;
            StartBandsOf(
                [](void* c, int, int) {
                    volatile long sum = 0;
                    for (int i = 0; i < 20000; i++) sum = sum + i;
                    ((Pair*)c)->firstDone++;
                },
                &pair, 16);
            RunBandsOf(
                [](void* c, int, int) {
                    if (((Pair*)c)->firstDone.load() != 16) ((Pair*)c)->early++;
                },
                &pair, 16);
            EXPECT_EQ(0, pair.early.load()) << threads << " threads, round " << round;
        }
    }
    SetWorkerCount(0);
}

// A band or a side task that hands out work of its own gets it done on its
// own thread instead of waiting for the pool it is part of.
void CountOnce(void* context, int, int) { ((std::atomic<int>*)context)->fetch_add(1); }
void HandOutThree(void* context) { RunBandsOf(CountOnce, context, 3); }
void HandOutThreeFromBand(void* context, int, int) { HandOutThree(context); }

TEST(Workers, WorkHandedOutFromABandIsDoneThere)
{
    for (int threads : {1, 2, 5}) {
        SetWorkerCount(threads);
        std::atomic<int> inner{0};
        StartBandsWith(HandOutThree, &inner, HandOutThreeFromBand, &inner, 8);
        FinishBands();
        EXPECT_EQ(27, inner.load()) << threads << " threads";     // (8 bands + the side task) x 3
    }
    SetWorkerCount(0);
}

}  // namespace
