/*
 * Times the client's CRC-32 and SHA-256 against direct calls to zlib and OpenSSL. The four
 * benchmarks hash the same 64 MiB buffer and report bytes per second, so the distance within a
 * pair is what the client's wrapper adds or saves.
 */
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include "framework/core/crypt.h"

namespace {

// Built on the first call and kept. Each byte is bits 11 to 18 of the index times the constant, so
// i = 1 gives 239; the content is the same in every run.
const std::string& data()
{
    static const std::string bytes = [] {
        std::string s(64 * 1024 * 1024, '\0');
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char>(i * 2654435761u >> 11);
        return s;
    }();
    return bytes;
}

void BM_CryptCrc32(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_crypt.crc32(data(), false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data().size());
}

void BM_ZlibCrc32(benchmark::State& state)
{
    // The inner call with a null buffer returns zlib's starting value. crc32_z takes its length as
    // a size_t.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data().data()), data().size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data().size());
}

void BM_CryptSha256(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_crypt.sha256(data()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data().size());
}

void BM_EvpSha256(benchmark::State& state)
{
    for (auto _ : state) {
        // A new context for each hash, freed by the unique_ptr, so its set-up is part of the time.
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
        EVP_DigestUpdate(ctx.get(), data().data(), data().size());
        EVP_DigestFinal_ex(ctx.get(), digest, &len);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data().size());
}

} // namespace

BENCHMARK(BM_CryptCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptSha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvpSha256)->Unit(benchmark::kMillisecond);
