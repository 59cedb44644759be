#pragma once

#include <functional>

// Runs independent jobs at once on a pool of threads, which the calling thread joins, and returns
// when all have run. Jobs tell their results apart by index, so a caller keeps its own order.
// The pool's threads are made when first needed and kept, as making a thread costs as much as a
// small job.
// It stands where QThreadPool would: on QThreadPool (its free threads joined by the caller) reading
// a 1000-icon library took as long (pictavo_bench BM_IclRead1000Icons, medians of alternating
// rounds on a loaded machine: 827/799/636 ms here, 779/757/641 ms there), but ThreadSanitizer,
// which checks the readers' tests, reports races inside Qt's pool, whose locks it cannot see as Qt
// is not built for it. Here every hand-over goes through std::mutex, which it sees.
class CServiceParallel
{
public:
    // The threads the machine runs at once, at least 1.
    static int Threads();
    // Calls job(0) to job(count - 1), each exactly once; a job may call For itself. When a job
    // throws, the jobs not yet started are skipped and the caller gets the first exception once
    // no job runs any more.
    static void For(int count, std::function<void(int index)> const& job);
    // A function each thread of the pool calls once, before its first job: a setting of the
    // process for the thread itself, such as where its memory comes from. Threads made before
    // the call do not run it.
    static void SetThreadStart(void (*start)());
};
