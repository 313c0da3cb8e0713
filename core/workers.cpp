#include "core/workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/check.h"
#include "core/log.h"
#include "core/simd.h"
#include "platform/processors.h"
#if QB_X86_SIMD
#include <immintrin.h>
#endif

namespace {

// Set while a thread runs a band or a side task: work handed out from there
// is done at once, on that thread.
thread_local bool insideJob = false;
// Set while a thread runs a side task.
thread_local bool insideSide = false;

// A frame hands out several jobs with gaps of tens of microseconds between
// them, and a sleeping thread (or a sleeping core under a hypervisor) can take
// longer than that to wake. So a waiting thread first watches for a while and
// only then sleeps; not when there are more threads than cores, where the
// watching would take time from the threads at work.
constexpr std::chrono::microseconds watchTime{100};

inline void Pause()
{
#if QB_X86_SIMD
    _mm_pause();
#endif
}

template <class Ready>
void Watch(bool watching, Ready ready)
{
    if (!watching) return;
    const auto until = std::chrono::steady_clock::now() + watchTime;
    for (;;) {
        for (int i = 0; i < 64; i++) {
            if (ready()) return;
            Pause();
        }
        if (std::chrono::steady_clock::now() >= until) return;
    }
}

constexpr int maxBands = 64;
constexpr int maxInFlight = 3;

// A task that ended early would leave its job's count above zero and every
// later wait hanging: an exception escaping one stops the program instead.
template <class Run>
void Guarded(Run run)
{
    try {
        run();
    } catch (const std::exception& e) {
        char what[256];
        snprintf(what, sizeof what, "a task of the drawing threads ended with an exception (%s)", e.what());
        CheckFailed(what, __FILE__, __LINE__);
    } catch (...) {
        CheckFailed("a task of the drawing threads ended with an exception", __FILE__, __LINE__);
    }
}

void RunSide(void (*side)(void*), void* context)
{
    const bool was = insideSide;
    insideSide = true;
    Guarded([&] { side(context); });
    insideSide = was;
}

void RunBand(void (*task)(void*, int, int), void* context, int band, int bands)
{
    Guarded([&] { task(context, band, bands); });
}

// What a thread needs to work on a job; copied under the lock.
struct JobPlan {
    int slot = 0;
    uint32_t serial = 0;
    void (*task)(void*, int, int) = nullptr;
    void* context = nullptr;
    int bands = 1;
    void (*side)(void*) = nullptr;
    void* sideContext = nullptr;
    int rows = 0;               // > 0: band b covers BandRows(rows, b, bands)
    int after = -1;             // the slot whose bands must be done first, row by row
    uint32_t afterSerial = 0;
    int afterBands = 0;
};

// A job in flight. Tickets: the side task first when there is one, then the
// bands. The serial changes whenever the slot takes a new job, so a thread
// holding an old plan can neither take a ticket of the new job nor wait for it.
struct JobSlot {
    JobPlan plan;
    std::atomic<uint64_t> tickets{0};      // serial << 32 | next ticket
    std::atomic<uint32_t> serial{0};
    std::atomic<int> left{0};              // tickets not yet done
    std::atomic<bool> bandDone[maxBands] = {};
};

struct Pool {
    std::mutex lock;
    std::condition_variable start, done;
    std::vector<std::thread> threads;
    JobSlot slots[maxInFlight];
    int flight[maxInFlight] = {};          // slots in flight, oldest first (under the lock)
    int inFlight = 0;
    uint32_t nextSerial = 0;
    std::atomic<unsigned long long> generation{0};
    std::atomic<bool> quit{false};
    std::atomic<bool> watching{false};     // every thread has a processor of its own
    int atOnce = 1;                        // threads that can run at the same time
    int awake = 0;                         // helpers not asleep (under the lock)
    int wakeUps = 0;                       // wake-ups handed out and not yet taken (under the lock)
    int quitFrom = maxBands;               // helpers from this number on leave (under the lock)
    std::atomic<int> rowWaiters{0};        // threads asleep in WaitForRows

    ~Pool() { Stop(); }

    void Stop()
    {
        FinishAll();
        {
            std::lock_guard<std::mutex> hold(lock);
            quit = true;
        }
        start.notify_all();
        for (std::thread& t : threads) t.join();
        threads.clear();
        awake = 0;
        wakeUps = 0;
        quit = false;
        generation = 0;     // new helpers start from nothing to do
    }

