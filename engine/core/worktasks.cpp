// Running the independent tasks of a long computation on worker threads while the main thread waits, shows the progress and polls for an abort.
#include "engine/core/worktasks.h"

#include <SDL.h>
#include <SDL_thread.h>

#include <atomic>

int32_t numcpus = 1;

namespace
{

struct workbatch
{
    int count = 0;
    int threads = 0; // the workers 0..threads-1 run it
    worktask task = nullptr;
    void *data = nullptr;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
};

enum
{
    MAXWORKERS = 256
};

// The workers stay between batches, waiting for the next one: a batch then
// costs a wake-up rather than starting its threads, which SDL does one at
// a time, waiting for each to run. They are made as batches first need
// them and live until the program ends.
struct workpool
{
    SDL_mutex *lock = nullptr;
    SDL_cond *wake = nullptr;  // a new batch is set
    SDL_cond *ended = nullptr; // the batch's last worker has finished
    SDL_Thread *threads[MAXWORKERS] = {};
    int made = 0;
    // under lock: the batch, its number and the workers still running it
    workbatch *batch = nullptr;
    uint32_t generation = 0;
    int running = 0;
};

workpool pool;

struct workerstart
{
    int worker;
    uint32_t seen; // the batch number when it was made
};

workerstart starts[MAXWORKERS];

int runworker(void *arg)
{
    const workerstart start = *(const workerstart *)arg;
    uint32_t seen = start.seen;
    SDL_mutexP(pool.lock);
    for(;;)
    {
        while(pool.generation == seen)
            SDL_CondWait(pool.wake, pool.lock);
        seen = pool.generation;
        workbatch *batch = pool.batch;
        if(!batch || start.worker >= batch->threads)
            continue;
        SDL_mutexV(pool.lock);
        for(int i; !batch->stop && (i = batch->next++) < batch->count;)
            batch->task(i, start.worker, batch->data);
        SDL_mutexP(pool.lock);
        if(--pool.running == 0)
            SDL_CondSignal(pool.ended);
    }
    return 0;
}

bool runonmainthread(workbatch &batch, worktick tick, uint32_t interval)
{
    uint32_t last = SDL_GetTicks();
    for(int i; (i = batch.next++) < batch.count;)
    {
        if(tick && SDL_GetTicks() - last >= interval)
        {
            if(!tick(batch.data))
                return false;
            last = SDL_GetTicks();
        }
        batch.task(i, 0, batch.data);
    }
    return true;
}

// The pool's lock and conditions, and at least that many workers if they
// can be made; the workers there are.
int readypool(int threads)
{
    if(!pool.lock)
    {
        SDL_mutex *lock = SDL_CreateMutex();
        SDL_cond *wake = SDL_CreateCond(), *ended = SDL_CreateCond();
        if(!lock || !wake || !ended)
        {
            if(lock)
                SDL_DestroyMutex(lock);
            if(wake)
                SDL_DestroyCond(wake);
            if(ended)
                SDL_DestroyCond(ended);
            return 0;
        }
        pool.lock = lock;
        pool.wake = wake;
        pool.ended = ended;
    }
    if(threads > MAXWORKERS)
        threads = MAXWORKERS;
    while(pool.made < threads)
    {
        workerstart &start = starts[pool.made];
        start.worker = pool.made;
        // no batch is set between batches: the number cannot change here
        start.seen = pool.generation;
        SDL_Thread *thread = SDL_CreateThread(runworker, &start);
        if(!thread)
            break;
        pool.threads[pool.made++] = thread;
    }
    return pool.made;
}

// Hands the batch to its workers; the pool's lock stays held.
void startbatch(workbatch &batch, int threads)
{
    batch.threads = threads;
    SDL_mutexP(pool.lock);
    pool.batch = &batch;
    pool.running = threads;
    pool.generation++;
    SDL_CondBroadcast(pool.wake);
}

// The batch begun by beginworktasks, null when none runs.
workbatch *begunbatch = nullptr;

} // namespace

bool runworktasks(int threads, int count, worktask task, worktick tick, void *data, uint32_t interval)
{
    workbatch batch;
    batch.count = count;
    batch.task = task;
    batch.data = data;
    if(threads > count)
        threads = count;
    if(threads >= 2 && !begunbatch)
    {
        int made = readypool(threads);
        threads = made < threads ? made : threads;
    }
    if(threads < 2 || begunbatch)
        return runonmainthread(batch, tick, interval);
    bool finished = true;
    startbatch(batch, threads);
    uint32_t last = SDL_GetTicks();
    while(pool.running > 0)
    {
        uint32_t elapsed = SDL_GetTicks() - last;
        if(elapsed < interval)
        {
            SDL_CondWaitTimeout(pool.ended, pool.lock, interval - elapsed);
            continue;
        }
        SDL_mutexV(pool.lock);
        if(tick && finished && !tick(data))
        {
            finished = false;
            batch.stop = true;
        }
        last = SDL_GetTicks();
        SDL_mutexP(pool.lock);
    }
    pool.batch = nullptr;
    SDL_mutexV(pool.lock);
    return finished;
}

bool beginworktasks(int threads, int count, worktask task, void *data)
{
    if(begunbatch || threads < 2 || count < 1)
        return false;
    if(threads > count)
        threads = count;
    if(readypool(threads) < threads)
        return false;
    begunbatch = new workbatch;
    begunbatch->count = count;
    begunbatch->task = task;
    begunbatch->data = data;
    startbatch(*begunbatch, threads);
    SDL_mutexV(pool.lock);
    return true;
}

void endworktasks()
{
    if(!begunbatch)
        return;
    SDL_mutexP(pool.lock);
    while(pool.running > 0)
        SDL_CondWait(pool.ended, pool.lock);
    pool.batch = nullptr;
    SDL_mutexV(pool.lock);
    delete begunbatch;
    begunbatch = nullptr;
}
