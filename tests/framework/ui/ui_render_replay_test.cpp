#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_progress_rect.h"
#include "ui_draw_helpers.h"

namespace {

// Everything the main thread draws for a list: per object its state and
// every vertex and texture coordinate, one line each.
std::string describeDrawn(const std::vector<DrawPool::DrawObject>& objects)
{
    std::string text;
    for (const DrawPool::DrawObject& object : objects) {
        if (object.action) {
            text += "action\n";
            continue;
        }
        if (!object.coords)
            continue;
        const DrawPool::State& s = object.state;
        const Rect& clip = s.clipRect;
        fmt::format_to(std::back_inserter(text), "colour {:08x} opacity {} clip {} {} {} {} transform {:x} texture {}/{} {}:", s.color.rgba(), s.opacity,
                       clip.left(), clip.top(), clip.right(), clip.bottom(), s.transformMatrix.hash(), static_cast<const void*>(s.texture.get()),
                       s.textureId, s.textureMatrixId);
        for (const VertexArray* array : {&object.coords->getVertexArray(), &object.coords->getTextureCoordArray()}) {
            text += " |";
            for (size_t i = 0; i < array->size(); ++i)
                fmt::format_to(std::back_inserter(text), " {}", (*array)[i]);
        }
        text += "\n";
    }
    return text;
}

// The root under the interface with a chain of three widgets down to a deep
// one that has every part: background, image, icon, text and border, and a
// sibling it overlaps.
class RenderReplayTest : public UIDrawTest
{
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        if (IsSkipped())
            return;
        put("fonts/blocks.png", solidPng(128, 140, 255, 255, 255));
        put("fonts/blocks.ksfont", "Font\n  name: blocks\n  texture: blocks.png\n  glyph-size: 8 10\n  height: 10\n  fixed-glyph-width: 8\n");
        ASSERT_TRUE(g_fonts.importFont("/fonts/blocks"));
        m_image = put("image.png", solidPng(16, 16, 0, 200, 0));
        m_other = put("other.png", solidPng(16, 16, 200, 0, 200));
        m_iconPath = put("icon.png", solidPng(8, 8, 0, 0, 250));
        buildTree();
    }
    void TearDown() override
    {
        g_ui.setDebugBoxesDrawing(false);
        g_fonts.clearFonts();
        UIDrawTest::TearDown();
    }

    void buildTree()
    {
        g_ui.terminate();
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, m_size.width(), m_size.height()));
        m_outer = child(g_ui.getRootWidget(), Rect(10, 10, 200, 150));
        m_mid = child(m_outer, Rect(20, 20, 160, 110));
        m_deep = child(m_mid, Rect(30, 30, 80, 60));
        m_sibling = child(m_mid, Rect(90, 50, 40, 40));
        m_sibling->setBackgroundColor(Color(90, 90, 90));
        m_deep->setBackgroundColor(Color::red);
        m_deep->setBorderWidth(1);
        m_deep->setBorderColor(Color::yellow);
        m_deep->setImageSource(m_image);
        m_deep->setIcon(m_iconPath);
        m_deep->setFont("blocks");
        m_deep->setText("ab");
        pump();
    }

public:
    static UIWidgetPtr child(const UIWidgetPtr& parent, const Rect& rect)
    {
        auto widget = make();
        parent->addChild(widget);
        widget->setRect(rect);
        return widget;
    }

protected:
    static DrawPool* foreground() { return g_drawPool.get(DrawPoolType::FOREGROUND); }

    // One frame of the loop once a hand-over is due (as after the refresh
    // delay): the interface rendered, then drawn by the main thread.
    // Returns what the main thread drew.
    std::string frame()
    {
        foreground()->requestRepaint();
        g_ui.render(DrawPoolType::FOREGROUND);
        drawFrame();
        return describeDrawn(foreground()->getDrawingObjects());
    }
    // Frames until the atlas holds every texture drawn, so that the
    // recording no longer changes by itself.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            frame();
    }
    // The same frame recorded from the tree, for comparison.
    std::string freshFrame()
    {
        g_ui.noteDrawChange();
        return frame();
    }

public:
    // Read by the cases' changes.
    std::string m_image, m_other, m_iconPath;
    UIWidgetPtr m_outer, m_mid, m_deep, m_sibling;
};

