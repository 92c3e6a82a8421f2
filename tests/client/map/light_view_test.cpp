// The light view's ambient light, sources, shades and the frame hash that
// spares a still scene the recomputation; no GL (the light map's texture is
// made, but never uploaded, on this thread, which stands for the main one).
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "client/things/light_view.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/draw_pool.h"

namespace {

using Rgb = std::array<int, 3>;

class LightViewTest : public ::testing::Test
{
protected:
    void SetUp() override { g_mainDispatcher.init(); }

    // A view of w x h tiles of 32 pixels over a pool of its own.
    std::shared_ptr<LightView> makeView(int w, int h, const Light& ambient = Light{0, 215})
    {
        auto view = std::make_shared<LightView>(Size(-1, -1), &pool);
        // The ambient light goes in before any source is added, since a view that is not dark
        // drops its sources. The default intensity of 0 leaves black, so a tile's value is then
        // the lights' share alone.
        view->setGlobalLight(ambient);
        view->resize(Size(w, h), 32);
        view->clear();
        return view;
    }

    static Rgb tile(const LightView& view, int x, int y)
    {
        // Row by row, four bytes a tile: in a 4 x 2 map tile (3, 1) begins at (1 x 4 + 3) x 4 =
        // 28. The alpha byte is left out.
        const uint8_t* p = &view.getPixels()[static_cast<size_t>(y * view.getMapSize().width() + x) * 4];
        return {p[0], p[1], p[2]};
    }

    // One recorded light pass, as the map widget records it.
    void frame(LightView& view, const std::vector<LightSource>& sources, const Rect& src = Rect(0, 0, 256, 32))
    {
        pool.resetState();
        // This drops the sources but not what is remembered of the last frame; otherwise even a
        // still scene would be computed each time.
        view.clear();
        for (const LightSource& s : sources)
            view.addLightSource(s.pos, s.light);
        view.draw(Rect(0, 0, 256, 32), src);
        pool.release();
    }

