#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "framework/core/event_dispatcher.h"
#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_anchor_layout.h"
#include "framework/ui/ui_widget.h"

namespace {

void setUpLayoutState()
{
    g_lua.init();
    g_lua.registerClass("UIWidget");
    g_lua.registerClass("UILayout");
    g_lua.registerClass("UIAnchorLayout", "UILayout");
    g_dispatcher.init();
}

// Children hung one under the other by "prev" anchors, the first on the
// parent's top; each pass moves them all by one pixel through the parent's
// padding, then the dispatcher runs the geometry pass and the settling one.
void anchorChain(benchmark::State& state, int count)
{
    setUpLayoutState();
    auto parent = std::make_shared<UIWidget>();
    parent->setRect(Rect(0, 0, 300, 20000));
    auto layout = std::make_shared<UIAnchorLayout>(nullptr);
    parent->setLayout(layout);
    layout->disableUpdates();
    for (int i = 0; i < count; ++i) {
        auto child = std::make_shared<UIWidget>();
        child->setRect(Rect(0, 0, 300, 12));
        parent->addChild(child);
        layout->addAnchor(child, Fw::AnchorTop, i == 0 ? "parent" : "prev", i == 0 ? Fw::AnchorTop : Fw::AnchorBottom);
        layout->addAnchor(child, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    }
    layout->enableUpdates();
    layout->update();
    g_dispatcher.poll();
    int padding = 0;
    for (auto _ : state) {
        padding ^= 1;
        parent->setPaddingTop(padding);
        g_dispatcher.poll();
    }
    // The first child under the padding, each other on the bottom of the one
    // before, the last where the whole chain puts it.
    const UIWidgetList& children = parent->getChildren();
    bool chained = children.front()->getRect().top() == padding;
    for (size_t i = 1; i < children.size(); ++i)
        chained = chained && children[i]->getRect().top() == children[i - 1]->getRect().bottom();
    if (!chained || children.back()->getRect().top() != padding + 11 * (count - 1))
        state.SkipWithError("the chain did not follow the padding");
    parent->destroy();
    g_dispatcher.poll();
    g_lua.terminate();
}

void BM_AnchorChain1000(benchmark::State& state) { anchorChain(state, 1000); }
BENCHMARK(BM_AnchorChain1000)->Unit(benchmark::kMicrosecond);

void BM_AnchorChain10000(benchmark::State& state) { anchorChain(state, 10000); }
BENCHMARK(BM_AnchorChain10000)->Unit(benchmark::kMicrosecond);

// The same widgets moved by hand, as the scale reference of the chains:
// past the caches, every widget touched costs more however it is placed.
void directRects(benchmark::State& state, int count)
{
    setUpLayoutState();
    auto parent = std::make_shared<UIWidget>();
    parent->setRect(Rect(0, 0, 300, 20000));
    for (int i = 0; i < count; ++i) {
        auto child = std::make_shared<UIWidget>();
        child->setRect(Rect(0, i, 300, 12));
        parent->addChild(child);
    }
    g_dispatcher.poll();
    int padding = 0;
    for (auto _ : state) {
        padding ^= 1;
        int y = padding;
        for (const UIWidgetPtr& child : parent->getChildren())
            child->setRect(Rect(0, y++, 300, 12));
        g_dispatcher.poll();
    }
    parent->destroy();
    g_dispatcher.poll();
    g_lua.terminate();
}

void BM_DirectRectsChain1000(benchmark::State& state) { directRects(state, 1000); }
BENCHMARK(BM_DirectRectsChain1000)->Unit(benchmark::kMicrosecond);

void BM_DirectRectsChain10000(benchmark::State& state) { directRects(state, 10000); }
BENCHMARK(BM_DirectRectsChain10000)->Unit(benchmark::kMicrosecond);

// About 1 MB of chat-like text: coloured runs with text events inside.
const std::string& colouredMegabyte()
{
    static const std::string text = [] {
        std::string s;
        while (s.size() < (1u << 20))
            s += "{[text-event]Ann[/text-event], #ff8800}: walk north to the bridge and wait {there, red}. ";
        return s;
    }();
    return text;
}

void BM_ColoredText1MB(benchmark::State& state)
{
    setUpLayoutState();
    const std::string& text = colouredMegabyte();
    auto widget = std::make_shared<UIWidget>();
    widget->setEventListener(EVENT_TEXT_CLICK);
    for (auto _ : state) {
        widget->setColoredText(text, true);
        benchmark::DoNotOptimize(widget->getTextEvents().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    widget.reset();
    g_lua.terminate();
}
BENCHMARK(BM_ColoredText1MB)->Unit(benchmark::kMillisecond);

// The reference: one memchr pass over the same bytes for the opening braces.
void BM_MemchrPass1MB(benchmark::State& state)
{
    const std::string& text = colouredMegabyte();
    for (auto _ : state) {
        size_t count = 0;
        const char* at = text.data();
        const char* end = text.data() + text.size();
        while ((at = static_cast<const char*>(std::memchr(at, '{', static_cast<size_t>(end - at)))) != nullptr) {
            ++count;
            ++at;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MemchrPass1MB)->Unit(benchmark::kMillisecond);

} // namespace