TEST_F(RenderReplayTest, EveryDrawnChangeOfADeepWidgetShowsInTheNextFrame)
{
    struct Case
    {
        const char* what;
        std::function<void(RenderReplayTest&)> change;
    };
    const Case cases[] = {
        {"moved", [](RenderReplayTest& t) { t.m_deep->setX(t.m_deep->getX() + 3); }},
        {"resized", [](RenderReplayTest& t) { t.m_deep->resize(70, 60); }},
        {"background colour", [](RenderReplayTest& t) { t.m_deep->setBackgroundColor(Color::blue); }},
        {"background rect", [](RenderReplayTest& t) { t.m_deep->setBackgroundRect(Rect(2, 2, 20, 20)); }},
        {"border width", [](RenderReplayTest& t) { t.m_deep->setBorderWidth(3); }},
        {"border colour", [](RenderReplayTest& t) { t.m_deep->setBorderColor(Color::white); }},
        {"image source", [](RenderReplayTest& t) { t.m_deep->setImageSource(t.m_other); }},
        {"image colour", [](RenderReplayTest& t) { t.m_deep->setImageColor(Color(255, 255, 255, 128)); }},
        {"image clip", [](RenderReplayTest& t) { t.m_deep->setImageClip(Rect(0, 0, 8, 8)); }},
        {"image border", [](RenderReplayTest& t) { t.m_deep->setImageBorder(2); }},
        {"image repeated", [](RenderReplayTest& t) { t.m_deep->setImageRepeated(true); }},
        {"icon colour", [](RenderReplayTest& t) { t.m_deep->setIconColor(Color::green); }},
        {"icon offset", [](RenderReplayTest& t) { t.m_deep->setIconOffset(Point(4, 1)); }},
        {"icon removed", [](RenderReplayTest& t) { t.m_deep->setIcon(""); }},
        {"text", [](RenderReplayTest& t) { t.m_deep->setText("abc"); }},
        {"text colour", [](RenderReplayTest& t) { t.m_deep->setColor(Color::green); }},
        {"text alignment", [](RenderReplayTest& t) { t.m_deep->setTextAlign(Fw::AlignTopLeft); }},
        {"text offset", [](RenderReplayTest& t) { t.m_deep->setTextOffset(Point(2, 3)); }},
        {"font scale", [](RenderReplayTest& t) { t.m_deep->setFontScale(2.0f); }},
        {"hidden", [](RenderReplayTest& t) { t.m_deep->hide(); }},
        {"display none", [](RenderReplayTest& t) { t.m_deep->setDisplay(DisplayNone); }},
        {"opacity", [](RenderReplayTest& t) { t.m_deep->setOpacity(0.5f); }},
        {"opacity of an ancestor", [](RenderReplayTest& t) { t.m_outer->setOpacity(0.5f); }},
        {"rotation", [](RenderReplayTest& t) { t.m_deep->setRotation(90.0f); }},
        {"draw order", [](RenderReplayTest& t) { t.m_deep->setBackgroundDrawOrder(3); }},
        {"raised above its sibling", [](RenderReplayTest& t) { t.m_mid->raiseChild(t.m_deep); }},
        {"sibling lowered", [](RenderReplayTest& t) { t.m_mid->lowerChild(t.m_sibling); }},
        {"removed", [](RenderReplayTest& t) { t.m_mid->removeChild(t.m_deep); }},
        {"child added", [](RenderReplayTest& t) { child(t.m_deep, Rect(35, 35, 5, 5))->setBackgroundColor(Color::white); }},
        {"parent clips", [](RenderReplayTest& t) { t.m_mid->setClipping(true); }},
        {"ancestor rotated", [](RenderReplayTest& t) { t.m_outer->setRotation(45.0f); }},
        {"debug boxes", [](RenderReplayTest&) { g_ui.setDebugBoxesDrawing(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same tree.
        g_ui.setDebugBoxesDrawing(false);
        buildTree();
        settle();
        const std::string before = frame();
        ASSERT_EQ(frame(), before) << "an unchanged tree shows the same frame";

        c.change(*this);
        pump();
        EXPECT_NE(frame(), before);
        settle();
        const std::string shown = frame();
        EXPECT_EQ(shown, freshFrame()) << "what is shown after the change is what the tree records";
    }
}

// A tree of clipping parents with padding: the children's clip follows the
// padding.
TEST_F(RenderReplayTest, PaddingOfAClippingParentShowsInTheNextFrame)
{
    m_mid->setClipping(true);
    pump();
    settle();
    const std::string before = frame();
    m_mid->setPadding(12);
    pump();
    EXPECT_NE(frame(), before);
    settle();
    const std::string shown = frame();
    EXPECT_EQ(shown, freshFrame());
}

TEST_F(RenderReplayTest, AnUnchangedTreeShowsItsRecordingAgainWithoutRecordingIt)
{
    settle();
    frame();
    DrawPool* pool = foreground();
    const std::vector<DrawPool::DrawObject>& drawn = pool->getDrawingObjects();
    ASSERT_FALSE(drawn.empty());
    const std::string picture = describeDrawn(drawn);
    const DrawPool::DrawObject* first = drawn.data();

    // Within the refresh delay nothing is handed over.
    g_ui.render(DrawPoolType::FOREGROUND);
    EXPECT_FALSE(pool->hasFrame());

    // Once a hand-over is due the main thread draws the same list again, into
    // a framebuffer whose picture was lost meanwhile.
    pool->getFrameBuffer()->bind();
    g_painter->clear(Color::blue);
    pool->getFrameBuffer()->release();
    pool->requestRepaint();
    g_ui.render(DrawPoolType::FOREGROUND);
    EXPECT_TRUE(pool->hasFrame());
    EXPECT_EQ(pool->objectCount(), 0u);
    drawFrame();
    EXPECT_EQ(pool->getDrawingObjects().data(), first) << "the list drawn is the one recorded, not a new recording";
    EXPECT_EQ(describeDrawn(pool->getDrawingObjects()), picture);
    EXPECT_EQ(pixel(45, 45), (std::array<int, 3>{0, 200, 0})); // the deep widget's image
}

// Whatever else records the pool, the tree's next frame is its own.
TEST_F(RenderReplayTest, AFrameRecordedByOthersIsNotReplayedAsTheTrees)
{
    settle();
    const std::string tree = frame();
    foreground()->requestRepaint();
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [] { g_drawPool.addFilledRect(Rect(0, 0, 10, 10), Color::blue); });
    drawFrame();
    ASSERT_NE(describeDrawn(foreground()->getDrawingObjects()), tree);
    EXPECT_EQ(frame(), tree);

    // Draws recorded into the pool outside any recording go out with the
    // tree's next recording.
    g_drawPool.select(DrawPoolType::FOREGROUND);
    g_drawPool.addFilledRect(Rect(0, 0, 10, 10), Color::blue);
    g_drawPool.resetSelection();
    EXPECT_NE(frame(), tree);
}

// Widgets of the drawing classes draw what changes without telling the
// tree (clocks, animations, the game): a tree holding one is recorded for
// every frame.
TEST_F(RenderReplayTest, ATreeWithAWidgetOfADrawingClassIsRecordedEveryFrame)
{
    registerTestWidgetClass("UIProgressRect");
    auto progress = track(std::make_shared<UIProgressRect>());
    m_mid->addChild(progress);
    progress->setRect(Rect(140, 100, 20, 20));
    progress->setBackgroundColor(Color::blue);
    pump();
    settle();
    frame();
    const DrawPool::DrawObject* first = foreground()->getDrawingObjects().data();
    frame();
    EXPECT_NE(foreground()->getDrawingObjects().data(), first);

    progress->hide();
    pump();
    frame();
    frame();
    first = foreground()->getDrawingObjects().data();
    frame();
    EXPECT_EQ(foreground()->getDrawingObjects().data(), first) << "a hidden one is not drawn, so the tree replays";
}

// A change of the viewport moves the composition: the frame is recorded.
TEST_F(RenderReplayTest, ANewViewportIsRecorded)
{
    settle();
    frame();
    const DrawPool::DrawObject* first = foreground()->getDrawingObjects().data();
    g_graphics.resize(Size(m_size.width() - 10, m_size.height()));
    frame();
    EXPECT_NE(foreground()->getDrawingObjects().data(), first);
    g_graphics.resize(m_size);
}

} // namespace
