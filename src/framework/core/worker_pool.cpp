/*
 * Runs queued tasks on worker threads that share one deque, one running count and one mutex.
 * Queuing a task wakes one worker, which takes it from the front, runs it unlocked and signals
 * idle when nothing is queued or running. Destruction waits for that idle state before it sets the
 * stop flag and joins.
 */
#include "framework/core/worker_pool.h"
#include "framework/stdext/invariant.h"

#include <algorithm>

WorkerPool::WorkerPool(unsigned threadCount)
{
    m_threads.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i)
        m_threads.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool()
{
    waitIdle();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Wakes all workers, since one left asleep would never see the flag and its join would hang.
    m_taskAvailable.notify_all();
    for (auto& thread : m_threads)
        thread.join();
    ZARET_ASSERT(m_tasks.empty() && m_running == 0);
}

void WorkerPool::detachTask(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_taskAvailable.notify_one();
}

void WorkerPool::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tasks.empty() && m_running == 0; });
}

void WorkerPool::workerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_taskAvailable.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty())
            return; // stopping, and nothing left
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // Counted under the same lock as the pop, so waitIdle() cannot see an empty queue while
        // this task is still to run.
        ++m_running;
        lock.unlock();
        // A task that throws must not take the worker down with it; tasks that
        // care about errors report them themselves (submitTask keeps them).
        try {
            task();
        } catch (...) {
        }
        task = nullptr; // destroy captures outside the lock
        lock.lock();
        ZARET_ASSERT(m_running > 0);
        --m_running;
        if (m_running == 0 && m_tasks.empty())
            m_idle.notify_all();
    }
}

unsigned getAsyncPoolThreadCount(unsigned hardwareThreads)
{
    // Signed, so that 0 reported threads gives -1 and clamps to 2 instead of wrapping; 8 gives 7
    // and 32 gives 12.
    const int wanted = static_cast<int>(hardwareThreads) - 1;
    return static_cast<unsigned>(std::clamp(wanted, 2, 12));
}
