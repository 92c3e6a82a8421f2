#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include <yaml-cpp/yaml.h>

#include "framework/core/logger.h"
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

namespace {

KSMLDocumentPtr parseQuietly(const std::string& text, const char* source)
{
    // The forward references of the chains below log one line each; only
    // the reading is measured.
    const Fw::LogLevel level = g_logger.getLevel();
    g_logger.setLevel(Fw::LogFatal);
    std::istringstream in(text);
    auto doc = KSMLDocument::parse(in, source);
    g_logger.setLevel(level);
    return doc;
}

} // namespace

// A chain of N variables, each naming the next, used N times from its head
// and from every link: each link is followed once, not once per use.
static void BM_KSMLVariableChainUsedOften(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "&v" + std::to_string(i) + ": $v" + std::to_string(i + 1) + "\n";
    text += "&v" + std::to_string(count) + ": end\n";
    for (int i = 0; i < count; ++i)
        text += "u" + std::to_string(i) + ": $v" + std::to_string(i % 2 ? 0 : i) + "\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseQuietly(text, "/chain.ksml"));
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}
BENCHMARK(BM_KSMLVariableChainUsedOften)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// N globals, then N nodes each opening a scope with one variable of its own
// and a use of a global: a scope costs its own definitions.
static void BM_KSMLScopesOverManyGlobals(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "&g" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    for (int i = 0; i < count; ++i)
        text += "n" + std::to_string(i) + "\n  &own: x\n  a: $own\n  b: $g" + std::to_string(i) + "\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseQuietly(text, "/scopes.ksml"));
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}
BENCHMARK(BM_KSMLScopesOverManyGlobals)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// N repeated entries a, then the key a; then N keys after a long list of
// other siblings, and runs of a tag repeated twice and then keyed: every
// replacement and removal costs what it moves.
static void BM_KSMLKeysAfterRepeatedEntries(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "a\nb\n";
    text += "a: 1\n";
    for (int i = 0; i < count; ++i)
        text += "k: " + std::to_string(i) + "\n";
    for (int i = 0; i < count / 4; ++i) {
        const std::string tag = "c" + std::to_string(i);
        text += tag + "\n" + tag + "\n" + tag + ": 1\n";
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(parseQuietly(text, "/keys.ksml"));
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}
BENCHMARK(BM_KSMLKeysAfterRepeatedEntries)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// N tags, each written twice without a colon, and only after all of them
// each once as a key: every key replaces the first of its entries and drops
// the second, far apart in one long sibling list.
static void BM_KSMLKeysAfterAllTheirRepeats(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::string text;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count; ++i)
            text += "t" + std::to_string(i) + "\n";
    for (int i = 0; i < count; ++i)
        text += "t" + std::to_string(i) + ": 1\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseQuietly(text, "/repeats.ksml"));
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}
BENCHMARK(BM_KSMLKeysAfterAllTheirRepeats)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// A chain of N variables, used once in each of N scopes that binds the
// chain's last name again: each use ends in its own scope's value, and the
// links before that name are the same every time.
static void BM_KSMLChainUsedInScopesThatRebindItsEnd(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string last = "&v" + std::to_string(count) + ": ";
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "&v" + std::to_string(i) + ": $v" + std::to_string(i + 1) + "\n";
    text += last + "end\n";
    for (int i = 0; i < count; ++i)
        text += "s" + std::to_string(i) + "\n  " + last + "end" + std::to_string(i) + "\n  u: $v0\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseQuietly(text, "/rebound.ksml"));
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}
BENCHMARK(BM_KSMLChainUsedInScopesThatRebindItsEnd)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
