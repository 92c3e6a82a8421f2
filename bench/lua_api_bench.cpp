#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
// The same matcher limit as stdext::regexMatch, whose templates this unit shares.
#define BOOST_REGEX_MAX_BLOCKS 16384
#include <boost/regex.hpp>

#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_field_cache.h"
#include "framework/stdext/regex.h"

class BenchApiObject : public LuaObject
{};

namespace {

constexpr int ObjectCount = 10000;

std::vector<std::shared_ptr<BenchApiObject>> makeObjects(int count)
{
    std::vector<std::shared_ptr<BenchApiObject>> objects;
    objects.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        objects.push_back(std::make_shared<BenchApiObject>());
    return objects;
}

// Every benchmark of this program shares one Lua state, made by whichever
// runs first (an interleaved run may start with any) and kept to the end:
// closing it here would pull it from under the widget benchmarks.
void useSharedLua()
{
    static const bool registered = [] {
        if (!g_lua.getLuaState())
            g_lua.init();
        g_lua.registerClass("BenchApiObject");
        return true;
    }();
    (void)registered;
}

// A call-out of an event field that every object has already found absent:
// a lookup in the object's own cache, no Lua call.
void BM_CachedAbsentField(benchmark::State& state)
{
    useSharedLua();
    const auto objects = makeObjects(ObjectCount);
    for (const auto& object : objects)
        object->callLuaField("onAbsent");
    size_t i = 0;
    for (auto _ : state) {
        objects[i]->callLuaField("onAbsent");
        i = i + 1 == objects.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_CachedAbsentField);

// The baseline: one hash lookup of the name in a per-object map.
void BM_FlatHashLookup(benchmark::State& state)
{
    std::vector<absl::flat_hash_map<std::string, bool>> maps(ObjectCount);
    for (auto& map : maps)
        map.emplace("onAbsent", false);
    size_t i = 0;
    for (auto _ : state) {
        const auto found = maps[i].find(absl::string_view("onAbsent"));
        benchmark::DoNotOptimize(found);
        i = i + 1 == maps.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_FlatHashLookup);

// The cost must not grow with the number of live objects.
void BM_InvalidateFieldCache(benchmark::State& state)
{
    useSharedLua();
    const auto objects = makeObjects(static_cast<int>(state.range(0)));
    for (const auto& object : objects)
        object->callLuaField("onAbsent");
    for (auto _ : state) {
        invalidateLuaFieldCache();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InvalidateFieldCache)->Arg(1000)->Arg(100000);

// About 1 MB with 10,000 matches of the pattern, one every 100 bytes.
const std::string& matchText()
{
    static const std::string text = [] {
        std::string out;
        out.reserve(1 << 20);
        for (int i = 0; i < 10000; ++i) {
            out += "id" + std::to_string(10000 + i) + "=";
            out.append(100 - 8, '.');
        }
        out.append((1 << 20) - out.size(), '.');
        return out;
    }();
    return text;
}
constexpr const char* MatchPattern = "id([0-9]+)=";

void BM_RegexMatch10k(benchmark::State& state)
{
    const std::string& text = matchText();
    for (auto _ : state) {
        const auto matches = stdext::regexMatch(text, MatchPattern, 10000);
        if (matches.size() != 10000)
            state.SkipWithError("wrong match count");
        benchmark::DoNotOptimize(matches.data());
    }
}
BENCHMARK(BM_RegexMatch10k)->Unit(benchmark::kMillisecond);

// The baseline: one iterator pass over the same text with the same
// pattern, compiled in the loop as regexMatch compiles it.
void BM_RegexIterate10k(benchmark::State& state)
{
    const std::string& text = matchText();
    for (auto _ : state) {
        const boost::regex expression(MatchPattern, boost::regex::ECMAScript);
        size_t count = 0;
        for (boost::cregex_iterator it(text.data(), text.data() + text.size(), expression), end; it != end; ++it)
            ++count;
        if (count != 10000)
            state.SkipWithError("wrong match count");
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_RegexIterate10k)->Unit(benchmark::kMillisecond);

} // namespace