    // Ends the helpers from number `first` on; nothing is in flight.
    void StopHelpersFrom(int first)
    {
        if (first >= (int)threads.size()) return;
        {
            std::lock_guard<std::mutex> hold(lock);
            quitFrom = first;
        }
        start.notify_all();
        for (size_t i = (size_t)first; i < threads.size(); i++) threads[i].join();
        threads.resize((size_t)first);
        std::lock_guard<std::mutex> hold(lock);
        quitFrom = maxBands;
    }

    static int Tickets(const JobPlan& p) { return p.bands + (p.side ? 1 : 0); }

    int Claim(const JobPlan& p)
    {
        JobSlot& s = slots[p.slot];
        const uint32_t total = (uint32_t)Tickets(p);
        uint64_t w = s.tickets.load(std::memory_order_relaxed);
        for (;;) {
            if ((uint32_t)(w >> 32) != p.serial || (uint32_t)w >= total) return -1;
            if (s.tickets.compare_exchange_weak(w, w + 1, std::memory_order_relaxed)) return (int)(uint32_t)w;
        }
    }

    // Band `band` of a following job waits for the bands of the job before it
    // that share its rows (or for that job's slot to be taken by another job,
    // which happens only once it is done): it watches for a moment, then
    // sleeps until a band is done.
    void WaitForRows(const JobPlan& p, int band)
    {
        const JobSlot& before = slots[p.after];
        int first, last;
        BandRows(p.rows, band, p.bands, &first, &last);
        for (int b = 0; b < p.afterBands; b++) {
            int f, l;
            BandRows(p.rows, b, p.afterBands, &f, &l);
            if (l <= first || f >= last) continue;
            auto drawn = [&] {
                return before.serial.load() != p.afterSerial || before.bandDone[b].load();
            };
            Watch(watching.load(std::memory_order_relaxed), drawn);
            if (drawn()) continue;
            // Counted before the last look, so that the band's thread, which
            // sets its flag before it looks at the count, cannot miss it.
            rowWaiters++;
            {
                std::unique_lock<std::mutex> hold(lock);
                done.wait(hold, drawn);
            }
            rowWaiters--;
        }
    }

    // Runs at most `most` tickets of one job; false when there were none left.
    bool Drain(const JobPlan& p, int most = maxBands + 1)
    {
        JobSlot& s = slots[p.slot];
        const int first = p.side ? 1 : 0;
        bool took = false;
        insideJob = true;
        for (int t; most > 0 && (t = Claim(p)) >= 0; most--) {
            took = true;
            bool rowsDone = false;
            if (t < first) {
                RunSide(p.side, p.sideContext);
            } else {
                const int band = t - first;
                if (p.after >= 0) WaitForRows(p, band);
                RunBand(p.task, p.context, band, p.bands);
                s.bandDone[band].store(true);
                rowsDone = rowWaiters.load() > 0;
            }
            if (s.left.fetch_sub(1, std::memory_order_acq_rel) == 1 || rowsDone) {
                std::lock_guard<std::mutex> hold(lock);
                done.notify_all();
            }
        }
        insideJob = false;
        return took;
    }

    void Work(int index)
    {
        unsigned long long seen = 0;
        auto leaving = [&] { return quit || index >= quitFrom; };     // under the lock
        for (;;) {
            Watch(watching.load(std::memory_order_relaxed), [&] {
                return quit.load(std::memory_order_acquire) || generation.load(std::memory_order_acquire) != seen;
            });
            JobPlan plans[maxInFlight];
            int count = 0;
            {
                std::unique_lock<std::mutex> hold(lock);
                if (!leaving() && generation == seen) {
                    // Asleep until told to leave, or handed a wake-up for a job.
                    awake--;
                    start.wait(hold, [&] { return leaving() || (wakeUps > 0 && generation != seen); });
                    if (leaving()) return;
                    wakeUps--;
                    awake++;
                }
                if (leaving()) {
                    awake--;
                    return;
                }
                seen = generation;
                for (int i = 0; i < inFlight; i++) plans[count++] = slots[flight[i]].plan;
            }
            for (int i = 0; i < count; i++) Drain(plans[i]);
        }
    }

