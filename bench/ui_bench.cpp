#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <vector>

#include "framework/core/event_dispatcher.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_manager.h"
#include "framework/ksml/ksml_document.h"
#include "framework/lua/lua_interface.h"
#include "framework/platform/platform_window.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_vertical_layout.h"
#include "framework/ui/ui_widget.h"
#include "support/bench_window.h"

namespace {

constexpr int Children = 1000;
constexpr int ChildHeight = 12;
constexpr int Spacing = 2;

void setUpState()
{
    g_lua.init();
    g_lua.registerClass("UIWidget");
    g_lua.registerClass("UILayout");
    g_lua.registerClass("UIBoxLayout", "UILayout");
    g_lua.registerClass("UIVerticalLayout", "UIBoxLayout");
    g_lua.registerClass("UIAnchorLayout", "UILayout");
    g_dispatcher.init();
}

UIWidgetPtr makeColumn(bool vertical)
{
    auto parent = std::make_shared<UIWidget>();
    parent->setRect(Rect(0, 0, 300, 20000));
    if (vertical) {
        auto layout = std::make_shared<UIVerticalLayout>(nullptr);
        layout->setSpacing(Spacing);
        parent->setLayout(layout);
    }
    for (int i = 0; i < Children; ++i) {
        auto child = std::make_shared<UIWidget>();
        child->setRect(Rect(0, 0, 300, ChildHeight));
        parent->addChild(child);
    }
    g_dispatcher.poll();
    return parent;
}

// One parent: n children added, read back by index, then removed all at
// once, or one by one from the front and from the back.
void childrenAddRemove(benchmark::State& state, int removal)
{
    setUpState();
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<UIWidgetPtr> children;
    for (size_t i = 0; i < count; ++i)
        children.push_back(std::make_shared<UIWidget>());
    for (auto _ : state) {
        const auto parent = std::make_shared<UIWidget>();
        for (const UIWidgetPtr& child : children)
            parent->addChild(child);
        benchmark::DoNotOptimize(children[count / 2]->getChildIndex());
        if (removal == 0)
            parent->removeChildren();
        else
            for (size_t i = 0; i < count; ++i)
                parent->removeChild(removal == 1 ? children[i] : children[count - 1 - i]);
        // Torn down as the client tears a widget down: a parent and its
        // layout hold each other until then.
        parent->destroy();
        g_dispatcher.poll();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetComplexityN(static_cast<int64_t>(count));
    children.clear();
    g_lua.terminate();
}
void BM_ChildrenAddThenRemoveAll(benchmark::State& state) { childrenAddRemove(state, 0); }
void BM_ChildrenAddThenRemoveFromTheFront(benchmark::State& state) { childrenAddRemove(state, 1); }
void BM_ChildrenAddThenRemoveFromTheBack(benchmark::State& state) { childrenAddRemove(state, 2); }

// Each pass moves every child by one pixel: the layout places them from the
// parent's padding, and the deferred pass announces the new rects.
void BM_VerticalLayout1000(benchmark::State& state)
{
    setUpState();
    const UIWidgetPtr parent = makeColumn(true);
    int padding = 0;
    for (auto _ : state) {
        padding ^= 1;
        parent->setPaddingTop(padding);
        g_dispatcher.poll();
    }
    parent->destroy();
    g_dispatcher.poll();
    g_lua.terminate();
}
BENCHMARK(BM_VerticalLayout1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChildrenAddThenRemoveAll)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChildrenAddThenRemoveFromTheFront)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChildrenAddThenRemoveFromTheBack)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);

