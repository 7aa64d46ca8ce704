// Running the independent tasks of a long computation on worker threads while the main thread waits, shows the progress and polls for an abort.
#pragma once

#include <cstdint>

// The worker threads a long computation takes when its own setting leaves
// the count to the machine: the processors found at start-up, 1..16. The
// shell registers it as the script variable "numcpus" and sets it.
extern int32_t numcpus;

// A batch is the tasks 0..count-1, run by `threads` worker threads in any
// order (SDL threads made as batches first need them, which wait between
// batches until the program ends, so that a task's thread-local storage
// stays for the next batch unless the task frees it); each task writes
// only storage of its own (its slot of the
// caller's arrays, the scratch of its worker), so that the caller can merge
// the outputs in task order afterwards and get the same result whatever
// the thread count. Tasks must not draw, load or touch GL: the main thread
// owns the context. While the workers run, the main thread waits on a
// condition and calls tick at most every interval ms (and not at all when
// the batch ends sooner); tick returns false to stop the batch: tasks not
// begun yet are skipped, those running finish. With threads below 2 (or
// when no thread can be made) the main thread runs the tasks itself in
// index order, calling tick between them once the interval has passed.
// Returns false when tick stopped the batch. Main thread only, not
// re-entrant.

// worker is 0..threads-1 (0 when the main thread runs the tasks).
typedef void (*worktask)(int index, int worker, void *data);
typedef bool (*worktick)(void *data);

bool runworktasks(int threads, int count, worktask task, worktick tick, void *data, uint32_t interval);

// A batch the main thread works beside: begun, it runs on threads workers
// while the caller goes on; with count equal to threads every task has a
// worker of its own from the start (tasks that wait for each other may do
// so). endworktasks waits until every task has ended. False, with nothing
// begun, when threads is below 2, fewer workers can be made, or a batch is
// begun already; while one is, runworktasks runs its tasks on the main
// thread. Main thread only.
bool beginworktasks(int threads, int count, worktask task, void *data);
void endworktasks();
