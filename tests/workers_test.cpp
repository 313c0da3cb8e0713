// The thread pool: every band and the side task run exactly once whatever the
// thread count, the calling thread may work between starting and finishing a
// job, a new job never starts before the one before it is done (row jobs:
// before the same rows of it are), and work handed out from inside a job is
// done there. Threads that cannot be made, waits that must sleep, and tasks
// that break the pool's rules.
#include "core/log.h"
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/check.h"
#include "core/workers.h"
#include "render/raster.h"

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

// Asked for 64 threads under a memory limit that leaves room for a few: some
// of the helpers that could be made draw (room is left for other threads),
// one log line says so, and every band runs.
[[noreturn]] void DrawWithSixtyFourThreadsUnderAMemoryLimit()
{
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm || fscanf(statm, "%ld", &pages) != 1) _exit(3);
    fclose(statm);
    // Room for a few thread stacks of 8 MiB beyond what is mapped now.
    const rlim_t room = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (48u << 20);
    const rlimit limit = {room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    logState.verbose = 1;   // the thread count line too, not only the problem
    SetWorkerCount(64);
    const int drawing = StartWorkers();
    std::vector<std::atomic<int>> runs(64);
    RunBandsOf([](void* c, int band, int) { (*(std::vector<std::atomic<int>>*)c)[band]++; }, &runs, 64);
    for (const auto& r : runs)
        if (r.load() != 1) _exit(5);
    fprintf(stderr, "%d threads draw\n", drawing);
    _exit(drawing >= 1 && drawing < 64 && WorkerCount() == drawing ? 0 : 6);
}

TEST(Workers, ThreadsThatCannotBeMadeLeaveTheOthersDrawing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DrawWithSixtyFourThreadsUnderAMemoryLimit(), ::testing::ExitedWithCode(0),
                "Only [0-9]+ of 64 drawing threads could be started \\(.+\\); the show goes on with [0-9]+\n"
                "Drawing with [0-9]+ threads.*\n[0-9]+ threads draw");
}

// The states of this process's threads but the calling one ('S' asleep).
std::string OtherThreadStates()
{
    std::string states;
    const long self = syscall(SYS_gettid);
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return "?";
    while (const dirent* t = readdir(tasks)) {
        if (t->d_name[0] == '.' || atol(t->d_name) == self) continue;
        std::ifstream stat(std::string("/proc/self/task/") + t->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size()) states += line[close + 2];
    }
    closedir(tasks);
    return states;
}

// A band held up keeps the bands of the next row job that share its rows
// waiting: they, the idle helpers and the calling thread must all end up
// asleep, not spinning or yielding. An observer thread watches their states,
// then lets the band go.
TEST(Workers, WaitingForRowsSleeps)
{
    for (int threads : {3, 8}) {
        SetWorkerCount(threads);
        struct Hold {
            std::atomic<int> released{0};
            std::atomic<int> drawn{0};
        } hold;
        std::atomic<bool> allAsleep{false};
        std::thread observer([&] {
            // The deadline only ends a hang; the test waits on the threads' states.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;) {
                const std::string states = OtherThreadStates();
                if (states.size() >= (size_t)threads && states.find_first_not_of('S') == std::string::npos) {
                    allAsleep = true;
                    break;
                }
                if (std::chrono::steady_clock::now() > deadline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            hold.released = 1;
            hold.released.notify_all();
        });
        // Band 0 of the first job covers rows 0..31 and waits for the observer.
        StartRowBandsAfter(nullptr, nullptr,
                           [](void* c, int band, int) {
                               Hold& h = *(Hold*)c;
                               if (band == 0) h.released.wait(0);
                               h.drawn++;
                           },
                           &hold, 2, 64);
        StartRowBandsAfter(nullptr, nullptr, [](void* c, int, int) { ((Hold*)c)->drawn++; }, &hold, 8, 64);
        FinishBands();
        observer.join();
        EXPECT_TRUE(allAsleep.load()) << threads << " threads: some thread never slept while waiting";
        EXPECT_EQ(10, hold.drawn.load());
    }
    SetWorkerCount(0);
}

// A task that throws would leave the job unfinished: the program stops with a
// message instead of hanging at the next wait.
TEST(Workers, ATaskThatThrowsStopsTheProgramWithAMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int threads : {1, 2, 5}) {
        SetWorkerCount(threads);
        EXPECT_DEATH(RunBandsOf([](void*, int band, int) {
                         if (band == 3) throw std::runtime_error("band 3 failed");
                     }, nullptr, 8),
                     "a task of the drawing threads ended with an exception \\(band 3 failed\\)");
        EXPECT_DEATH(
            {
                StartBandsWith([](void*) { throw 7; }, nullptr, [](void*, int, int) {}, nullptr, 4);
                FinishBands();
            },
            "a task of the drawing threads ended with an exception");
    }
    SetWorkerCount(0);
}

// A side task runs beside the batches in flight: recording or drawing a
// polygon from there is stopped in the checked builds.
TEST(Workers, ASideTaskThatDrawsIsStopped)
{
#if defined(QB_CHECKED) || !defined(NDEBUG)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int threads : {1, 2, 5}) {
        SetWorkerCount(threads);
        EXPECT_DEATH(
            {
                StartBandsWith([](void*) {
                    RasterPolygon polygon{};
                    DrawGouraudPolygon(&polygon);
                }, nullptr, [](void*, int, int) {}, nullptr, 4);
                FinishBands();
            },
            "a side task of the drawing threads records or draws polygons");
    }
    SetWorkerCount(0);
#else
    GTEST_SKIP() << "the rule is checked in the sanitizer and debug builds";
#endif
}

}  // namespace
