#pragma once

#include <ctime>

#include <benchmark/benchmark.h>

// The CPU of every thread of the program per iteration, reported beside the
// wall time. On a busy machine a cross-thread benchmark's wall time is mostly
// its threads waiting for a core, while the CPU the work costs stays put.
class ProcessCpuCounter
{
public:
    ProcessCpuCounter() : m_start(now()) {}

    void report(benchmark::State& state, const char* name = "cpu_us") const
    {
        if (state.iterations() > 0)
            state.counters[name] = (now() - m_start) / static_cast<double>(state.iterations());
    }

private:
    static double now()
    {
        timespec time{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) * 1e6 + static_cast<double>(time.tv_nsec) / 1e3;
    }

    double m_start;
};
