// Running the independent tasks of a long computation on worker threads while the main thread waits, shows the progress and polls for an abort.
#include "engine/shell/worktasks.h"

#include <SDL.h>
#include <SDL_thread.h>

#include <atomic>

namespace
{

// Runs count numbered tasks on SDL threads while the calling thread waits. Workers draw indices
// from a shared atomic counter, so each index goes to one worker, in no promised order of
// completion. The caller sleeps on a condition and calls tick about once per interval; when tick
// returns false, stop keeps workers from starting further tasks, but those under way finish. With
// fewer than two threads, or when SDL cannot provide them, the caller runs the tasks itself as
// worker 0.
struct workbatch
{
    int count = 0;
    worktask task = nullptr;
    void *data = nullptr;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    // under lock: the workers still running; the last to end signals ended
    SDL_mutex *lock = nullptr;
    SDL_cond *ended = nullptr;
    int running = 0;
};

struct workerstart
{
    workbatch *batch;
    int worker;
};

int runworker(void *arg)
{
    workerstart &start = *(workerstart *)arg;
    workbatch &batch = *start.batch;
    // stop is checked before an index is drawn. next may run past count, since each worker can
    // draw one index too many before it leaves.
    for(int i; !batch.stop && (i = batch.next++) < batch.count;)
        batch.task(i, start.worker, batch.data);
    SDL_mutexP(batch.lock);
    if(--batch.running == 0)
        SDL_CondSignal(batch.ended);
    SDL_mutexV(batch.lock);
    return 0;
}

bool runonmainthread(workbatch &batch, worktick tick, uint32_t interval)
{
    uint32_t last = SDL_GetTicks();
    for(int i; (i = batch.next++) < batch.count;)
    {
        // The tick comes before the task, so after a refusal the index just drawn is not run.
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

} // namespace

bool runworktasks(int threads, int count, worktask task, worktick tick, void *data, uint32_t interval)
{
    workbatch batch;
    batch.count = count;
    batch.task = task;
    batch.data = data;
    // With no tasks this gives 0 threads, and the main-thread loop returns true at once.
    if(threads > count)
        threads = count;
    if(threads < 2)
        return runonmainthread(batch, tick, interval);
    batch.lock = SDL_CreateMutex();
    batch.ended = SDL_CreateCond();
    if(!batch.lock || !batch.ended)
    {
        if(batch.lock)
            SDL_DestroyMutex(batch.lock);
        if(batch.ended)
            SDL_DestroyCond(batch.ended);
        return runonmainthread(batch, tick, interval);
    }
    workerstart *starts = new workerstart[threads];
    SDL_Thread **made = new SDL_Thread *[threads];
    int started = 0;
    for(int i = 0; i < threads; i++)
    {
        starts[i] = {&batch, i};
        // counted before it starts, so that no early end is missed
        SDL_mutexP(batch.lock);
        batch.running++;
        SDL_mutexV(batch.lock);
        made[i] = SDL_CreateThread(runworker, &starts[i]);
        if(made[i])
            started++;
        else
        {
            SDL_mutexP(batch.lock);
            // Takes back the count of a worker that never started; otherwise the wait below would
            // not end.
            batch.running--;
            SDL_mutexV(batch.lock);
        }
    }
    bool finished = true;
    if(!started)
        finished = runonmainthread(batch, tick, interval);
    else
    {
        uint32_t last = SDL_GetTicks();
        SDL_mutexP(batch.lock);
        while(batch.running > 0)
        {
            uint32_t elapsed = SDL_GetTicks() - last;
            if(elapsed < interval)
            {
                SDL_CondWaitTimeout(batch.ended, batch.lock, interval - elapsed);
                continue;
            }
            // tick runs without the lock, so workers can sign off meanwhile.
            SDL_mutexV(batch.lock);
            if(tick && finished && !tick(data))
            {
                finished = false;
                batch.stop = true;
            }
            last = SDL_GetTicks();
            SDL_mutexP(batch.lock);
        }
        SDL_mutexV(batch.lock);
    }
    // A worker may still be unlocking after its signal, so all are joined before the lock and
    // starts are destroyed.
    for(int i = 0; i < threads; i++)
        if(made[i])
            SDL_WaitThread(made[i], nullptr);
    delete[] made;
    delete[] starts;
    SDL_DestroyCond(batch.ended);
    SDL_DestroyMutex(batch.lock);
    return finished;
}