    // Calling thread: the oldest job in flight done and out of the list. The
    // calling thread takes its tickets, then those of the jobs after it,
    // while there are any, rather than wait.
    void FinishOldest()
    {
        if (inFlight == 0) return;
        JobSlot& s = slots[flight[0]];
        Drain(s.plan);
        while (s.left.load(std::memory_order_acquire) != 0) {
            // One band at a time, so as to be back as soon as the oldest is done.
            bool took = false;
            for (int i = 1; i < inFlight && !took; i++) took = Drain(slots[flight[i]].plan, 1);
            if (took) continue;
            Watch(watching.load(std::memory_order_relaxed), [&] { return s.left.load(std::memory_order_acquire) == 0; });
            std::unique_lock<std::mutex> hold(lock);
            done.wait(hold, [&] { return s.left == 0; });
        }
        std::lock_guard<std::mutex> hold(lock);
        for (int i = 1; i < inFlight; i++) flight[i - 1] = flight[i];
        inFlight--;
    }

    void FinishAll()
    {
        while (inFlight > 0) FinishOldest();
    }

    void Begin(JobPlan plan)
    {
        if (inFlight == maxInFlight) FinishOldest();
        int slot = 0;
        for (bool used = true; used; slot += used ? 1 : 0) {
            used = false;
            for (int i = 0; i < inFlight; i++) used = used || flight[i] == slot;
        }
        JobSlot& s = slots[slot];
        plan.slot = slot;
        plan.serial = ++nextSerial;
        int wake = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            s.plan = plan;
            for (int b = 0; b < plan.bands; b++) s.bandDone[b].store(false, std::memory_order_relaxed);
            s.left.store(Tickets(plan), std::memory_order_relaxed);
            s.serial.store(plan.serial, std::memory_order_release);
            s.tickets.store((uint64_t)plan.serial << 32, std::memory_order_relaxed);
            flight[inFlight++] = slot;
            generation++;
            // Wake no more helpers than the job has tickets for, nor more than
            // can run beside the calling thread; helpers awake see it anyway.
            const int helpers = (int)threads.size();
            wake = std::min(Tickets(plan), atOnce - 1) - awake - wakeUps;
            wake = std::min(wake, helpers - awake - wakeUps);
            wakeUps += std::max(wake, 0);
        }
        for (int i = 0; i < wake; i++) start.notify_one();
    }
};

Pool pool;
int wanted = 0;
int madeAtMost = 0;     // > 0: no more threads could be made for the count wanted

int Resolve(int threads)
{
    if (threads <= 0) threads = PlatformUsableProcessors();
    threads = std::clamp(threads, 1, maxBands);
    return madeAtMost > 0 ? std::min(threads, madeAtMost) : threads;
}

// The one place where threads are made. False when the system would not
// give another (a process or memory limit).
bool AddHelper(std::string* why)
{
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.awake++;
    }
    try {
        const int index = (int)pool.threads.size();
        pool.threads.emplace_back([index] { pool.Work(index); });
        return true;
    } catch (const std::system_error& e) {
        *why = e.what();
    }
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.awake--;
    return false;
}

// The helpers for `threads` threads in all; as many as can be made.
void StartHelpers(int threads)
{
    pool.Stop();
    const int usable = PlatformUsableProcessors();
    pool.threads.reserve((size_t)threads);
    std::string why;
    while ((int)pool.threads.size() < threads - 1 && AddHelper(&why)) {
    }
    int made = (int)pool.threads.size() + 1;
    if (made < threads) {
        // What is left must do for the threads the rest of the program starts
        // (the music's decoder): one thread's room is given back, and threads
        // beyond those that can run at once bring nothing.
        const int kept = std::max(1, std::min(made - 1, usable));
        pool.StopHelpersFrom(kept - 1);
        LogProblem("Only %d of %d drawing threads could be started (%s); the show goes on with %d\n", made, threads,
                  why.c_str(), kept);
        made = madeAtMost = kept;
    }
    pool.atOnce = std::min(made, usable);
    // Watching for work pays only when every thread has a processor of its own.
    pool.watching.store(made <= usable, std::memory_order_relaxed);
}

