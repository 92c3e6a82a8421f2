#include <benchmark/benchmark.h>

#include "framework/core/stats.h"

namespace {

// Every dispatcher event and every Lua call is wrapped in one of these.
void BM_StatsScope(benchmark::State& state)
{
    for (auto _ : state) {
        StatsScope scope(3, "ScheduledEvent");
        benchmark::DoNotOptimize(scope);
    }
}
BENCHMARK(BM_StatsScope);
BENCHMARK(BM_StatsScope)->Threads(4);

} // namespace
