/*
 * Checks what widgets draw, in two ways. Most tests record the draw calls of a single widget or a
 * tree and compare their colours, rectangles and state; the particle tests and the last tree test
 * render through g_ui and the draw pools and read pixels back. Widgets are given distinct colours,
 * so a recorded draw can be traced to its widget by colour alone. Fonts, shaders, particles, the
 * clock and the UI root are globals shared between tests, so what a test changes there has to be
 * put back or rebuilt. Icon and shader lookups are queued, which is why pump() stands between
 * setting one and drawing it.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "framework/core/clock.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/graphics/particle_manager.h"
#include "framework/graphics/shader_manager.h"
#include "framework/html/html_node.h"
#include "framework/ksml/ksml_exception.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_particles.h"
#include "framework/ui/ui_progress_rect.h"
#include "framework/ui/ui_sprite.h"
#include "framework/ui/ui_text_edit.h"
#include "ui_draw_helpers.h"

namespace {

// The first recorded draw of that colour, or null.
const RecordedDraw* drawOf(const std::vector<RecordedDraw>& draws, const Color& color)
{
    // Matching is by exact colour and the first hit wins, so two widgets of one colour in a tree
    // cannot be told apart here. Give a new widget in a test a colour that no other widget in that
    // tree has.
    const auto it = std::find_if(draws.begin(), draws.end(), [&](const RecordedDraw& d) { return d.state.color == color; });
    // The pointer leads into the caller's vector. It dies when that vector is reassigned, as
    // `draws = recordTree(root)` does in some tests, so look the draw up again after recording
    // anew.
    return it == draws.end() ? nullptr : &*it;
}

// The particle widget's class, made by layout files.
void bindParticles();

// The particle helpers have an order: startParticleScreen() once per test, then for each row load
// a widget, call drawParticlesAfterThreeSteps(), destroy the widget and call restartParticles().
// Skipping the last two would carry the widget or its effect's age into the next row.
class WidgetDrawTest : public UIDrawTest
{
protected:
    void TearDown() override
    {
        // importBlocks() puts its font into the global g_fonts, which outlives the fixture.
        // GoogleTest runs TearDown even after a failed ASSERT, so the next test starts without
        // "blocks" in any case.
        g_fonts.clearFonts();
        UIDrawTest::TearDown();
    }
    // A font named "blocks" whose glyphs are solid blocks of 8 x 10.
    void importBlocks()
    {
        // A fully white sheet, so the glyph drawn for a character is a solid block and takes on
        // the text colour unchanged. At 8 x 10 per glyph the 128 x 140 image holds 16 columns and
        // 14 rows.
        put("fonts/blocks.png", solidPng(128, 140, 255, 255, 255));
        put("fonts/blocks.ksfont", "Font\n  name: blocks\n  texture: blocks.png\n  glyph-size: 8 10\n  height: 10\n  fixed-glyph-width: 8\n");
        // A failing ASSERT leaves this helper but not the test that called it; the test goes on
        // and then fails on its own text checks.
        ASSERT_TRUE(g_fonts.importFont("/fonts/blocks"));
    }
    // A widget filled with the colour, a child of the parent when given.
    static UIWidgetPtr filled(const UIWidgetPtr& parent, const Rect& rect, const Color& color)
    {
        auto widget = track(std::make_shared<UIWidget>());
        widget->setRect(rect);
        widget->setBackgroundColor(color);
        // Without a parent the widget stays detached, which is how the tests build the root they
        // hand to recordTree(). Children keep the order in which they are added, and rectangles
        // are in absolute coordinates, not relative to the parent.
        if (parent)
            parent->addChild(widget);
        return widget;
    }
    // A black 100 x 100 root and two effects of red squares that neither move
    // nor fade, one a burst: "big" (60 x 60) and "dot" (4 x 4).
    UIWidgetPtr startParticleScreen()
    {
        g_ui.init();
        bindParticles();
        // Layout files make their widgets through the class's Lua "create" function, so the plain
        // UIWidget boxes of the nested layouts need one too. The returned 1 tells Lua how many
        // values were pushed.
        g_lua.registerClassStaticFunction("UIWidget", "create", [](LuaInterface* lua) {
            lua->pushObject(std::make_shared<UIWidget>());
            return 1;
        });
        // With radius, velocity and acceleration at 0 and a burst of one, an effect is a single
        // red square centred on its position. The pixel tests can therefore name exact edges: a
        // "dot" centred on 29 covers 27..30, and a "big" one there covers -1..58.
        put("fx.ksps", "Particle\n  name: big\n  duration: 100\n  position-radius: 0\n  velocity: 0\n  acceleration: 0\n  size: 60 60\n"
                       "  colors: #ff0000ff\n"
                       "Particle\n  name: dot\n  duration: 100\n  position-radius: 0\n  velocity: 0\n  acceleration: 0\n  size: 4 4\n"
                       "  colors: #ff0000ff\n"
                       "Effect\n  name: big\n  System\n    Emitter\n      particle-type: big\n      burst-count: 1\n      burst-rate: 0.01\n"
                       "Effect\n  name: dot\n  System\n    Emitter\n      particle-type: dot\n      burst-count: 1\n      burst-rate: 0.01\n");
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void and this one returns the root.
        EXPECT_TRUE(g_particles.importParticle("/fx"));
        const UIWidgetPtr root = g_ui.getRootWidget();
        root->setRect(Rect(0, 0, 100, 100));
        root->setBackgroundColor(Color::black);
        return root;
    }

    // Moves the particles on by three fixed clock steps, then renders the UI and composes the
    // frame that pixel() reads. The time comes from g_clock.set() and not from real time, so the
    // outcome does not depend on the speed of the machine.
    void drawParticlesAfterThreeSteps()
    {
        for (int step = 1; step <= 3; ++step) {
            // Times are absolute, 500'020'000 up to 500'060'000, and not added to the current
            // clock. That is why restartParticles() sets the clock back to 500'000'000: otherwise
            // the first step of the next row would run backwards.
            g_clock.set(500'000'000 + step * 20'000);
            g_particles.poll();
        }
        // Asks for the repaint before rendering, so that the frame does not hang on the pool's
        // refresh delay having run out.
        g_drawPool.get(DrawPoolType::FOREGROUND)->requestRepaint();
        g_ui.render(DrawPoolType::FOREGROUND);
        drawFrame();
    }

    // The next row starts with the effects as imported and the clock at its start.
    static bool restartParticles()
    {
        g_particles.terminate();
        // The import result is returned instead of asserted here, so the caller can stop its own
        // test with ASSERT_TRUE when the effects did not come back.
        const bool imported = g_particles.importParticle("/fx");
        g_clock.set(500'000'000);
        return imported;
    }
};

TEST_F(WidgetDrawTest, BordersRecordOneRectanglePerSide)
{
    const UIWidgetPtr widget = make("w");
    widget->setRect(Rect(0, 0, 10, 10));
    widget->setBorderWidth(2);
    widget->setBorderColorTop(Color::red);
    widget->setBorderColorRight(Color::green);
    widget->setBorderColorBottom(Color::blue);
    widget->setBorderColorLeft(Color::yellow);
    const auto draws = record([&] { widget->drawSelf(DrawPoolType::FOREGROUND); });
    ASSERT_EQ(draws.size(), 4u);
    // Sides are drawn in the order top, right, bottom, left, and each spans the full edge, so
    // neighbours overlap in the corners and the later one shows. The right side starts at 0 + 10 -
    // 2 = 8; at (0, 0) the yellow left side lies over the red top one.
    const std::vector<std::pair<Color, Rect>> expected = {
        {Color::red, Rect(0, 0, 10, 2)},
        {Color::green, Rect(8, 0, 2, 10)},
        {Color::blue, Rect(0, 8, 10, 2)},
        {Color::yellow, Rect(0, 0, 2, 10)},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(draws[i].state.color, expected[i].first) << i;
        EXPECT_EQ(draws[i].rects, std::vector<Rect>{expected[i].second}) << i;
    }

    // A side of width 0 draws nothing; nothing at all for another pool.
    widget->setBorderWidthLeft(0);
    EXPECT_EQ(record([&] { widget->drawSelf(DrawPoolType::FOREGROUND); }).size(), 3u);
    EXPECT_TRUE(record([&] { widget->drawSelf(DrawPoolType::MAP); }).empty());
}

TEST_F(WidgetDrawTest, BackgroundGeometryAndThreshold)
{
    const UIWidgetPtr widget = make("w");
    widget->setRect(Rect(Point(100, 100), Point(199, 149)));
    const Color faint(1.0f, 0.0f, 0.0f, 0.002f);
    widget->setBackgroundColor(faint);
    EXPECT_TRUE(record([&] { widget->drawSelf(DrawPoolType::FOREGROUND); }).empty());
    // The alpha limit is drawSelf()'s decision. drawBackground() called directly still fills with
    // the same alpha of 0.002, so a caller that wants faint colours skipped has to check first.
    EXPECT_EQ(rectsOf(record([&] { widget->drawBackground(widget->getRect()); })), std::vector<Rect>{widget->getRect()});

    widget->setBackgroundColor(Color::red);
    // The first rect is the background rect, relative to the widget, and the second the area
    // filled. A rect built from two points includes both corners: (5, 5) to (14, 9) is 10 x 5, and
    // moved by the widget's (100, 100) it becomes (105, 105) to (114, 109). An empty rect at the
    // origin-less default means the whole widget.
    const std::vector<std::pair<Rect, Rect>> rows = {
        {Rect(), Rect(Point(100, 100), Point(199, 149))},
        {Rect(Point(5, 5), Point(14, 9)), Rect(Point(105, 105), Point(114, 109))},
        // Only an offset: the whole widget, shifted.
        {Rect(Point(5, 3), Point(4, 2)), Rect(Point(105, 103), Point(204, 152))},
    };
    for (const auto& [background, fill] : rows) {
        widget->setBackgroundRect(background);
        EXPECT_EQ(rectsOf(record([&] { widget->drawSelf(DrawPoolType::FOREGROUND); })), std::vector<Rect>{fill});
    }

    widget->setBackgroundDrawOrder(3);
    // The draw order is read inside the recording, while the pool that was drawn to is still the
    // current one. It must be back at FIRST after the background, or whatever is drawn next would
    // inherit the order 3.
    record([&] {
        widget->drawBackground(widget->getRect());
        EXPECT_EQ(g_drawPool.getCurrentPool()->getDrawOrder(), FIRST);
    });
}

TEST_F(WidgetDrawTest, IconPlacement)
{
    const UIWidgetPtr widget = make("w");
    widget->setRect(Rect(10, 10, 21, 21));
    widget->setIcon(put("icon.png", solidPng(4, 6, 0, 255, 0)));
    // The icon is not there yet: setIcon() only queues the lookup, and pump() lets it finish. The
    // clip then becomes the full size of the image, 4 x 6.
    EXPECT_FALSE(widget->getIcon());
    pump();
    ASSERT_TRUE(widget->getIcon());
    EXPECT_EQ(widget->getIconClip(), Rect(0, 0, 4, 6));

    // cw 3, ch 5; centre (19, 18)
    const std::vector<std::pair<Fw::AlignmentFlag, Rect>> rows = {
        {Fw::AlignNone, Rect(19, 18, 4, 6)},
        {Fw::AlignCenter, Rect(19, 18, 4, 6)},
        {Fw::AlignRightCenter, Rect(27, 18, 4, 6)},
        {Fw::AlignLeftCenter, Rect(10, 18, 4, 6)},
        {Fw::AlignTopLeft, Rect(10, 10, 4, 6)},
        {Fw::AlignBottomRight, Rect(27, 25, 4, 6)},
        {Fw::AlignTopCenter, Rect(19, 10, 4, 6)},
        {Fw::AlignLeft, Rect(0, 0, 4, 6)},
    };
    // The widget covers 10..30 both ways. Far edges are inclusive, so right alignment gives 30 - 3
    // = 27 and bottom alignment 30 - 5 = 25; the centre is 10 + (21 - 3) / 2 = 19 across and 10 +
    // (21 - 5) / 2 = 18 down. AlignLeft alone has no vertical part, matches no placement and
    // leaves the icon at (0, 0).
    for (const auto& [align, dest] : rows) {
        widget->setIconAlign(align);
        EXPECT_EQ(rectsOf(record([&] { widget->drawIcon(widget->getRect()); })), std::vector<Rect>{dest}) << int(align);
    }

    widget->setIconOffset(Point(1, 2));
    // The last row's AlignLeft is still set, yet an icon rect is placed from the widget's corner
    // and not by alignment: 10 + 1 + 2 = 13 across and 10 + 2 + 3 = 15 down, with the size taken
    // from the rect.
    widget->setIconRect(Rect(2, 3, 5, 5));
    EXPECT_EQ(rectsOf(record([&] { widget->drawIcon(widget->getRect()); })), std::vector<Rect>{Rect(13, 15, 5, 5)});

    widget->setIcon("/missing-dir/none.png");
    pump();
    // A failed lookup clears the icon that was shown before instead of keeping it, and logs the
    // failure once.
    EXPECT_FALSE(widget->getIcon());
    EXPECT_EQ(logged("Unable to load texture"), 1u);
}

TEST_F(WidgetDrawTest, RenderRecordsOnlyTheForegroundPool)
{
    g_ui.init();
    const UIWidgetPtr root = g_ui.getRootWidget();
    root->setRect(Rect(0, 0, 50, 50));
    filled(root, Rect(5, 5, 10, 10), Color::red);
    DrawPool* foreground = g_drawPool.get(DrawPoolType::FOREGROUND);
    // Drops anything already recorded, so the hasFrame() checks below speak about these render
    // calls alone.
    foreground->clearObjects();
    for (const DrawPoolType type : {DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP}) {
        g_ui.render(type);
        EXPECT_FALSE(foreground->hasFrame());
        EXPECT_FALSE(g_drawPool.get(type)->hasFrame());
    }
    foreground->requestRepaint();
    g_ui.render(DrawPoolType::FOREGROUND);
    ASSERT_TRUE(foreground->hasFrame());
    EXPECT_EQ(foreground->getReadyObjects().size(), 2u); // the fill and the composition
}

TEST_F(WidgetDrawTest, RepaintRequestMovesTheTimerBack)
{
    DrawPool* foreground = g_drawPool.get(DrawPoolType::FOREGROUND);
    // Uses up a request that may still be pending; otherwise canRepaint() could be true before the
    // widget has asked for anything.
    foreground->takeRepaintRequest();
    EXPECT_FALSE(foreground->canRepaint());
    make("w")->requestRepaint();
    // The refresh delay of 100 ms counts as elapsed at once.
    EXPECT_TRUE(foreground->canRepaint());
}

TEST_F(WidgetDrawTest, ShaderLookupsAreOrdered)
{
    const auto program = std::make_shared<PainterShaderProgram>();
    g_shaders.registerShader("glow", program);
    const UIWidgetPtr widget = make("w");
    widget->setRect(Rect(0, 0, 4, 4));
    widget->setBackgroundColor(Color::red);

    widget->setShader("glow");
    EXPECT_FALSE(widget->hasShader());
    pump();
    ASSERT_TRUE(widget->hasShader());
    record([&] {
        widget->drawSelf(DrawPoolType::FOREGROUND);
        // The program must not stay set on the pool after drawSelf(), or the widgets drawn next
        // would go through it as well. The check sits inside the recording because the current
        // pool is the one just drawn to.
        EXPECT_EQ(g_drawPool.getCurrentPool()->getShaderProgram(), nullptr);
    });

    // A later empty name wins over the lookup still queued.
    widget->setShader("glow");
    // Clearing takes effect at once, while a named shader waits for pump(). The "glow" lookup
    // queued just before still runs in that pump, and must notice that a newer call has replaced
    // it.
    widget->setShader("");
    EXPECT_FALSE(widget->hasShader());
    pump();
    EXPECT_FALSE(widget->hasShader());

    widget->setShader("glow");
    pump();
    widget->setShader("nosuch");
    // Until the lookup of the new name has run, the old shader stays in use. Only when the name
    // turns out to be unknown is it dropped.
    EXPECT_TRUE(widget->hasShader());
    pump();
    EXPECT_FALSE(widget->hasShader());
}

TEST_F(WidgetDrawTest, ChildrenDrawWithTheSmallestOpacityOfTheirChain)
{
    const UIWidgetPtr root = filled(nullptr, Rect(0, 0, 100, 100), Color::white);
    const UIWidgetPtr parent = filled(root, Rect(0, 0, 50, 50), Color::red);
    // Opacities combine by minimum and not by product: the green child at 0.8 under this 0.5 draws
    // at 0.5, not 0.4, and the blue one at 0.3 keeps 0.3.
    parent->setOpacity(0.5f);
    const UIWidgetPtr light = filled(parent, Rect(0, 0, 10, 10), Color::green);
    light->setOpacity(0.8f);
    const UIWidgetPtr dim = filled(parent, Rect(10, 0, 10, 10), Color::blue);
    dim->setOpacity(0.3f);
    const UIWidgetPtr faint = filled(root, Rect(60, 0, 10, 10), Color::yellow);
    // The two values sit on either side of the limit for drawing at all: 0.003 is skipped
    // altogether, 0.004 is drawn and keeps its opacity unrounded.
    faint->setOpacity(0.003f);
    const UIWidgetPtr seen = filled(root, Rect(70, 0, 10, 10), Color::teal);
    seen->setOpacity(0.004f);

    const auto draws = recordTree(root);
    ASSERT_TRUE(drawOf(draws, Color::red) && drawOf(draws, Color::green) && drawOf(draws, Color::blue) && drawOf(draws, Color::teal));
    EXPECT_FLOAT_EQ(drawOf(draws, Color::white)->state.opacity, 1.0f);
    EXPECT_FLOAT_EQ(drawOf(draws, Color::red)->state.opacity, 0.5f);
    EXPECT_FLOAT_EQ(drawOf(draws, Color::green)->state.opacity, 0.5f);
    EXPECT_FLOAT_EQ(drawOf(draws, Color::blue)->state.opacity, 0.3f);
    EXPECT_FLOAT_EQ(drawOf(draws, Color::teal)->state.opacity, 0.004f);
    EXPECT_EQ(drawOf(draws, Color::yellow), nullptr);
}

TEST_F(WidgetDrawTest, VisibilityRectanglesAndOverflow)
{
    const UIWidgetPtr root = filled(nullptr, Rect(0, 0, 100, 100), Color::white);
    const UIWidgetPtr parent = filled(root, Rect(0, 0, 50, 50), Color::red);
    const UIWidgetPtr outside = filled(parent, Rect(70, 70, 10, 10), Color::green);
    const UIWidgetPtr invalid = filled(parent, Rect(), Color::blue);
    const UIWidgetPtr hidden = filled(parent, Rect(0, 0, 5, 5), Color::yellow);
    hidden->hide();
    const UIWidgetPtr none = filled(parent, Rect(0, 0, 5, 5), Color::teal);
    none->setDisplay(DisplayNone);
    // Asking for visibility does not bring back a widget whose display is none; teal has to stay
    // absent from the draws.
    none->setVisible(true);

    // Hidden overflow, the default: what lies outside is skipped.
    auto draws = recordTree(root);
    EXPECT_EQ(drawOf(draws, Color::green), nullptr);
    EXPECT_EQ(drawOf(draws, Color::blue), nullptr);
    EXPECT_EQ(drawOf(draws, Color::yellow), nullptr);
    EXPECT_EQ(drawOf(draws, Color::teal), nullptr);

    // Visible overflow draws it; an HTML child goes on with an invalid rect.
    parent->setOverflow(0);
    invalid->setHtmlNode(std::make_shared<HtmlNode>());
    // The widget's own rect is empty, so the background rect supplies the 3 x 3 area that makes a
    // blue draw appear.
    invalid->setBackgroundRect(Rect(0, 0, 3, 3));
    draws = recordTree(root);
    ASSERT_TRUE(drawOf(draws, Color::green));
    EXPECT_EQ(drawOf(draws, Color::green)->rects, std::vector<Rect>{Rect(70, 70, 10, 10)});
    EXPECT_TRUE(drawOf(draws, Color::blue));
}

TEST_F(WidgetDrawTest, ClippingIsSetForChildrenAndUndone)
{
    const UIWidgetPtr root = filled(nullptr, Rect(0, 0, 100, 100), Color::white);
    const UIWidgetPtr box = filled(root, Rect(10, 10, 40, 40), Color::red);
    box->setClipping(true);
    box->setPadding(5);
    const UIWidgetPtr inner = filled(box, Rect(12, 12, 60, 60), Color::green);
    const UIWidgetPtr after = filled(root, Rect(80, 80, 10, 10), Color::blue);

    auto draws = recordTree(root);
    // The box's own background is clipped to its full rect, its children to the padding rect: 10 +
    // 5 = 15 at the corner and 40 - 2 * 5 = 30 in size. The blue sibling drawn afterwards has an
    // empty clip again, so the box's clip does not leak.
    EXPECT_EQ(drawOf(draws, Color::red)->state.clipRect, Rect(10, 10, 40, 40));
    EXPECT_EQ(drawOf(draws, Color::green)->state.clipRect, Rect(15, 15, 30, 30));
    EXPECT_EQ(drawOf(draws, Color::blue)->state.clipRect, Rect());

    // A padding rect apart from the visible rect leaves the children unclipped.
    box->setPadding(0);
    // The left padding puts the inner area at x = 110, past the box's right edge at 49, so the two
    // rects have nothing in common. The 0 set first clears the other three sides.
    box->setPaddingLeft(100);
    draws = recordTree(root);
    EXPECT_EQ(drawOf(draws, Color::green)->state.clipRect, Rect());
}

TEST_F(WidgetDrawTest, RotationTurnsAboutTheCentreAndIsUndone)
{
    const UIWidgetPtr root = filled(nullptr, Rect(0, 0, 100, 100), Color::white);
    const UIWidgetPtr turned = filled(root, Rect(10, 10, 10, 10), Color::red);
    turned->setRotation(90.0f);
    const UIWidgetPtr after = filled(root, Rect(30, 30, 10, 10), Color::blue);

    DrawPool expected(DrawPoolType::FOREGROUND);
    const Matrix3 identity = expected.getTransformMatrix();
    // The matrices are compared with ==, so the angle is computed in double and cast to float
    // last; another order of rounding could differ in the final bit. The centre is the integer
    // one: (10 + 19) / 2 = 14, not 14.5.
    expected.rotate(14.0f, 14.0f, static_cast<float>(90.0 * static_cast<double>(3.14159265f) / 180.0));

    const auto draws = recordTree(root);
    EXPECT_TRUE(drawOf(draws, Color::red)->state.transformMatrix == expected.getTransformMatrix());
    EXPECT_TRUE(drawOf(draws, Color::blue)->state.transformMatrix == identity);
}

TEST_F(WidgetDrawTest, DebugBoxesAroundDrawnChildren)
{
    const UIWidgetPtr root = filled(nullptr, Rect(0, 0, 100, 100), Color::white);
    const UIWidgetPtr a = filled(root, Rect(0, 0, 10, 10), Color::red);
    const UIWidgetPtr b = filled(root, Rect(20, 0, 10, 10), Color::blue);
    // With one child focused and the other not, the two outline colours looked up below both have
    // a reason to appear in a single recording.
    root->focusChild(b, Fw::ActiveFocusReason);
    g_ui.setDebugBoxesDrawing(true);
    const auto draws = recordTree(root);
    // The switch is global, so it is turned off before the first ASSERT, which could otherwise end
    // the test with the boxes still on. The recording after it holds just the three fills.
    g_ui.setDebugBoxesDrawing(false);
    ASSERT_TRUE(drawOf(draws, Color(0xff00ff00u)));
    ASSERT_TRUE(drawOf(draws, Color(0xff00ffffu)));
    // The outline of a 10 by 10 rect of width 1 covers its four sides.
    EXPECT_FALSE(drawOf(draws, Color(0xff00ff00u))->rects.empty());
    EXPECT_EQ(recordTree(root).size(), 3u);
}

// Registers UIParticles as a child class of UIWidget together with the factory that layout loading
// calls. It needs nothing from the fixture, so a test can use it without building the particle
// screen.
void bindParticles()
{
    g_lua.registerClass("UIParticles", "UIWidget");
    g_lua.registerClassStaticFunction("UIParticles", "create", [](LuaInterface* lua) {
        lua->pushObject(std::make_shared<UIParticles>());
        return 1;
    });
}

// A particle widget declared in a layout file takes its effect and reference
// position from the file, and draws inside its padding only.
TEST_F(WidgetDrawTest, ParticlesFromALayoutFileDrawInsideTheirPadding)
{
    const UIWidgetPtr root = startParticleScreen();
    using Pixel = std::array<int, 3>;
    const Pixel red{255, 0, 0};
    const Pixel black{0, 0, 0};
    // The widget covers 20..39 both ways; its padding of 2 leaves 22..37.
    const struct
    {
        const char* name;
        // Spliced into the layout after the padding. The first key gets its indent from there; a
        // further key has to bring its own line break and two spaces, as "reference-pos" does
        // below.
        std::string keys;
        std::vector<std::pair<Point, Pixel>> pixels;
    } rows[] = {
        {"a particle larger than the widget", "effect: big",
         {{{22, 22}, red}, {{37, 37}, red}, {{30, 22}, red}, {{21, 30}, black}, {{38, 30}, black}, {{30, 21}, black}, {{30, 38}, black}, {{10, 10}, black}}},
        // The centre is (20 + 39) / 2 = 29: the dot covers 27..30.
        {"no reference position: the centre", "effect: dot", {{{27, 27}, red}, {{30, 30}, red}, {{26, 28}, black}, {{31, 28}, black}}},
        {"a reference position", "effect: dot\n  reference-pos: 0.25 0.75", {{{23, 33}, red}, {{26, 36}, red}, {{28, 28}, black}, {{22, 32}, black}}},
        // One coordinate negative still places the effect by the reference:
        // 20 - 20 = 0 is above the padding, so nothing shows.
        {"one negative coordinate", "effect: dot\n  reference-pos: 0.5 -1", {{{28, 28}, black}, {{30, 1}, black}, {{30, 22}, black}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A reference position is a fraction of the widget's size: 0.25 0.75 gives 20 + 20 * 0.25
        // = 25 and 20 + 20 * 0.75 = 35, so the dot covers 23..26 across and 33..36 down. In the
        // "big" row (10, 10) lies under the square and is black purely because of the padding
        // clip.
        const UIWidgetPtr fx = g_ui.loadUIFromString("UIParticles\n  id: fx\n  rect: 20 20 20 20\n  padding: 2\n  " + row.keys + "\n", root);
        ASSERT_TRUE(fx);
        const auto particles = std::dynamic_pointer_cast<UIParticles>(fx);
        ASSERT_TRUE(particles);
        ASSERT_EQ(particles->getEffects().size(), 1u);
        drawParticlesAfterThreeSteps();
        for (const auto& [at, colour] : row.pixels)
            EXPECT_EQ(pixel(at.x, at.y), colour) << at.x << "," << at.y;
        // The widget hangs under the shared root, so without this the next row would draw it as
        // well.
        fx->destroy();
        ASSERT_TRUE(restartParticles());
    }
}

// Particle widgets nested in a layout file: the clip of a clipping parent
// still holds inside the widget's own, a padding larger than the widget
// draws nothing, and a reference position of 0 0 is the top-left corner.
TEST_F(WidgetDrawTest, NestedParticlesKeepTheClipAroundThem)
{
    const UIWidgetPtr root = startParticleScreen();
    using Pixel = std::array<int, 3>;
    const Pixel red{255, 0, 0};
    const Pixel black{0, 0, 0};
    const struct
    {
        const char* name;
        // Rects in a layout are absolute even when nested: box and particle widget both say 30 30
        // and share that corner. In the first row the square's centre is (30 + 49) / 2 = 39 and it
        // covers 9..68, so the black pixels at 40 and beyond come from the parent's clip.
        std::string layout;
        std::vector<std::pair<Point, Pixel>> pixels;
    } rows[] = {
        // The parent clips to 30..39; the particle widget alone would cover 30..49.
        {"inside a clipping parent",
         "UIWidget\n  id: box\n  rect: 30 30 10 10\n  clipping: true\n  UIParticles\n    rect: 30 30 20 20\n    effect: big\n",
         {{{30, 30}, red}, {{39, 39}, red}, {{40, 35}, black}, {{35, 40}, black}, {{45, 45}, black}, {{29, 35}, black}}},
        {"a padding wider than the widget",
         "UIWidget\n  id: box\n  rect: 30 30 20 20\n  UIParticles\n    rect: 30 30 20 20\n    padding-left: 25\n    effect: big\n",
         {{{30, 30}, black}, {{45, 45}, black}, {{10, 10}, black}, {{70, 70}, black}}},
        // The corner (30, 30) is the dot's centre: it covers 28..31, clipped to 30..31.
        {"reference position 0 0",
         "UIWidget\n  id: box\n  rect: 30 30 20 20\n  UIParticles\n    rect: 30 30 20 20\n    effect: dot\n    reference-pos: 0 0\n",
         {{{30, 30}, red}, {{31, 31}, red}, {{29, 30}, black}, {{32, 32}, black}, {{40, 40}, black}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const UIWidgetPtr box = g_ui.loadUIFromString(row.layout, root);
        ASSERT_TRUE(box);
        // Makes sure the nested widget was really created. The padding row expects nothing but
        // black, so it would also pass with no particle widget at all.
        ASSERT_EQ(box->getChildCount(), 1);
        drawParticlesAfterThreeSteps();
        for (const auto& [at, colour] : row.pixels)
            EXPECT_EQ(pixel(at.x, at.y), colour) << at.x << "," << at.y;
        box->destroy();
        ASSERT_TRUE(restartParticles());
    }
}

// A value a layout file gives the reference position must be two finite
// numbers.
TEST_F(WidgetDrawTest, AParticleReferencePositionIsTwoFiniteNumbers)
{
    bindParticles();
    const auto particles = track(std::make_shared<UIParticles>());
    // Both texts hold two values that a float parser may accept, so counting and parsing the
    // numbers is not enough. The bad value is tried once in each coordinate, and the style must
    // fail with an exception instead of storing it.
    for (const char* bad : {"nan 0.5", "0.5 inf"}) {
        const KSMLNodePtr style = KSMLNode::create("Fx < UIParticles");
        style->addChild(KSMLNode::create("reference-pos", std::string(bad)));
        EXPECT_THROW(particles->onStyleApply("Fx", style), KSMLException) << bad;
    }
    const KSMLNodePtr style = KSMLNode::create("Fx < UIParticles");
    style->addChild(KSMLNode::create("reference-pos", std::string("0.25 1")));
    particles->onStyleApply("Fx", style);
    // 0.25 and 1 are exact as floats, so comparing for equality is sound here. The 1 also shows
    // that the upper end of the range is accepted.
    EXPECT_EQ(particles->getReferencePos(), PointF(0.25f, 1.0f));
}

TEST_F(WidgetDrawTest, TreeReadsBackThroughThePools)
{
    g_ui.init();
    const UIWidgetPtr root = g_ui.getRootWidget();
    root->setRect(Rect(0, 0, 100, 100));
    root->setBackgroundColor(Color::red);
    const UIWidgetPtr child = make("child");
    root->addChild(child);
    child->setRect(Rect(20, 20, 30, 30));
    child->setImageSource(put("green.png", solidPng(4, 4, 0, 255, 0)));
    child->setBorderWidth(3);
    child->setBorderColor(Color::blue);

    g_drawPool.get(DrawPoolType::FOREGROUND)->requestRepaint();
    g_ui.render(DrawPoolType::FOREGROUND);
    drawFrame();
    // The child covers 20..49 and its border is 3 wide, so (21, 35) falls in the blue left side.
    // (35, 35) is 15 pixels inside the child, further than the image's own 4 pixels reach, so the
    // image has to fill the widget. The other two points lie on the root.
    EXPECT_EQ(pixel(5, 5), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(21, 35), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(pixel(35, 35), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(pixel(70, 70), (std::array<int, 3>{255, 0, 0}));
}

// Every sprite is a 4 x 4 image.
class SquareSprites : public UISpriteSource
{
public:
    bool isLoaded() const override { return true; }
    // The id is ignored and a new image is made on each call. The test recognises the sprite by
    // its draw colour, so the pixels in it do not matter.
    std::shared_ptr<Image> getSpriteImage(int) override { return std::make_shared<Image>(Size(4, 4), 4); }
};

// The two small widgets draw the frame every widget has around their own
// part: each part in a colour of its own, read back in recording order.
TEST_F(WidgetDrawTest, ProgressRectAndSpriteDrawTheWidgetPartsAroundTheirOwn)
{
    registerTestWidgetClass("UIProgressRect");
    registerTestWidgetClass("UISprite");
    importBlocks();
    const std::string image = put("white.png", solidPng(4, 4, 255, 255, 255));
    const auto dress = [&](const UIWidgetPtr& widget) {
        widget->setRect(Rect(0, 0, 40, 40));
        widget->setBackgroundColor(Color(255, 0, 0));
        widget->setImageSource(image);
        widget->setImageColor(Color(0, 255, 0));
        widget->setBorderWidth(1);
        widget->setBorderColor(Color(0, 0, 255));
        widget->setIcon(image);
        widget->setIconColor(Color(0, 0, 128));
        widget->setFont("blocks");
        widget->setColor(Color(255, 0, 255));
        widget->setText("a");
    };
    // Turns a recording into the order of its parts. Draws in a row of one part count once, so
    // four border sides give a single "border", while a part that comes back after another is
    // listed again and breaks the comparison. Colours not in the table are passed over.
    const auto parts = [](const std::vector<RecordedDraw>& draws) {
        const std::vector<std::pair<Color, std::string>> names = {
            {Color(255, 0, 0), "background"}, {Color(0, 255, 0), "image"}, {Color(0, 0, 255), "border"},
            {Color(0, 0, 128), "icon"},       {Color(255, 0, 255), "text"}, {Color(255, 255, 0), "sprite"},
        };
        std::vector<std::string> seen;
        for (const RecordedDraw& draw : draws) {
            for (const auto& [color, name] : names) {
                if (draw.state.color == color && (seen.empty() || seen.back() != name))
                    seen.push_back(name);
            }
        }
        return seen;
    };

    const auto progress = track(std::make_shared<UIProgressRect>());
    dress(progress);
    const auto sprite = track(std::make_shared<UISprite>());
    dress(sprite);
    UISprite::setSpriteSource(std::make_shared<SquareSprites>());
    sprite->setSpriteId(1);
    sprite->setSpriteColor(Color(255, 255, 0));
    // The icons set by dress() are still queued; without this they would be missing from both
    // lists.
    pump();

    // The sector takes the background's colour and place.
    EXPECT_EQ(parts(record([&] { progress->drawSelf(DrawPoolType::FOREGROUND); })),
              (std::vector<std::string>{"background", "image", "border", "icon", "text"}));
    EXPECT_EQ(parts(record([&] { sprite->drawSelf(DrawPoolType::FOREGROUND); })),
              (std::vector<std::string>{"background", "image", "sprite", "border", "icon", "text"}));
    // With the progress hidden, "background" vanishes from the list: the widget does not fall back
    // to a plain filled background in the same colour.
    progress->showProgress(false);
    EXPECT_EQ(parts(record([&] { progress->drawSelf(DrawPoolType::FOREGROUND); })), (std::vector<std::string>{"image", "border", "icon", "text"}));
    // The source is static and shared by all sprites, so it is taken out again to keep
    // SquareSprites from serving later tests.
    UISprite::setSpriteSource(nullptr);
}

// The text edit lays out, wraps and draws with the widget's font, whichever
// way it is set; its colour runs follow the text into the wrapped lines, and
// the marks under its text events are drawn.
TEST_F(WidgetDrawTest, TextEditsDrawWithTheWidgetFontColoursAndEventMarks)
{
    registerTestWidgetClass("UITextEdit");
    importBlocks();
    auto edit = track(std::make_shared<UITextEdit>());
    edit->setRect(Rect(0, 0, 200, 20));
    const KSMLNodePtr style = KSMLNode::create("TextEdit");
    style->addChild(KSMLNode::create("font", "blocks"));
    edit->applyStyle(style);
    EXPECT_EQ(edit->getFont(), "blocks");
    EXPECT_EQ(edit->getTextEditFont(), g_fonts.getFont("blocks"));
    edit->setText("abc");
    // The same frame is collected into twice. The second call must replace the earlier content: 5
    // glyphs are expected then, not 3 + 5.
    UITextEdit::Frame frame;
    edit->collectFrame(frame, 0);
    ASSERT_EQ(frame.glyphs.size(), 3u);
    EXPECT_EQ(frame.glyphs[2].dest, Rect(16, 0, 8, 10)) << "measured in the widget's 8-pixel glyphs";

    // "ab cd" is 40 wide: in 30 it wraps after the space, which stays at
    // the end of its line (the blocks font draws it): "d", text position 4,
    // is displayed at 5 and is green there too.
    edit->setColor(Color(255, 255, 255));
    edit->setTextWrap(true);
    edit->setRect(Rect(0, 0, 30, 40));
    edit->setColoredText("ab c{d, #00ff00}");
    // "ab " takes 24 of the 30 pixels and "c" would end at 32, so the break goes in before it. The
    // added line break shifts what follows by one position but makes no glyph, hence 5 glyphs for
    // 6 displayed characters.
    EXPECT_EQ(edit->getDisplayedText(), "ab \ncd");
    EXPECT_EQ(edit->getDisplayedColorSegments(), (TextColorSegments{{0, Color(255, 255, 255)}, {5, Color(0, 255, 0)}}));
    edit->collectFrame(frame, 0);
    ASSERT_EQ(frame.glyphs.size(), 5u);
    EXPECT_EQ(frame.glyphs[3].dest, Rect(0, 10, 8, 10));
    EXPECT_EQ(frame.glyphs[3].color, Color(255, 255, 255));
    EXPECT_EQ(frame.glyphs[4].dest, Rect(8, 10, 8, 10));
    EXPECT_EQ(frame.glyphs[4].color, Color(0, 255, 0));
    const auto draws = record([&] { edit->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_TRUE(std::any_of(draws.begin(), draws.end(), [](const RecordedDraw& d) { return d.state.color == Color(0, 255, 0); }));

    // A clickable piece: its markup goes, its glyphs are its area, and the
    // marks under it are drawn untextured in the text's colour.
    const auto events = track(std::make_shared<UITextEdit>());
    events->setFont("blocks");
    events->setRect(Rect(0, 0, 200, 20));
    events->setColor(Color(255, 128, 0));
    events->setEventListener(EVENT_TEXT_CLICK);
    events->setText("go [text-event]here[/text-event]");
    EXPECT_EQ(events->getText(), "go here");
    ASSERT_EQ(events->getTextEventAreas().size(), 1u);
    // The area is measured on the text left after the markup is removed: "go " is 3 * 8 = 24 wide,
    // where "here" begins, and "here" is 4 * 8 = 32 wide.
    EXPECT_EQ(events->getTextEventAreas()[0].rect, Rect(24, 0, 32, 10));
    const auto marked = record([&] { events->drawSelf(DrawPoolType::FOREGROUND); });
    // The glyphs have the same colour as the marks, so colour alone would also match the text. The
    // missing texture is what tells a mark from a glyph.
    EXPECT_TRUE(std::any_of(marked.begin(), marked.end(), [](const RecordedDraw& d) {
        return d.state.color == Color(255, 128, 0) && !d.state.texture && d.state.textureId == 0;
    }));
}

} // namespace