// Runs a job on the calling thread alone when there is no one to share it
// with (or when called from inside a job); false when the pool should take it.
bool RunHere(void (*side)(void*), void* sideContext, void (*task)(void*, int, int), void* context, int bands)
{
    int threads = WorkerCount();
    if (threads > 1 && (bands > 1 || side) && !insideJob) {
        if ((int)pool.threads.size() != threads - 1) {
            StartHelpers(threads);
            threads = WorkerCount();
        }
        if (threads > 1) return false;
    }
    if (!insideJob) pool.FinishAll();
    if (side) RunSide(side, sideContext);
    for (int b = 0; b < bands; b++) RunBand(task, context, b, bands);
    return true;
}

int ClampBands(int bands) { return bands < 1 ? 1 : bands > maxBands ? maxBands : bands; }

}  // namespace

void SetWorkerCount(int threads)
{
    wanted = threads;
    madeAtMost = 0;
}

int WorkerCount() { return Resolve(wanted); }

int ThreadsAtOnce() { return std::min(WorkerCount(), PlatformUsableProcessors()); }

int StartWorkers()
{
    const int threads = WorkerCount();
    if (threads > 1 && (int)pool.threads.size() != threads - 1 && !insideJob) StartHelpers(threads);
    const int drawing = WorkerCount(), usable = PlatformUsableProcessors();
    LogPrintf("Drawing with %d thread%s (%d processor%s usable%s)\n", drawing, drawing == 1 ? "" : "s", usable,
              usable == 1 ? "" : "s", drawing > usable ? "; no more than that work at once" : "");
    return drawing;
}

bool InSideTask() { return insideSide; }

void RunBands(void (*task)(void* context, int band, int bands), void* context)
{
    RunBandsOf(task, context, ThreadsAtOnce());
}

void StartBandsOf(void (*task)(void* context, int band, int bands), void* context, int bands)
{
    StartBandsWith(nullptr, nullptr, task, context, bands);
}

void StartBandsWith(void (*side)(void* context), void* sideContext,
                    void (*task)(void* context, int band, int bands), void* context, int bands)
{
    StartRowBandsAfter(side, sideContext, task, context, bands, 0);     // not over rows: after everything
}

void StartRowBandsAfter(void (*side)(void* context), void* sideContext,
                        void (*task)(void* context, int band, int bands), void* context, int bands, int rows)
{
    bands = ClampBands(bands);
    if (RunHere(side, sideContext, task, context, bands)) return;
    if (pool.inFlight == maxInFlight) pool.FinishOldest();
    JobPlan plan;
    plan.task = task;
    plan.context = context;
    plan.bands = bands;
    plan.side = side;
    plan.sideContext = sideContext;
    plan.rows = rows;
    if (pool.inFlight > 0) {
        const JobSlot& before = pool.slots[pool.flight[pool.inFlight - 1]];
        if (rows > 0 && before.plan.rows == rows) {
            plan.after = before.plan.slot;
            plan.afterSerial = before.plan.serial;
            plan.afterBands = before.plan.bands;
        } else {
            pool.FinishAll();
        }
    }
    pool.Begin(plan);
}

void FinishOldestBands()
{
    if (!insideJob) pool.FinishOldest();
}

void FinishBands()
{
    if (!insideJob) pool.FinishAll();
}

void RunBandsOf(void (*task)(void* context, int band, int bands), void* context, int bands)
{
    StartBandsOf(task, context, bands);
    FinishBands();
}

namespace {

struct Split {
    size_t total;
    void (*run)(void*, size_t, size_t);
    void* context;
};

void SplitBand(void* context, int band, int bands)
{
    const Split& s = *(const Split*)context;
    const size_t first = s.total * (size_t)band / (size_t)bands, last = s.total * (size_t)(band + 1) / (size_t)bands;
    if (last > first) s.run(s.context, first, last - first);
}

}  // namespace

void SplitItems(size_t total, void (*run)(void* context, size_t first, size_t count), void* context,
                size_t worthSharing)
{
    // Small jobs are not worth waking the helpers.
    if (total < worthSharing || ThreadsAtOnce() <= 1) {
        run(context, 0, total);
        return;
    }
    // More runs than threads: whoever is free takes the next, so runs of
    // uneven cost even out.
    Split s = {total, run, context};
    RunBandsOf(SplitBand, &s, std::min(ThreadsAtOnce() * 4, maxBands));
}
