#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads fed from one queue. Tasks may be queued from
// any thread. Destruction waits until nothing is queued or running, then
// joins every worker.
class WorkerPool
{
public:
    using Task = std::function<void()>;

    explicit WorkerPool(unsigned threadCount);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void detachTask(Task task);

    // Queues a task whose result (or exception) the caller joins through the future.
    template<typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
    std::future<R> submitTask(F&& f)
    {
        auto p = std::make_shared<std::promise<R>>();
        std::future<R> future = p->get_future();
        detachTask([fn = std::forward<F>(f), p]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    p->set_value();
                } else {
                    p->set_value(fn());
                }
            } catch (...) {
                p->set_exception(std::current_exception());
            }
        });
        return future;
    }

    // Blocks until no task is queued or running.
    void waitIdle();

    unsigned getThreadCount() const { return static_cast<unsigned>(m_threads.size()); }

private:
    void workerLoop();

    std::vector<std::thread> m_threads;
    std::deque<Task> m_tasks;
    std::mutex m_mutex;
    std::condition_variable m_taskAvailable;
    std::condition_variable m_idle;
    size_t m_running = 0;
    bool m_stopping = false;
};

// Hardware threads minus one, clamped to 2..12.
unsigned getAsyncPoolThreadCount(unsigned hardwareThreads = std::thread::hardware_concurrency());
