// The threads that share the drawing of a frame. Work is split into bands of
// rows whose results never depend on how many bands there are.
#pragma once
#include <cstddef>

// Storage each drawing thread keeps for itself. The WebAssembly build runs one
// thread, and its C library has no destructors at thread exit.
#if defined(__wasi__)
#define QB_PER_THREAD static
#else
#define QB_PER_THREAD thread_local
#endif

// 0: one per processor this process may use. Takes effect at the next job.
void SetWorkerCount(int threads);
// The threads that draw: the count set, less any that could not be made.
int WorkerCount();
// Of those, how many can run at the same time (no more than the processors
// this process may use): a job wakes no more helpers than that.
int ThreadsAtOnce();
// Starts the helpers now rather than at the first job and logs how many
// threads draw; returns that count. A thread that cannot be made is logged
// and the show goes on with the threads that could.
int StartWorkers();
// True while the calling thread runs a side task (see StartBandsWith).
bool InSideTask();
// Runs task(context, band, bands) for every band 0..bands-1, where bands is
// ThreadsAtOnce(); band 0 on the calling thread. Returns when all are done.
void RunBands(void (*task)(void* context, int band, int bands), void* context);
// The same over `bands` bands (1..64), which may be more than the threads:
// each thread takes the next band not yet taken, so uneven bands even out.
void RunBandsOf(void (*task)(void* context, int band, int bands), void* context, int bands);
// RunBandsOf in two halves, so that the calling thread can do other work
// while the helpers draw: StartBandsOf hands the bands to the helpers and
// returns at once; FinishBands takes the bands still left on the calling
// thread and returns when every job started is done. StartBandsOf,
// StartBandsWith and RunBands first finish every job started before them.
// With one thread StartBandsOf runs every band before it returns.
void StartBandsOf(void (*task)(void* context, int band, int bands), void* context, int bands);
void FinishBands();
// StartBandsOf with one more piece of work, side(sideContext), which must not
// touch what the bands do: the first free thread runs it, the helpers before
// any band, so that the calling thread can go on with work of its own. A task
// (side or band) must not throw: that stops the program with a message.
void StartBandsWith(void (*side)(void* context), void* sideContext,
                    void (*task)(void* context, int band, int bands), void* context, int bands);
// StartBandsWith for bands of rows, band b covering BandRows(rows, b, bands),
// that need only the same rows of the job before them: when that job is also
// over `rows` rows, this one starts at once and each of its bands waits only
// for the bands before it that share its rows. At most three jobs are in
// flight; a fourth first finishes the oldest.
void StartRowBandsAfter(void (*side)(void* context), void* sideContext,
                        void (*task)(void* context, int band, int bands), void* context, int bands, int rows);
// Finishes the oldest job in flight, if any.
void FinishOldestBands();
// Rows [first, last) of band `band` of `bands` over `rows` rows.
inline void BandRows(int rows, int band, int bands, int* first, int* last)
{
    *first = (int)((long long)rows * band / bands);
    *last = (int)((long long)rows * (band + 1) / bands);
}

// Calls run(context, first, count) over [0, total) split into one run per
// band, for work whose every item stands alone; under `worthSharing` items
// in one run on the calling thread.
void SplitItems(size_t total, void (*run)(void* context, size_t first, size_t count), void* context,
                size_t worthSharing = 65536);
