/*
 * Times handing a thousand tiny tasks to a WorkerPool and waiting for them all to finish, with 2
 * and then 7 as the constructor argument.
 */
#include <benchmark/benchmark.h>

#include <atomic>

#include "framework/core/worker_pool.h"

static void BM_WorkerPoolDetachAndWait(benchmark::State& state)
{
    WorkerPool pool(static_cast<unsigned>(state.range(0)));
    std::atomic<int64_t> sum{0};
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            pool.detachTask([&sum] { sum.fetch_add(1, std::memory_order_relaxed); });
        pool.waitIdle();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WorkerPoolDetachAndWait)->Arg(2)->Arg(7);
