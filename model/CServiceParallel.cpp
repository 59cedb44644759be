#include "model/CServiceParallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::atomic<void (*)()> threadStart{nullptr};

// The jobs of one call of For. It lives in the caller's frame, which leaves only when every job
// has finished.
struct Batch
{
    std::function<void(int)> const& job;
    int count;
    int next = 0;
    int finished = 0;
    std::condition_variable done;
    std::exception_ptr failure;    // the first exception a job let out
};

class Pool
{
public:
    Pool() = default;
    Pool(Pool const&) = delete;
    Pool& operator=(Pool const&) = delete;

    ~Pool()
    {
        {
            std::lock_guard<std::mutex> const lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& worker : workers)
            worker.join();
    }

    void Run(Batch& batch)
    {
        std::unique_lock<std::mutex> lock(mutex);
        Grow(std::min(batch.count, CServiceParallel::Threads()) - 1);
        batches.push_back(&batch);
        wake.notify_all();
        while (RunOne(batch, lock)) {
        }
        batches.erase(std::remove(batches.begin(), batches.end(), &batch), batches.end());
        batch.done.wait(lock, [&batch] { return batch.finished == batch.count; });
    }

private:
    // Runs the next job of the batch with the lock released; false when none is left to start.
    static bool RunOne(Batch& batch, std::unique_lock<std::mutex>& lock)
    {
        if (batch.next >= batch.count)
            return false;
        int const index = batch.next++;
        // After a failure the jobs left are only counted: the caller gets the exception.
        bool const skip = bool(batch.failure);
        lock.unlock();
        std::exception_ptr failure;
        try {
            if (!skip)
                batch.job(index);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && !batch.failure)
            batch.failure = failure;
        if (++batch.finished == batch.count)
            batch.done.notify_all();
        return true;
    }

    void Work()
    {
        if (auto const start = threadStart.load())
            start();
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !batches.empty(); });
            if (stopping)
                return;
            Batch& batch = *batches.front();
            // The lock is held throughout when no job is left, so the batch is still the first.
            if (!RunOne(batch, lock))
                batches.pop_front();
        }
    }

    // Threads are made as calls need them, up to one less than the machine runs at once.
    void Grow(int wanted)
    {
        try {
            while (int(workers.size()) < wanted && !full)
                workers.emplace_back([this] { Work(); });
        } catch (std::system_error const&) {
            // The threads there are share the jobs, the caller among them.
            full = true;
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Batch*> batches;
    std::vector<std::thread> workers;
    bool stopping = false;
    bool full = false;
};

} // namespace

int CServiceParallel::Threads()
{
    static int const threads = int(std::max(1U, std::thread::hardware_concurrency()));
    return threads;
}

void CServiceParallel::SetThreadStart(void (*start)())
{
    threadStart = start;
}

void CServiceParallel::For(int count, std::function<void(int index)> const& job)
{
    if (count <= 1 || Threads() == 1) {
        for (int index = 0; index < count; ++index)
            job(index);
        return;
    }
    static Pool pool;
    Batch batch{job, count, {}, {}, {}, {}};
    pool.Run(batch);
    if (batch.failure)
        std::rethrow_exception(batch.failure);
}
