/*
 * Measures the conversions between text and colours or rectangles, and the splitting of separated
 * lists into strings, numbers and colours. Each benchmark builds its input ahead of the timed
 * loop, so the loop holds little besides the stdext call. Results go through DoNotOptimize, which
 * keeps the compiler from dropping calls whose results go unused.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "framework/stdext/color.h"
#include "framework/stdext/string.h"
#include "framework/stdext/text_form.h"

// Colour values as they appear in styles, layouts and pages.
static const std::vector<std::string>& colourTexts()
{
    static const std::vector<std::string> texts = {
        "#ffffff",          "#3f3f3fcc",        "white",          "darkGreen",    "alpha",
        "lightsteelblue",   "Orange",           "transparent",    "#f0a",         "rgb(255, 128, 0)",
        "rgba(0,0,0,0.5)",  "hsl(210, 50%, 40%)", "hsla(0, 100%, 50%, 0.25)", "#00000000", "yellowgreen",
    };
    return texts;
}

static void BM_ColorFromText(benchmark::State& state)
{
    const auto& texts = colourTexts();
    size_t i = 0;
    for (auto _ : state) {
        Color color;
        benchmark::DoNotOptimize(stdext::fromText(texts[i], color));
        benchmark::DoNotOptimize(color);
        // The 15 texts are taken in turn, so the reported time is an average over the forms and
        // not the cost of one.
        if (++i == texts.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColorFromText);

static void BM_ColorToText(benchmark::State& state)
{
    const Color color(0x80FF8C00u);
    for (auto _ : state) {
        std::string text;
        benchmark::DoNotOptimize(stdext::toText(color, text));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ColorToText);

static void BM_RectFromText(benchmark::State& state)
{
    const std::string texts[] = {"0 0 32 32", "-12 40 640 480", "5 5 1 1"};
    size_t i = 0;
    for (auto _ : state) {
        Rect rect;
        benchmark::DoNotOptimize(stdext::fromText(texts[i], rect));
        benchmark::DoNotOptimize(rect);
        i = (i + 1) % 3;
    }
}
BENCHMARK(BM_RectFromText);

// A module descriptor's dependency list, a sprite-sheet id list and an outfit colour row.
static void BM_Split(benchmark::State& state)
{
    const std::string dependencies = "game_interface, game_console, game_inventory, game_skills, game_battle, client_topmenu";
    for (auto _ : state)
        benchmark::DoNotOptimize(stdext::split(dependencies, ", "));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dependencies.size()));
}
BENCHMARK(BM_Split);

static void BM_SplitInt(benchmark::State& state)
{
    std::string ids;
    // Gives 1000, 1037 and so on up to 3331, each followed by a comma, so the list also ends with
    // a separator.
    for (int i = 0; i < 64; ++i)
        ids += std::to_string(1000 + i * 37) + ",";
    for (auto _ : state)
        benchmark::DoNotOptimize(stdext::split<int>(ids, ","));
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_SplitInt);

static void BM_SplitColor(benchmark::State& state)
{
    // The separator is a space, so the rgba form is written without any; with spaces inside it
    // would be cut apart.
    const std::string row = "#ff0000 #00ff00ff white darkGray rgba(10,20,30,0.5) lightblue";
    for (auto _ : state)
        benchmark::DoNotOptimize(stdext::split<Color>(row, " "));
    // Six is the number of colours in the row and has to change with it.
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_SplitColor);
