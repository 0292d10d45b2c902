// The worker threads behind ParallelFor: started on first use, shared by every caller, kept for the
// process.
#include "gltf/ParallelFor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace {

// No loop is split into more slices than the conversion has threads.
constexpr std::size_t kMaxWorkers = 16;

struct Batch {
    void (*call)(const void*, std::size_t);
    const void* context;
    std::size_t parts;
    std::size_t next = 0; // the next part to hand out
    std::size_t done = 0;
};

// Every field of a batch is touched only under the mutex, and a caller returns only once all its
// parts are done, after which no worker holds the batch any more (it left the queue when its last
// part was handed out).
class WorkerPool {
public:
    void Run(Batch& batch) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(&batch);
            try {
                while (workers < std::min(batch.parts - 1, kMaxWorkers)) {
                    std::thread([this] { Work(); }).detach();
                    ++workers;
                }
            } catch (const std::system_error&) {
                // No more threads to be had: the threads there are, the caller among them, do it all.
            }
        }
        work.notify_all();
        std::unique_lock lock(mutex);
        // The caller takes parts of its own batch too, so it ends even while every worker is busy.
        while (batch.next < batch.parts) {
            const std::size_t part = Take(batch);
            lock.unlock();
            batch.call(batch.context, part);
            lock.lock();
            ++batch.done;
        }
        finished.wait(lock, [&batch] { return batch.done == batch.parts; });
    }

private:
    std::size_t Take(Batch& batch) {
        const std::size_t part = batch.next++;
        if (batch.next == batch.parts) {
            std::erase(queue, &batch);
        }
        return part;
    }

    void Work() {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return !queue.empty(); });
            Batch& batch = *queue.front();
            const std::size_t part = Take(batch);
            lock.unlock();
            batch.call(batch.context, part);
            lock.lock();
            if (++batch.done == batch.parts) {
                finished.notify_all();
            }
        }
    }

    std::mutex mutex;
    std::condition_variable work, finished;
    std::deque<Batch*> queue;
    std::size_t workers = 0;
};

std::mutex poolGuard;
WorkerPool* pool = nullptr;

// A child of fork has none of the parent's threads, and a lock some other thread held stays held:
// it starts a pool of its own. The parent's is left as it is, since its memory may be mid-change.
void ForgetPoolInChild() {
    pool = nullptr;
    new (&poolGuard) std::mutex;
}

WorkerPool& Pool() {
    std::lock_guard lock(poolGuard);
    if (pool == nullptr) {
        static const bool registered = pthread_atfork(nullptr, nullptr, ForgetPoolInChild) == 0;
        (void)registered;
        // Never destroyed: its threads wait for work until the process ends.
        pool = new WorkerPool;
    }
    return *pool;
}

} // namespace

namespace ParallelForDetail {

void RunParts(std::size_t parts, void (*call)(const void*, std::size_t), const void* context) {
    Batch batch{call, context, parts};
    Pool().Run(batch);
}

} // namespace ParallelForDetail