    // Views are given a plain pointer to it; as a member of the fixture it outlives those made in
    // a test body.
    DrawPool pool{DrawPoolType::LIGHT};
};

TEST_F(LightViewTest, AmbientLightDecidesDarknessAndTheGlobalColour)
{
    struct Row
    {
        // A share of 255 that the intensity does not fall below: 0.98 gives 249.9, cut to 249, in
        // place of the map's 100, while 0.0 leaves the map's 250 alone. The row with 2.0 shows the
        // result held at 255.
        float minimum;
        Light map;
        bool belowSeaFloor;
        Light ambient;
        // The limit lies between two rows: 249 is dark, 250 is not.
        bool dark;
        Color global;
    };
    const Row rows[] = {
        {0.98f, Light{100, 215}, false, Light{249, 215}, true, Color(249, 249, 249)},
        {0.99f, Light{100, 215}, false, Light{252, 215}, false, Color(252, 252, 252)},
        {0.0f, Light{250, 215}, false, Light{250, 215}, false, Color(250, 250, 250)},
        {0.0f, Light{200, 180}, false, Light{200, 180}, true, Color(200, 0, 0)},
        // Underground: grey at the minimum whatever the world light.
        {0.5f, Light{255, 180}, true, Light{127, 215}, true, Color(127, 127, 127)},
        // Colour 0: black, and transparent.
        {0.0f, Light{40, 0}, false, Light{40, 0}, true, Color(0, 0, 0, 0)},
        {2.0f, Light{0, 215}, false, Light{255, 215}, false, Color(255, 255, 255)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.minimum);
        const Light ambient = LightView::ambientLight(row.minimum, row.map, row.belowSeaFloor);
        EXPECT_EQ(ambient, row.ambient);
        LightView view(Size(-1, -1), &pool);
        view.setGlobalLight(ambient);
        EXPECT_EQ(view.isDark(), row.dark);
        EXPECT_EQ(view.getGlobalLight().rgba(), row.global.rgba());
    }

    LightView view(Size(-1, -1), &pool);
    view.setGlobalLightEnabled(false);
    EXPECT_FALSE(pool.isEnabled());
    EXPECT_FALSE(view.getGlobalLightEnabled());
    view.setGlobalLightEnabled(true);
    EXPECT_TRUE(pool.isEnabled());
}

TEST_F(LightViewTest, SourcesAreKeptOnlyInTheDarkAndSameSpotsMerge)
{
    const auto bright = makeView(8, 1, Light{255, 215});
    bright->addLightSource(Point(16, 16), Light{3, 215});
    EXPECT_TRUE(bright->getSources().empty());

    const auto view = makeView(8, 1);
    view->addLightSource(Point(16, 16), Light{0, 215});
    EXPECT_TRUE(view->getSources().empty()) << "intensity 0 adds nothing";

    view->addLightSource(Point(16, 16), Light{2, 215});
    view->addLightSource(Point(16, 16), Light{5, 215});
    view->addLightSource(Point(16, 16), Light{3, 215});
    ASSERT_EQ(view->getSources().size(), 1u);
    EXPECT_EQ(view->getSources()[0].light.intensity, 5) << "the brighter stays";

    // Only the source added last is compared. The light of intensity 4 has the spot and colour of
    // the first one, but two others stand between them, so it becomes a fourth entry.
    view->addLightSource(Point(16, 16), Light{1, 180});
    view->addLightSource(Point(17, 16), Light{1, 180});
    view->addLightSource(Point(16, 16), Light{4, 215});
    ASSERT_EQ(view->getSources().size(), 4u) << "another colour or another point is another light";

    // The brightness is the smaller of the argument and the pool's opacity, not their product: 0.8
    // under 0.5 gives 0.5, and 0.3 stays 0.3.
    pool.setOpacity(0.5f);
    view->addLightSource(Point(40, 16), Light{2, 215}, 0.8f);
    view->addLightSource(Point(80, 16), Light{2, 215}, 0.3f);
    pool.setOpacity(1.0f);
    EXPECT_FLOAT_EQ(view->getSources()[4].brightness, 0.5f);
    EXPECT_FLOAT_EQ(view->getSources()[5].brightness, 0.3f);

    view->clear();
    EXPECT_TRUE(view->getSources().empty());
}

TEST_F(LightViewTest, ALightOfIntensityThreeFadesOverThreeTiles)
{
    // In the black, a white light of intensity 3 at a pixel distance d from
    // the centre of tile 0 gives it (3 - d / 32) x 0.2.
    struct Row
    {
        int distance;
        int channel;
    };
    // Channels are cut to whole numbers: at 80 pixels (3 - 2.5) x 0.2 x 255 = 25.5 gives 25. At 95
    // the formula would still give 1.59, but a share as faint as 0.00625 is dropped, while the
    // 0.0125 at 94 counts.
    const Row rows[] = {{0, 153}, {32, 102}, {80, 25}, {94, 3}, {95, 0}, {96, 0}, {200, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.distance);
        const auto view = makeView(8, 1);
        view->addLightSource(Point(16 + row.distance, 16), Light{3, 215});
        view->updateShades();
        EXPECT_EQ(tile(*view, 0, 0), (Rgb{row.channel, row.channel, row.channel}));
    }

    // A red light raises only red; the brighter light per channel wins, and
    // the whole map gets the alpha of an opaque texel.
    const auto view = makeView(4, 2, Light{40, 215});
    view->addLightSource(Point(16, 16), Light{3, 180});
    view->addLightSource(Point(48, 16), Light{1, 215});
    view->updateShades();
    // The red light stands on this tile and gives 3 x 0.2 x 255 = 153. The white one is a full
    // tile away and reaches 0 here, so green and blue stay at the ambient 40.
    EXPECT_EQ(tile(*view, 0, 0), (Rgb{153, 40, 40}));
    // Red from 32 pixels away gives 102, white on its own tile 1 x 0.2 x 255 = 51; the shares are
    // not summed.
    EXPECT_EQ(tile(*view, 1, 0), (Rgb{102, 51, 51}));
    EXPECT_EQ(tile(*view, 3, 1), (Rgb{40, 40, 40}));
    for (size_t i = 3; i < view->getPixels().size(); i += 4)
        EXPECT_EQ(view->getPixels()[i], 255);
}

TEST_F(LightViewTest, AShadeMarkKeepsOutTheLightsRecordedBeforeIt)
{
    const auto view = makeView(3, 1, Light{40, 215});
    view->addLightSource(Point(48, 16), Light{3, 215});
    // An opaque tile of a floor above, drawn after the lamp below it.
    view->setTileShadeIndex(Point(40, 20));
    // The first mark falls in tile 40 / 32 = 1, the lamp's own, which would have 153 without it.
    // This one would be tile 96 / 32 = 3 of a map whose last is 2.
    view->setTileShadeIndex(Point(96, 20));
    view->addLightSource(Point(80, 16), Light{1, 215});
    view->updateShades();
    EXPECT_EQ(tile(*view, 1, 0), (Rgb{40, 40, 40})) << "only the light after the mark, and it does not reach";
    EXPECT_EQ(tile(*view, 0, 0), (Rgb{102, 102, 102}));
    EXPECT_EQ(tile(*view, 2, 0), (Rgb{102, 102, 102})) << "a point past the map marks nothing";
}

TEST_F(LightViewTest, AStillSceneIsNotRecomputed)
{
    const auto view = makeView(8, 1);
    const std::vector<LightSource> lamp = {{Point(16, 16), Light{3, 215}}, {Point(100, 16), Light{2, 180}}};
    frame(*view, lamp);
    EXPECT_EQ(view->getShadeUpdateCount(), 1u);
    frame(*view, lamp);
    frame(*view, lamp);
    EXPECT_EQ(view->getShadeUpdateCount(), 1u);

    // One pixel is enough to make another scene; the frame after it matches the new one and costs
    // nothing.
    const std::vector<LightSource> moved = {{Point(17, 16), Light{3, 215}}, {Point(100, 16), Light{2, 180}}};
    frame(*view, moved);
    EXPECT_EQ(view->getShadeUpdateCount(), 2u);
    frame(*view, moved);
    EXPECT_EQ(view->getShadeUpdateCount(), 2u);

    frame(*view, moved, Rect(32, 0, 256, 32));
    EXPECT_EQ(view->getShadeUpdateCount(), 3u) << "the source rectangle moved";
    view->setGlobalLight(Light{10, 215});
    frame(*view, moved, Rect(32, 0, 256, 32));
    EXPECT_EQ(view->getShadeUpdateCount(), 4u) << "the ambient light changed";
    // The lights and rectangles are the same as before, but the map now needs pixels for 9 x 1
    // tiles, so the old shades cannot stand.
    view->resize(Size(9, 1), 32);
    frame(*view, moved, Rect(32, 0, 256, 32));
    EXPECT_EQ(view->getShadeUpdateCount(), 5u) << "a resized map is computed again";
    frame(*view, moved, Rect(32, 0, 256, 32));
    EXPECT_EQ(view->getShadeUpdateCount(), 5u);
    EXPECT_EQ(view->getPixels().size(), 9u * 4);
}

} // namespace
