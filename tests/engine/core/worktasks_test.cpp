// Work batches: every task runs once on a worker of the batch's count, the pool's workers serve batch after batch, and the tick sees the batch through or stops it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <vector>

#include "engine/core/worktasks.h"

namespace
{

struct batchrecord
{
    std::vector<std::atomic<int>> runs;
    std::vector<std::atomic<int>> workers;
    std::atomic<bool> ticked{false};
    std::atomic<int> ticks{0};
    bool waitfortick = false;
    int stopat = 0; // the tick that returns false, 0 none
    explicit batchrecord(int count) : runs(size_t(count)), workers(size_t(count)) {}
};

void recordtask(int index, int worker, void *data)
{
    batchrecord &r = *(batchrecord *)data;
    // held until the main thread has ticked at least once
    while(r.waitfortick && !r.ticked)
        SDL_Delay(1);
    r.runs[size_t(index)]++;
    r.workers[size_t(index)] = worker;
}

bool recordtick(void *data)
{
    batchrecord &r = *(batchrecord *)data;
    const int n = ++r.ticks;
    r.ticked = true;
    return n != r.stopat;
}

} // namespace

// The pool grows to the largest count asked for, and a later, smaller batch
// runs on its first workers only (tasks index scratch by worker).
TEST(WorkTasks, EveryTaskRunsOnceOnAWorkerOfItsBatch)
{
    for(int threads : {2, 8, 1, 3, 16, 5, 64})
    {
        const int count = 500;
        batchrecord r(count);
        EXPECT_TRUE(runworktasks(threads, count, recordtask, recordtick, &r, 1000000));
        for(int i = 0; i < count; i++)
        {
            ASSERT_EQ(r.runs[size_t(i)], 1) << threads << " threads, task " << i;
            ASSERT_GE(r.workers[size_t(i)], 0);
            ASSERT_LT(r.workers[size_t(i)], threads < 2 ? 1 : threads) << threads << " threads, task " << i;
        }
    }
    // fewer tasks than threads: each task still once
    batchrecord few(3);
    EXPECT_TRUE(runworktasks(16, 3, recordtask, nullptr, &few, 250));
    for(int i = 0; i < 3; i++)
        EXPECT_EQ(few.runs[size_t(i)], 1);
    batchrecord none(0);
    EXPECT_TRUE(runworktasks(8, 0, recordtask, nullptr, &none, 250));
}

// While the workers run, the main thread ticks; a tick that returns true
// lets the batch finish, one that returns false skips the tasks not begun.
TEST(WorkTasks, TheTickSeesTheBatchThroughOrStopsIt)
{
    {
        batchrecord r(64);
        r.waitfortick = true;
        EXPECT_TRUE(runworktasks(4, 64, recordtask, recordtick, &r, 1));
        EXPECT_GE(r.ticks, 1);
        for(int i = 0; i < 64; i++)
            EXPECT_EQ(r.runs[size_t(i)], 1);
    }
    {
        // those begun finish (how many began depends on the timing)
        batchrecord r(64);
        r.waitfortick = true;
        r.stopat = 1;
        EXPECT_FALSE(runworktasks(4, 64, recordtask, recordtick, &r, 1));
        EXPECT_EQ(r.ticks, 1);
        for(int i = 0; i < 64; i++)
            EXPECT_LE(r.runs[size_t(i)], 1);
        // the workers serve the next batch in full
        batchrecord next(64);
        EXPECT_TRUE(runworktasks(4, 64, recordtask, nullptr, &next, 250));
        for(int i = 0; i < 64; i++)
            EXPECT_EQ(next.runs[size_t(i)], 1);
    }
    {
        // on the main thread alone the tick comes before each task in
        // order once the interval has passed
        batchrecord r(10);
        r.stopat = 3;
        EXPECT_FALSE(runworktasks(1, 10, recordtask, recordtick, &r, 0));
        EXPECT_EQ(r.ticks, 3);
        for(int i = 0; i < 10; i++)
            EXPECT_EQ(r.runs[size_t(i)], i < 2 ? 1 : 0) << i;
    }
}

namespace
{

// Tasks that each wait until all have begun: they end only when every one
// has a worker of its own at once.
struct barrierrecord
{
    int count = 0;
    std::atomic<int> arrived{0};
    std::atomic<int> done{0};
};

void barriertask(int, int, void *data)
{
    barrierrecord &b = *(barrierrecord *)data;
    b.arrived++;
    while(b.arrived < b.count)
        SDL_Delay(1);
    b.done++;
}

} // namespace

// A begun batch runs beside the main thread, each of its tasks on a worker
// of its own; while it runs, no other batch begins and runworktasks runs on
// the main thread alone.
TEST(WorkTasks, ABegunBatchRunsBesideTheMainThread)
{
    for(int threads : {2, 6, 12})
    {
        barrierrecord b;
        b.count = threads;
        ASSERT_TRUE(beginworktasks(threads, threads, barriertask, &b)) << threads;
        barrierrecord other;
        other.count = 1;
        EXPECT_FALSE(beginworktasks(2, 2, barriertask, &other));
        batchrecord inline_(20);
        EXPECT_TRUE(runworktasks(4, 20, recordtask, nullptr, &inline_, 250));
        for(int i = 0; i < 20; i++)
        {
            EXPECT_EQ(inline_.runs[size_t(i)], 1);
            EXPECT_EQ(inline_.workers[size_t(i)], 0);
        }
        endworktasks();
        EXPECT_EQ(b.done, threads);
    }
    // nothing begun: ending changes nothing, and a single thread is refused
    endworktasks();
    barrierrecord one;
    one.count = 1;
    EXPECT_FALSE(beginworktasks(1, 1, barriertask, &one));
    EXPECT_EQ(one.arrived, 0);
}