// The reference: the same rects computed in a plain loop and set on each
// child of a widget whose layout places nothing, then the same pass.
void BM_DirectRects1000(benchmark::State& state)
{
    setUpState();
    const UIWidgetPtr parent = makeColumn(false);
    int padding = 0;
    for (auto _ : state) {
        padding ^= 1;
        const Rect& area = parent->getRect();
        int y = area.top() + padding;
        for (const UIWidgetPtr& child : parent->getChildren()) {
            child->setRect(Rect(area.left(), y, area.width(), ChildHeight));
            y += ChildHeight + Spacing;
        }
        g_dispatcher.poll();
    }
    parent->destroy();
    g_dispatcher.poll();
    g_lua.terminate();
}
BENCHMARK(BM_DirectRects1000)->Unit(benchmark::kMicrosecond);

KSMLNodePtr fiveStateStyle()
{
    std::istringstream in("Button\n"
                          "  color: white\n"
                          "  opacity: 1\n"
                          "  size: 10 10\n"
                          "  $hover !disabled\n"
                          "    color: yellow\n"
                          "  $pressed\n"
                          "    color: red\n"
                          "  $focus\n"
                          "    opacity: 0.5\n"
                          "  $disabled\n"
                          "    color: grey\n"
                          "  $checked\n"
                          "    size: 12 12\n");
    return KSMLDocument::parse(in, "/bench.ksui")->at("Button");
}

// A hover going on and off: two recomputations of the state style.
void BM_UpdateStyleHoverOnOff(benchmark::State& state)
{
    setUpState();
    auto widget = std::make_shared<UIWidget>();
    widget->setStyleFromNode(fiveStateStyle());
    for (auto _ : state) {
        widget->setState(Fw::HoverState, true);
        widget->setState(Fw::HoverState, false);
    }
    widget->destroy();
    g_lua.terminate();
}
BENCHMARK(BM_UpdateStyleHoverOnOff);

// The reference: applying the base style once.
void BM_ApplyBaseStyle(benchmark::State& state)
{
    setUpState();
    auto widget = std::make_shared<UIWidget>();
    const KSMLNodePtr style = fiveStateStyle();
    for (auto _ : state)
        widget->applyStyle(style);
    widget->destroy();
    g_lua.terminate();
}
BENCHMARK(BM_ApplyBaseStyle);

// Reaches the window's own setter of its last mouse position, which the
// hover recomputation reads.
struct WindowMouse : PlatformWindow
{
    static void set(const Point& pos) { (g_window.*&WindowMouse::setMousePos)(pos); }
};

constexpr int TreeColumns = 20;
constexpr int TreeRows = 10;
constexpr int TreeDepth = 10;

// 2,000 widgets under the root: a grid of 200 cells, each a chain of ten
// nested widgets, so the tree is ten deep and the pointer lies in one chain.
void buildWideTree()
{
    setUpState();
    g_ui.init();
    g_ui.resize(Size(TreeColumns * 40, TreeRows * 60));
    for (int row = 0; row < TreeRows; ++row) {
        for (int column = 0; column < TreeColumns; ++column) {
            UIWidgetPtr parent = g_ui.getRootWidget();
            for (int level = 0; level < TreeDepth; ++level) {
                auto widget = std::make_shared<UIWidget>();
                parent->addChild(widget);
                widget->setRect(Rect(column * 40 + level, row * 60 + level * 2, 40 - 2 * level, 60 - 4 * level));
                parent = widget;
            }
        }
    }
    g_dispatcher.poll();
}

void tearDownWideTree()
{
    g_ui.terminate();
    g_dispatcher.poll();
    g_lua.terminate();
}

// Two points in different cells, so that every move changes the hovered
// widget.
const Point MovePoints[2] = {Point(5 * 40 + 20, 3 * 60 + 30), Point(14 * 40 + 20, 7 * 60 + 30)};

// A mouse move: the hover recomputation and the list of widgets offered the
// move, none of which takes it.
void BM_MouseMove2000(benchmark::State& state)
{
    buildWideTree();
    InputEvent event;
    int which = 0;
    for (auto _ : state) {
        which ^= 1;
        event.reset(Fw::MouseMoveInputEvent);
        event.mousePos = MovePoints[which];
        event.mouseMoved = MovePoints[which] - MovePoints[which ^ 1];
        WindowMouse::set(event.mousePos);
        g_ui.inputEvent(event);
    }
    tearDownWideTree();
}
BENCHMARK(BM_MouseMove2000)->Unit(benchmark::kMicrosecond);

