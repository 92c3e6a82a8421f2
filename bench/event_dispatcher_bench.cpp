#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/stats.h"
#include "support/process_cpu.h"

namespace {

constexpr int EventsPerPoster = 20000;

// The obvious alternative: one mutex and one vector, doing the same work per
// event (a shared Event, a timing scope, execute).
class MutexQueue
{
public:
    void addEvent(const Event::Callback& callback)
    {
        auto event = std::make_shared<Event>("Event", callback);
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    void poll()
    {
        std::vector<EventPtr> events;
        {
            std::lock_guard lock(m_mutex);
            events.swap(m_events);
        }
        for (const EventPtr& event : events) {
            const int64_t start = StatsClock::now();
            event->execute();
            g_stats.add(3, event->getName(), StatsClock::microsBetween(start, StatsClock::now()));
        }
    }

private:
    std::mutex m_mutex;
    std::vector<EventPtr> m_events;
};

// One burst from posting threads started for it: the posters post while
// the owner polls, until every event has run.
template<typename Queue>
class FreshPosters
{
public:
    FreshPosters(Queue& queue, int count) : m_queue(queue), m_count(count) {}

    void burst()
    {
        const int64_t total = static_cast<int64_t>(m_count) * EventsPerPoster;
        std::atomic<int64_t> ran{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < m_count; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < EventsPerPoster; ++i)
                    m_queue.addEvent([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
            });
        }
        while (ran.load(std::memory_order_relaxed) < total)
            m_queue.poll();
        for (auto& thread : threads)
            thread.join();
    }

private:
    Queue& m_queue;
    const int m_count;
};

// Posting threads that live as long as the benchmark, as the client's pool
// and library threads do: a burst costs posting and polling only, and each
// poster keeps what it had (its slot, its heap arena and caches) from one
// burst to the next.
template<typename Queue>
class LongLivedPosters
{
public:
    LongLivedPosters(Queue& queue, int count) : m_queue(queue), m_total(static_cast<int64_t>(count) * EventsPerPoster)
    {
        for (int t = 0; t < count; ++t)
            m_threads.emplace_back([this] { post(); });
    }
    ~LongLivedPosters()
    {
        m_stopping.store(true);
        m_generation.fetch_add(1, std::memory_order_release);
        m_generation.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }
    LongLivedPosters(const LongLivedPosters&) = delete;
    LongLivedPosters& operator=(const LongLivedPosters&) = delete;

    void burst()
    {
        m_ran.store(0, std::memory_order_relaxed);
        m_generation.fetch_add(1, std::memory_order_release);
        m_generation.notify_all();
        while (m_ran.load(std::memory_order_relaxed) < m_total)
            m_queue.poll();
    }

private:
    void post()
    {
        uint32_t seen = 0;
        for (;;) {
            m_generation.wait(seen, std::memory_order_acquire);
            seen = m_generation.load(std::memory_order_acquire);
            if (m_stopping.load())
                return;
            for (int i = 0; i < EventsPerPoster; ++i)
                m_queue.addEvent([this] { m_ran.fetch_add(1, std::memory_order_relaxed); });
        }
    }

    Queue& m_queue;
    const int64_t m_total;
    std::atomic<uint32_t> m_generation{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<int64_t> m_ran{0};
    std::vector<std::thread> m_threads;
};

// The client's dispatchers live as long as the program, so the timed bursts
// start from storage that earlier bursts have grown: a first, untimed one
// does that here, for both queues alike.
template<template<typename> class Posters, typename Queue>
void postAndPoll(benchmark::State& state)
{
    g_stats.pause();
    Queue queue;
    if constexpr (std::is_same_v<Queue, EventDispatcher>)
        queue.init();
    const int count = static_cast<int>(state.range(0));
    {
        Posters<Queue> posters(queue, count);
        posters.burst();
        const ProcessCpuCounter cpu;
        for (auto _ : state)
            posters.burst();
        state.SetItemsProcessed(state.iterations() * count * EventsPerPoster);
        cpu.report(state);
    }
    g_stats.resume();
}

void BM_DispatcherAddEventPoll(benchmark::State& state) { postAndPoll<FreshPosters, EventDispatcher>(state); }
void BM_MutexQueueAddEventPoll(benchmark::State& state) { postAndPoll<FreshPosters, MutexQueue>(state); }
void BM_DispatcherAddEventPollLongLived(benchmark::State& state) { postAndPoll<LongLivedPosters, EventDispatcher>(state); }
void BM_MutexQueueAddEventPollLongLived(benchmark::State& state) { postAndPoll<LongLivedPosters, MutexQueue>(state); }
BENCHMARK(BM_DispatcherAddEventPoll)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexQueueAddEventPoll)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatcherAddEventPollLongLived)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexQueueAddEventPollLongLived)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// Filing scheduled events: rising due times take the end-of-tree path,
// random ones a search. The clock stays before every due time, so the polls
// merge and run nothing.
void scheduleAndMerge(benchmark::State& state, bool rising)
{
    constexpr int Count = 10000;
    std::vector<int32_t> delays(Count);
    std::mt19937 random(7);
    for (int i = 0; i < Count; ++i)
        delays[i] = rising ? 1000 + i : 1000 + static_cast<int32_t>(random() % Count);
    g_clock.set(0);
    for (auto _ : state) {
        EventDispatcher dispatcher;
        dispatcher.init();
        for (int i = 0; i < Count; ++i) {
            dispatcher.scheduleEvent([] {}, delays[i]);
            if (i % 100 == 99)
                dispatcher.poll();
        }
        dispatcher.poll();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void BM_ScheduleEventRising(benchmark::State& state) { scheduleAndMerge(state, true); }
void BM_ScheduleEventRandom(benchmark::State& state) { scheduleAndMerge(state, false); }
BENCHMARK(BM_ScheduleEventRising)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScheduleEventRandom)->Unit(benchmark::kMillisecond);

// A poll with a full schedule and nothing due.
void BM_PollNothingDue(benchmark::State& state)
{
    g_clock.set(0);
    EventDispatcher dispatcher;
    dispatcher.init();
    for (int i = 0; i < 10000; ++i)
        dispatcher.scheduleEvent([] {}, 1000 + i);
    dispatcher.poll();
    for (auto _ : state)
        dispatcher.poll();
}
BENCHMARK(BM_PollNothingDue);

} // namespace
