// A map view's floor pass drawn into the MAP framebuffer, composed onto the
// screen and read back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/map/map_view.h"
#include "client/world/animated_text.h"
#include "client/world/item.h"
#include "client/world/static_text.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/draw_pool_manager.h"
#include "map_gl_helpers.h"

namespace {

using Rgb = std::array<int, 3>;

const Position Camera(100, 100, 7);

class MapViewGl : public MapGlTest
{
protected:
    void SetUp() override
    {
        MapGlTest::SetUp();
        if (IsSkipped())
            return;
        g_map = Map();
        g_map.init();
    }
    void TearDown() override
    {
        if (!IsSkipped())
            g_map.clean();
        MapGlTest::TearDown();
    }

    static void square(const Position& p, const Color& color)
    {
        const TilePtr& tile = g_map.createTile(p);
        tile->addThing(Item::create(100));
        tile->setFill(color);
    }

    // One frame as the map widget records it, on a thread of its own; the
    // texts over the map when asked for.
    void recordFrame(const MapViewPtr& view, bool texts = false)
    {
        const Rect rect(0, 0, m_size.width(), m_size.height());
        record([&] {
            view->onMouseMove(rect);
            view->updateVisibleTiles();
            g_drawPool.preDraw(DrawPoolType::MAP, [&] { view->drawPool(DrawPoolType::MAP, rect); }, nullptr, rect, view->getSourceRect());
            if (texts)
                g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&] { view->drawPool(DrawPoolType::FOREGROUND_MAP, rect); });
        });
        pollMain();
    }

    // The top-left corner of a map square on the screen.
    static Point cornerOf(const MapView& view, const Position& p)
    {
        const MapPosInfo& info = view.getPosInfo();
        const int t = view.getTileSize();
        const Point& v = view.getVirtualCenterOffset();
        const int x = (p.x - Camera.x + v.x) * t - info.srcOrigin.x;
        const int y = (p.y - Camera.y + v.y) * t - info.srcOrigin.y;
        return Point(static_cast<int>(static_cast<float>(x) * info.horizontalStretchFactor),
                     static_cast<int>(static_cast<float>(y) * info.verticalStretchFactor));
    }

    // The screen pixel over the middle of a map square.
    Point middleOf(const MapView& view, const Position& p) const
    {
        const MapPosInfo& info = view.getPosInfo();
        const int t = view.getTileSize();
        const Point& v = view.getVirtualCenterOffset();
        const int x = (p.x - Camera.x + v.x) * t + t / 2 - info.srcOrigin.x;
        const int y = (p.y - Camera.y + v.y) * t + t / 2 - info.srcOrigin.y;
        return Point(static_cast<int>(static_cast<float>(x) * info.horizontalStretchFactor),
                     static_cast<int>(static_cast<float>(y) * info.verticalStretchFactor));
    }

    void expectNear(const Rgb& got, const Rgb& want, const char* what) const
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::abs(got[i] - want[i]), 2) << what << ", channel " << i << ": " << got[i] << " for " << want[i];
    }
};

TEST_F(MapViewGl, TheFloorPassIsComposedOntoTheWidget)
{
    square(Camera, Color(255, 0, 0));
    square(Position(101, 100, 7), Color(0, 0, 255));
    square(Position(100, 101, 7), Color(0, 255, 0));
    auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    view->setCameraPosition(Camera);
    pollMain(); // the framebuffer takes the view's size
    recordFrame(view);
    drawFrame();

    const auto at = [&](const Position& p) {
        const Point q = middleOf(*view, p);
        return screen(q.x, q.y);
    };
    expectNear(at(Camera), Rgb{255, 0, 0}, "the camera's square");
    expectNear(at(Position(101, 100, 7)), Rgb{0, 0, 255}, "east of it");
    expectNear(at(Position(100, 101, 7)), Rgb{0, 255, 0}, "south of it");
    expectNear(at(Position(99, 100, 7)), Rgb{0, 0, 0}, "no square west");

    // The camera moves one square east: the picture follows.
    view->setCameraPosition(Position(101, 100, 7));
    recordFrame(view);
    drawFrame();
    const Point q = middleOf(*view, Camera);
    expectNear(screen(q.x, q.y), Rgb{0, 0, 255}, "the blue square in the middle now");

    // The view goes while its hooks sit on the framebuffer: the next frames
    // draw without it.
    g_map.removeMapView(view);
    view.reset();
    pollMain();
    drawFrame();
    recordFrame(std::make_shared<MapView>());
    drawFrame();
}