// The reference: finding the widget under the same points alone.
void BM_ChildByPos2000(benchmark::State& state)
{
    buildWideTree();
    int which = 0;
    for (auto _ : state) {
        which ^= 1;
        benchmark::DoNotOptimize(g_ui.getRootWidget()->recursiveGetChildByPos(MovePoints[which], false));
    }
    tearDownWideTree();
}
BENCHMARK(BM_ChildByPos2000)->Unit(benchmark::kMicrosecond);

// The window, graphics and the draw pools, opened once for the program by
// the first benchmark that records.
struct GlSession
{
    GlSession()
    {
        const Size size = benchsupport::openWindow();
        g_resources.init("bench_ui");
        g_graphics.resize(size);
        g_drawPool.init(0);
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(size);

        std::vector<uint8_t> pixels(size_t(ImageSide) * ImageSide * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 13);
        g_textures.addCached(ImagePath, std::make_shared<Texture>(std::make_shared<Image>(Size(ImageSide, ImageSide), 4, pixels.data())));
    }

    static constexpr int ImageSide = 16;
    static constexpr const char* ImagePath = "/bench/cell.png";
};

void openGl()
{
    static GlSession session;
}

constexpr int GridColumns = 40;
constexpr int GridRows = 25;
constexpr int CellSide = 24;

// 1,000 visible cells under the root, each with a background, a nine-slice
// image and a border.
void buildImageGrid()
{
    openGl();
    setUpState();
    g_ui.init();
    g_ui.resize(Size(GridColumns * CellSide, GridRows * CellSide));
    for (int row = 0; row < GridRows; ++row) {
        for (int column = 0; column < GridColumns; ++column) {
            auto cell = std::make_shared<UIWidget>();
            g_ui.getRootWidget()->addChild(cell);
            cell->setRect(Rect(column * CellSide, row * CellSide, CellSide, CellSide));
            cell->setBackgroundColor(Color(40, 40, 60));
            cell->setImageSource(GlSession::ImagePath);
            cell->setImageBorder(4);
            cell->setBorderWidth(1);
            cell->setBorderColor(Color(200, 200, 200));
        }
    }
    g_dispatcher.poll();
}

// One frame of an unchanged interface: the pool shows its last recording
// again.
void BM_RenderCached1000(benchmark::State& state)
{
    buildImageGrid();
    for (auto _ : state)
        g_ui.render(DrawPoolType::FOREGROUND);
    tearDownWideTree();
}
BENCHMARK(BM_RenderCached1000)->Unit(benchmark::kMicrosecond);

// The same frame recorded anew from the tree, as after any change: every
// image buffer is built once and recorded again.
void BM_RenderRecorded1000(benchmark::State& state)
{
    buildImageGrid();
    for (auto _ : state) {
        g_ui.noteDrawChange();
        g_ui.render(DrawPoolType::FOREGROUND);
    }
    tearDownWideTree();
}
BENCHMARK(BM_RenderRecorded1000)->Unit(benchmark::kMicrosecond);

// The reference: the same frame with every cached image rectangle emptied
// first, so that each image is built again.
void BM_RenderRebuild1000(benchmark::State& state)
{
    buildImageGrid();
    const UIWidgetList& cells = g_ui.getRootWidget()->getChildren();
    for (auto _ : state) {
        for (const UIWidgetPtr& cell : cells)
            cell->dropImageCache();
        g_ui.render(DrawPoolType::FOREGROUND);
    }
    tearDownWideTree();
}
BENCHMARK(BM_RenderRebuild1000)->Unit(benchmark::kMicrosecond);

} // namespace
