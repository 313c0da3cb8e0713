// The thread pool: every band and the side task run exactly once whatever the
// thread count, the calling thread may work between starting and finishing a
// job, a new job never starts before the one before it is done (row jobs:
// before the same rows of it are), and work handed out from inside a job is
// done there.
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

// Row jobs started back to back: each band of a job may start before the job
// before it is done, but only once the rows it shares with that job are
// drawn. Every row keeps the number of the last job that drew it; a band
// finding a row of its own not yet at the job before has started too early.
struct RowStages {
    static constexpr int rows = 300;
    std::vector<std::atomic<int>> stage = std::vector<std::atomic<int>>(rows);
    std::atomic<int> early{0};
    std::atomic<int> runs{0};
};
struct RowJob {
    RowStages* stages;
    int number;         // 1, 2, 3, ...
    int work;           // busy loop per row, uneven between jobs
};

void DrawRows(void* context, int band, int bands)
{
    const RowJob& job = *(const RowJob*)context;
    int first, last;
    BandRows(RowStages::rows, band, bands, &first, &last);
    for (int row = first; row < last; row++) {
        volatile long sum = 0;
        for (int i = 0; i < job.work; i++) sum = sum + i;
        if (job.stages->stage[row].load() != job.number - 1) job.stages->early++;
        job.stages->stage[row].store(job.number);
    }
    job.stages->runs++;
}

TEST(Workers, RowJobsFollowTheOneBeforeRowByRow)
{
    // Bands of the successive jobs; each schedule starts them all, then finishes.
    const std::vector<int> schedules[] = {{2, 8}, {8, 3, 5}, {1, 64, 7, 2}, {5, 5, 5, 5, 5}};
    for (int threads : {1, 2, 5}) {
        SetWorkerCount(threads);
        for (const std::vector<int>& bands : schedules) {
            for (int round = 0; round < 20; round++) {
                RowStages stages;
                std::vector<RowJob> jobs;
                for (size_t j = 0; j < bands.size(); j++) jobs.push_back({&stages, (int)j + 1, j % 2 ? 50 : 400});
                std::atomic<int> sides{0};
                int total = 0;
                for (size_t j = 0; j < bands.size(); j++) {
                    StartRowBandsAfter([](void* c) { ((std::atomic<int>*)c)->fetch_add(1); }, &sides, DrawRows,
                                       &jobs[j], bands[j], RowStages::rows);
                    total += bands[j];
                }
                FinishBands();
                EXPECT_EQ(0, stages.early.load()) << threads << " threads, round " << round;
                EXPECT_EQ(total, stages.runs.load()) << threads << " threads";
                EXPECT_EQ((int)bands.size(), sides.load()) << threads << " threads";
                for (int row = 0; row < RowStages::rows; row++)
                    ASSERT_EQ((int)bands.size(), stages.stage[row].load()) << threads << " threads, row " << row;
            }
        }
    }
    SetWorkerCount(0);
}

// A job that is not over rows, started after row jobs, waits for all of them;
// so does the calling thread after FinishOldestBands for the oldest.
TEST(Workers, OtherJobsWaitForEveryRowJob)
{
    for (int threads : {2, 5}) {
        SetWorkerCount(threads);
        for (int round = 0; round < 20; round++) {
            RowStages stages;
            RowJob first = {&stages, 1, 400}, second = {&stages, 2, 400};
            StartRowBandsAfter(nullptr, nullptr, DrawRows, &first, 4, RowStages::rows);
            StartRowBandsAfter(nullptr, nullptr, DrawRows, &second, 6, RowStages::rows);
            FinishOldestBands();
            for (int row = 0; row < RowStages::rows; row++)
                ASSERT_GE(stages.stage[row].load(), 1) << threads << " threads, row " << row;
            RunBandsOf(
                [](void* c, int, int) {
                    RowStages& s = *(RowStages*)c;
                    for (int row = 0; row < RowStages::rows; row++)
                        if (s.stage[row].load() != 2) s.early++;
                },
                &stages, 3);
            EXPECT_EQ(0, stages.early.load()) << threads << " threads, round " << round;
        }
    }
    SetWorkerCount(0);
}

}  // namespace
