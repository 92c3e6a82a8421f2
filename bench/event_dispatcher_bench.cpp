#include <atomic>
#include <mutex>
#include <random>
#include <thread>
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

// One burst: the posters post while the owner polls, until every event has run.
template<typename Queue>
void postBurst(Queue& queue, int posters)
{
    const int64_t total = static_cast<int64_t>(posters) * EventsPerPoster;
    std::atomic<int64_t> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < posters; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < EventsPerPoster; ++i)
                queue.addEvent([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        });
    }
    while (ran.load(std::memory_order_relaxed) < total)
        queue.poll();
    for (auto& thread : threads)
        thread.join();
}

// The client's dispatchers live as long as the program, so the timed bursts
// start from storage that earlier bursts have grown: a first, untimed one
// does that here, for both queues alike.
template<typename Queue>
void postAndPoll(benchmark::State& state, Queue& queue)
{
    const int posters = static_cast<int>(state.range(0));
    postBurst(queue, posters);
    const ProcessCpuCounter cpu;
    for (auto _ : state)
        postBurst(queue, posters);
    state.SetItemsProcessed(state.iterations() * posters * EventsPerPoster);
    cpu.report(state);
}

void BM_DispatcherAddEventPoll(benchmark::State& state)
{
    g_stats.pause();
    EventDispatcher dispatcher;
    dispatcher.init();
    postAndPoll(state, dispatcher);
    g_stats.resume();
}
BENCHMARK(BM_DispatcherAddEventPoll)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MutexQueueAddEventPoll(benchmark::State& state)
{
    g_stats.pause();
    MutexQueue queue;
    postAndPoll(state, queue);
    g_stats.resume();
}
BENCHMARK(BM_MutexQueueAddEventPoll)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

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
