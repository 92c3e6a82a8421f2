#include <cstring>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "framework/core/file_stream.h"

namespace {

constexpr size_t DataSize = 16 * 1024 * 1024;

// Built before the first timed loop: whichever benchmark runs first would
// otherwise pay for it.
const std::string& data()
{
    static const std::string bytes = [] {
        std::string s(DataSize, '\0');
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char>(i * 2654435761u >> 13);
        return s;
    }();
    return bytes;
}

// What a loader would write by hand over a byte pointer: bounds check and
// copy, no stream object.
struct RawReader
{
    const uint8_t* p;
    const uint8_t* end;
    template<typename T>
    T get()
    {
        if (static_cast<size_t>(end - p) < sizeof(T))
            throw std::out_of_range("read");
        T v;
        std::memcpy(&v, p, sizeof(T));
        p += sizeof(T);
        return v;
    }
};

template<typename T>
void BM_FileStreamCached(benchmark::State& state)
{
    const std::string& bytes = data();
    for (auto _ : state) {
        // Only the reads are timed: making a 16 MB buffer costs page faults
        // and, with huge pages, compaction stalls that come and go from one
        // buffer to the next and would swamp them.
        state.PauseTiming();
        FileStream stream("bench", bytes);
        state.ResumeTiming();
        uint64_t sum = 0;
        for (size_t i = 0; i < DataSize / sizeof(T); ++i) {
            if constexpr (sizeof(T) == 1)
                sum += stream.getU8();
            else if constexpr (sizeof(T) == 2)
                sum += stream.getU16();
            else
                sum += stream.getU32();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DataSize);
}

// The same loop over a reader taken from the stream, as a loader's hot loop
// would run it; the position goes back to the stream at the end.
template<typename T>
void BM_FileStreamReader(benchmark::State& state)
{
    const std::string& bytes = data();
    for (auto _ : state) {
        state.PauseTiming();
        FileStream stream("bench", bytes);
        state.ResumeTiming();
        FileStream::Reader reader = stream.reader();
        uint64_t sum = 0;
        for (size_t i = 0; i < DataSize / sizeof(T); ++i) {
            if constexpr (sizeof(T) == 1)
                sum += reader.getU8();
            else if constexpr (sizeof(T) == 2)
                sum += reader.getU16();
            else
                sum += reader.getU32();
        }
        stream.seek(reader.tell());
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DataSize);
}

template<typename T>
void BM_RawPointer(benchmark::State& state)
{
    const std::string& bytes = data();
    for (auto _ : state) {
        // The same copy of the data the stream makes, untimed as there.
        state.PauseTiming();
        std::string copy = bytes;
        state.ResumeTiming();
        RawReader reader{reinterpret_cast<const uint8_t*>(copy.data()), reinterpret_cast<const uint8_t*>(copy.data()) + copy.size()};
        uint64_t sum = 0;
        for (size_t i = 0; i < DataSize / sizeof(T); ++i)
            sum += reader.get<T>();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DataSize);
}

} // namespace

BENCHMARK(BM_FileStreamCached<uint8_t>)->Name("FileStreamCached/getU8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamReader<uint8_t>)->Name("FileStreamReader/getU8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPointer<uint8_t>)->Name("RawPointer/u8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamCached<uint16_t>)->Name("FileStreamCached/getU16")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamReader<uint16_t>)->Name("FileStreamReader/getU16")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPointer<uint16_t>)->Name("RawPointer/u16")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamCached<uint32_t>)->Name("FileStreamCached/getU32")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamReader<uint32_t>)->Name("FileStreamReader/getU32")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPointer<uint32_t>)->Name("RawPointer/u32")->Unit(benchmark::kMillisecond);
