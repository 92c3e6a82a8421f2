#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "framework/ksml/ksml_document.h"

namespace {

// A nested style file of about the given number of lines, with top-level
// variables that the styles use.
std::string makeStyleFile(int lines)
{
    std::string text;
    for (int v = 0; v < 20; ++v)
        text += "&color" + std::to_string(v) + ": #" + std::to_string(100000 + v) + "\n";
    int written = 20;
    for (int s = 0; written < lines; ++s) {
        text += "Style" + std::to_string(s) + " < Base\n";
        text += "  font: verdana-11px\n";
        text += "  color: $color" + std::to_string(s % 20) + "\n";
        text += "  size: 100 20\n";
        text += "  // a comment\n";
        text += "  $hover\n";
        text += "    image-clip: 0 20 100 20\n";
        text += "    color: $color" + std::to_string((s + 1) % 20) + "\n";
        text += "  items: [a, b, c]\n";
        text += "  Label\n";
        text += "    text: \"some text\"\n";
        text += "  Label\n";
        text += "    text: other\n";
        written += 13;
    }
    return text;
}

} // namespace

static void BM_KSMLParseStyleFile(benchmark::State& state)
{
    const std::string text = makeStyleFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::istringstream in(text);
        auto doc = KSMLDocument::parse(in, "/styles/bench.ksml");
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_KSMLParseStyleFile)->Arg(20000)->Unit(benchmark::kMillisecond);

// Every key is new, so the linear rule of addChild would make this quadratic.
static void BM_KSMLAddChildUniqueKeys(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto parent = KSMLNode::create("settings");
        for (int i = 0; i < count; ++i)
            parent->addChild(KSMLNode::create("key" + std::to_string(i), std::to_string(i)));
        benchmark::DoNotOptimize(parent);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_KSMLAddChildUniqueKeys)->Arg(10000)->Unit(benchmark::kMillisecond);

// A settings file of unique keys read and written back.
static void BM_KSMLParseAndEmitSettings(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "key" + std::to_string(i) + ": value " + std::to_string(i) + "\n";
    for (auto _ : state) {
        std::istringstream in(text);
        auto doc = KSMLDocument::parse(in, "/settings.ksml");
        benchmark::DoNotOptimize(doc->emit());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_KSMLParseAndEmitSettings)->Arg(10000)->Unit(benchmark::kMillisecond);