// A font whose every glyph is a solid block of 8 x 10 pixels: a text
// covers its box in its colour, and the gaps of a centred line stay clear.
TEST_F(MapViewGl, SpeechAndDamageTextsStandOverTheirSquares)
{
    put("fonts/blocks.png", solidPng(128, 140, 255, 255, 255));
    put("fonts/blocks.ksfont", "Font\n  name: blocks\n  texture: blocks.png\n  glyph-size: 8 10\n  height: 10\n  fixed-glyph-width: 8\n");
    ASSERT_TRUE(g_fonts.importFont("/fonts/blocks"));
    const BitmapFontPtr blocks = g_fonts.getFont("blocks");
    g_gameConfig.setStaticTextFont(blocks);
    g_gameConfig.setAnimatedTextFont(blocks);

    // Blue ground around the speaker; the number's square south-east of it is bare.
    for (int y = 97; y <= 100; ++y)
        for (int x = 98; x <= 102; ++x)
            square(Position(x, y, 7), Color(0, 0, 255));
    const Position east(103, 101, 7);
    auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    view->setCameraPosition(Camera);
    pollMain();

    g_textDispatcher.init();
    const auto speech = std::make_shared<StaticText>();
    speech->addMessage("Ann", Ksc::MessageSay, "hi");
    g_map.addStaticText(speech, Camera);
    g_map.addAnimatedText(std::make_shared<AnimatedText>("25", Color(255, 0, 0)), east);
    g_textDispatcher.poll();
    recordFrame(view, true);
    drawFrame();

    // "Ann says:" is 72 x 10 over the centred "hi" (16 x 10): the box stands
    // 20 right of the square's corner less half its width, its bottom 4
    // below the corner, over the squares to the north.
    const Point q = cornerOf(*view, Camera);
    const int left = q.x + 20 - 36;
    const int top = q.y + 5 - 20;
    const Rgb yellow{0xEF, 0xEF, 0x00};
    expectNear(screen(left, top), yellow, "the header's first glyph");
    expectNear(screen(left + 71, top + 9), yellow, "the header's last glyph");
    expectNear(screen(left + 28, top + 10), yellow, "the centred second line");
    expectNear(screen(left + 43, top + 19), yellow, "its far end");
    expectNear(screen(left + 27, top + 15), Rgb{0, 0, 255}, "beside the short line the map shows");
    expectNear(screen(left + 44, top + 15), Rgb{0, 0, 255}, "and after it");
    expectNear(screen(left + 10, top - 1), Rgb{0, 0, 255}, "above the box");

    // A new number: 24 right of its square's corner less half its width,
    // 8 below it, 16 x 10 in its colour.
    const Point e = cornerOf(*view, east);
    const int x = e.x + 24 - 8;
    const int y = e.y + 8;
    expectNear(screen(x, y), Rgb{255, 0, 0}, "the number's corner");
    expectNear(screen(x + 15, y + 9), Rgb{255, 0, 0}, "its far corner");
    expectNear(screen(x - 1, y + 5), Rgb{0, 0, 0}, "left of it");
    expectNear(screen(x + 16, y + 5), Rgb{0, 0, 0}, "right of it");

    g_gameConfig.setStaticTextFont(nullptr);
    g_gameConfig.setAnimatedTextFont(nullptr);
    g_map.removeMapView(view);
    g_map.cleanTexts();
    g_textDispatcher.shutdown();
    g_fonts.clearFonts();
}

// Issue 82 row 4: a tile text of a million glyphs on one line records only
// the glyphs the screen can show, frame after frame, and still shows.
TEST_F(MapViewGl, AHugeTileTextRecordsOnlyWhatCanShow)
{
    put("fonts/blocks.png", solidPng(128, 140, 255, 255, 255));
    put("fonts/blocks.ksfont", "Font\n  name: blocks\n  texture: blocks.png\n  glyph-size: 8 10\n  height: 10\n  fixed-glyph-width: 8\n");
    ASSERT_TRUE(g_fonts.importFont("/fonts/blocks"));
    g_gameConfig.setStaticTextFont(g_fonts.getFont("blocks"));
    square(Camera, Color(0, 0, 255));
    auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    view->setCameraPosition(Camera);
    pollMain();

    const TilePtr tile = g_map.getTile(Camera);
    tile->setText(std::string(1 << 20, 'A'), Color(255, 0, 0));
    g_map.addForegroundTile(tile);
    const auto foregroundVertices = [] {
        size_t vertices = 0;
        for (const auto& object : g_drawPool.get(DrawPoolType::FOREGROUND_MAP)->getReadyObjects())
            if (object.coords)
                vertices += static_cast<size_t>(object.coords->getVertexCount());
        return vertices;
    };
    // Glyphs of 8 pixels across the screen, six vertices each, one row.
    const size_t bound = 6 * static_cast<size_t>(m_size.width() / 8 + 2);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        recordFrame(view, true);
        const size_t vertices = foregroundVertices();
        EXPECT_GT(vertices, 0u);
        EXPECT_LE(vertices, bound) << "the whole line was recorded";
        drawFrame();
    }
    // The line starts by its square and runs on to the screen's right edge.
    const auto red = [](const Rgb& c) { return c[0] > 250 && c[1] < 5 && c[2] < 5; };
    int row = -1;
    for (int y = 0; y < m_size.height() && row < 0; ++y)
        if (red(screen(m_size.width() - 2, y)))
            row = y;
    ASSERT_GE(row, 0) << "the text reaches the right edge";
    int covered = 0;
    for (int x = 0; x < m_size.width(); ++x)
        covered += red(screen(x, row));
    EXPECT_GE(covered, m_size.width() / 3);

    g_gameConfig.setStaticTextFont(nullptr);
    g_map.removeMapView(view);
    g_map.cleanTexts();
    g_fonts.clearFonts();
}

} // namespace
