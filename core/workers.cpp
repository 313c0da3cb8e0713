#include "core/workers.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Pool {
    std::mutex lock;
    std::condition_variable start, done;
    std::vector<std::thread> threads;
    void (*task)(void*, int, int) = nullptr;
    void* context = nullptr;
    int bands = 1;
    unsigned long long generation = 0;
    int running = 0;
    bool quit = false;

    ~Pool() { Stop(); }

    void Stop()
    {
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

    void Work(int band)
    {
        unsigned long long seen = 0;
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            start.wait(hold, [&] { return quit || generation != seen; });
            if (quit) return;
            seen = generation;
            auto* const t = task;
            void* const c = context;
            const int n = bands;
            hold.unlock();
            t(c, band, n);
            hold.lock();
            if (--running == 0) done.notify_one();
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
    const int bands = WorkerCount();
    if (bands <= 1) {
        task(context, 0, 1);
        return;
    }
    if ((int)pool.threads.size() != bands - 1) {
        pool.Stop();
        for (int b = 1; b < bands; b++) pool.threads.emplace_back([b] { pool.Work(b); });
    }
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.task = task;
        pool.context = context;
        pool.bands = bands;
        pool.running = bands - 1;
        pool.generation++;
    }
    pool.start.notify_all();
    task(context, 0, bands);
    std::unique_lock<std::mutex> hold(pool.lock);
    pool.done.wait(hold, [] { return pool.running == 0; });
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

void SplitItems(size_t total, void (*run)(void* context, size_t first, size_t count), void* context)
{
    // Small jobs are not worth waking the helpers.
    if (total < 65536 || WorkerCount() <= 1) {
        run(context, 0, total);
        return;
    }
    Split s = {total, run, context};
    RunBands(SplitBand, &s);
}
