#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include <yaml-cpp/yaml.h>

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

// The same file line for line in YAML: variables become anchors and
// aliases, comments take '#', and the two widgets of one class are told
// apart, since a YAML mapping cannot repeat a key.
std::string makeStyleYaml(int lines)
{
    std::string text;
    for (int v = 0; v < 20; ++v)
        text += "color" + std::to_string(v) + ": &color" + std::to_string(v) + " \"#" + std::to_string(100000 + v) + "\"\n";
    int written = 20;
    for (int s = 0; written < lines; ++s) {
        text += "Style" + std::to_string(s) + " < Base:\n";
        text += "  font: verdana-11px\n";
        text += "  color: *color" + std::to_string(s % 20) + "\n";
        text += "  size: 100 20\n";
        text += "  # a comment\n";
        text += "  $hover:\n";
        text += "    image-clip: 0 20 100 20\n";
        text += "    color: *color" + std::to_string((s + 1) % 20) + "\n";
        text += "  items: [a, b, c]\n";
        text += "  Label:\n";
        text += "    text: \"some text\"\n";
        text += "  Label 2:\n";
        text += "    text: other\n";
        written += 13;
    }
    return text;
}

} // namespace

// Linear growth shows as a flat time per line across the three sizes. One
// parse before the timing grows the heap, so that the largest size measures
// the reader and not the first touch of its memory.
static void BM_KSMLParseStyleFile(benchmark::State& state)
{
    const std::string text = makeStyleFile(static_cast<int>(state.range(0)));
    {
        std::istringstream in(text);
        benchmark::DoNotOptimize(KSMLDocument::parse(in, "/styles/bench.ksml"));
    }
    for (auto _ : state) {
        std::istringstream in(text);
        auto doc = KSMLDocument::parse(in, "/styles/bench.ksml");
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_KSMLParseStyleFile)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The peer: a general YAML reader building its own node tree.
static void BM_YamlParseStyleFile(benchmark::State& state)
{
    const std::string text = makeStyleYaml(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(YAML::Load(text));
    for (auto _ : state) {
        YAML::Node doc = YAML::Load(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_YamlParseStyleFile)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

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
    state.SetComplexityN(count);
}
BENCHMARK(BM_KSMLAddChildUniqueKeys)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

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
    state.SetComplexityN(count);
}
BENCHMARK(BM_KSMLParseAndEmitSettings)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// Many widgets of one class under one style node: repeated tags that are no
// keys accumulate, the file's nodes read and written back.
static void BM_KSMLRepeatedSiblingNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::string text = "Panel < UIWidget\n";
    for (int i = 0; i < count; ++i)
        text += "  Label\n    id: l" + std::to_string(i) + "\n";
    for (auto _ : state) {
        std::istringstream in(text);
        auto doc = KSMLDocument::parse(in, "/panel.ksui");
        benchmark::DoNotOptimize(doc->emit());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}
BENCHMARK(BM_KSMLRepeatedSiblingNodes)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
