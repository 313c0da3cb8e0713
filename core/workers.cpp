#include "core/workers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <cstdlib>

namespace {

// Set while a thread runs a band or a side task: work handed out from there
// is done at once, on that thread (the pool runs one job at a time).
thread_local bool insideJob = false;

// A frame hands out several jobs with gaps of tens of microseconds between
// them, and a sleeping thread (or a sleeping core under a hypervisor) can take
// longer than that to wake. So a waiting thread first watches for a while and
// only then sleeps; not when there are more threads than cores, where the
// watching would take time from the threads at work.
std::chrono::microseconds watchTime{getenv("QB_WATCH") ? atoi(getenv("QB_WATCH")) : 100};

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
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

struct Pool {
    std::mutex lock;
    std::condition_variable start, done;
    std::vector<std::thread> threads;
    void (*task)(void*, int, int) = nullptr;
    void* context = nullptr;
    int bands = 1;
    void (*side)(void*) = nullptr;
    void* sideContext = nullptr;
    std::atomic<int> nextBand{0};
    std::atomic<unsigned long long> generation{0};
    std::atomic<int> running{0};
    std::atomic<bool> quit{false};
    bool pending = false;       // a job started and not yet finished (calling thread only)
    bool watching = false;      // every thread has a core of its own

    ~Pool() { Stop(); }

    // The calling thread's share of a started job, then the wait for the rest.
    void Finish()
    {
        if (!pending) return;
        pending = false;
        TakeBands(task, context, bands, side, sideContext);
        Watch(watching, [this] { return running.load(std::memory_order_acquire) == 0; });
        std::unique_lock<std::mutex> hold(lock);
        done.wait(hold, [this] { return running == 0; });
    }

    void Stop()
    {
        Finish();
        {
            std::lock_guard<std::mutex> hold(lock);
            quit = true;
        }
        start.notify_all();
        for (std::thread& t : threads) t.join();
        threads.clear();
        quit = false;
        generation = 0;     // new helpers start from nothing to do
    }

    // Ticket 0 is the side task when there is one; the bands follow it.
    void TakeBands(void (*t)(void*, int, int), void* c, int n, void (*s)(void*), void* sc)
    {
        const int first = s ? 1 : 0;
        insideJob = true;
        for (int b; (b = nextBand.fetch_add(1, std::memory_order_relaxed)) < n + first;) {
            if (b < first) s(sc);
            else t(c, b - first, n);
        }
        insideJob = false;
    }

    void Work()
    {
        unsigned long long seen = 0;
        for (;;) {
            Watch(watching, [&] { return quit.load(std::memory_order_acquire) ||
                                         generation.load(std::memory_order_acquire) != seen; });
            std::unique_lock<std::mutex> hold(lock);
            start.wait(hold, [&] { return quit || generation != seen; });
            if (quit) return;
            seen = generation;
            auto* const t = task;
            void* const c = context;
            const int n = bands;
            auto* const st = side;
            void* const sc = sideContext;
            hold.unlock();
            TakeBands(t, c, n, st, sc);
            if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                hold.lock();
                done.notify_one();
            }
        }
    }
};

Pool pool;
int wanted = 0;

int Resolve(int threads)
{
    if (threads > 0) return threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? (int)cores : 1;
}

}  // namespace

void SetWorkerCount(int threads) { wanted = threads; }

int WorkerCount() { return Resolve(wanted); }

void RunBands(void (*task)(void* context, int band, int bands), void* context)
{
    RunBandsOf(task, context, WorkerCount());
}

void StartBandsOf(void (*task)(void* context, int band, int bands), void* context, int bands)
{
    StartBandsWith(nullptr, nullptr, task, context, bands);
}

void StartBandsWith(void (*side)(void* context), void* sideContext,
                    void (*task)(void* context, int band, int bands), void* context, int bands)
{
    FinishBands();
    const int threads = WorkerCount();
    if (bands < 1) bands = 1;
    if (bands > 64) bands = 64;
    if (threads <= 1 || (bands == 1 && !side) || insideJob) {
        if (side) side(sideContext);
        for (int b = 0; b < bands; b++) task(context, b, bands);
        return;
    }
    if ((int)pool.threads.size() != threads - 1) {
        pool.Stop();
        const unsigned cores = std::thread::hardware_concurrency();
        pool.watching = cores == 0 || threads <= (int)cores;
        for (int b = 1; b < threads; b++) pool.threads.emplace_back([] { pool.Work(); });
    }
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.task = task;
        pool.context = context;
        pool.bands = bands;
        pool.side = side;
        pool.sideContext = sideContext;
        pool.running = threads - 1;
        pool.nextBand.store(0, std::memory_order_relaxed);
        pool.generation++;
    }
    pool.pending = true;
    pool.start.notify_all();
}

void FinishBands()
{
    if (!insideJob) pool.Finish();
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
    if (total < worthSharing || WorkerCount() <= 1) {
        run(context, 0, total);
        return;
    }
    Split s = {total, run, context};
    RunBands(SplitBand, &s);
}
