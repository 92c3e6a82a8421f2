// The light map multiplied over the map, drawn for real and read back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "client/things/light_view.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/gl_calls.h"
#include "map_gl_helpers.h"

namespace {

using Rgb = std::array<int, 3>;

class LightViewGl : public MapGlTest
{
protected:
    // A map of one colour under a light pass of a 4 x 3 tile view.
    void recordFrame(LightView& view, const std::vector<LightSource>& sources)
    {
        record([&] {
            g_drawPool.preDraw(
                DrawPoolType::MAP, [&] { g_drawPool.addFilledRect(Rect(0, 0, m_size.width(), m_size.height()), Color(255, 128, 255)); }, nullptr,
                Rect(0, 0, m_size.width(), m_size.height()), Rect());
            g_drawPool.preDraw(DrawPoolType::LIGHT, [&] {
                view.clear();
                for (const LightSource& s : sources)
                    view.addLightSource(s.pos, s.light);
                view.draw(Rect(0, 0, 128, 96), Rect(0, 0, 128, 96));
            });
        });
    }

    void expectNear(const Rgb& got, const Rgb& want) const
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::abs(got[i] - want[i]), 2) << "channel " << i << ": " << got[i] << " for " << want[i];
    }
};

TEST_F(LightViewGl, TheLightMapDarkensTheMapPerTile)
{
    auto view = std::make_shared<LightView>();
    view->setGlobalLight(Light{40, 215});
    view->resize(Size(4, 3), 32);
    const std::vector<LightSource> lamp = {{Point(16, 16), Light{3, 180}}, {Point(112, 80), Light{1, 215}}};
    gl::resetCounts();
    recordFrame(*view, lamp);
    EXPECT_EQ(gl::offThreadCalls(), 0u) << "recording makes no GL call";
    drawFrame();

    // Multiplied; at texel centres the smoothing leaves the tile's own light.
    expectNear(screen(16, 16), Rgb{153, 20, 40});
    expectNear(screen(48, 16), Rgb{102, 20, 40});
    expectNear(screen(48, 80), Rgb{40, 20, 40});
    expectNear(screen(112, 80), Rgb{51, 25, 51});
    EXPECT_EQ(screen(200, 50), (Rgb{255, 128, 255})) << "outside the light quad the map is untouched";

    // A still scene is neither recomputed nor uploaded again, and looks the same.
    const uint32_t uploads = gl::count(gl::Call::TexImage2D);
    recordFrame(*view, lamp);
    drawFrame();
    EXPECT_EQ(view->getShadeUpdateCount(), 1u);
    EXPECT_EQ(gl::count(gl::Call::TexImage2D), uploads);
    expectNear(screen(16, 16), Rgb{153, 20, 40});

    // The light moves; the view is gone before the main thread draws its
    // frame, which still shows the new light map.
    recordFrame(*view, {{Point(48, 16), Light{3, 180}}});
    view.reset();
    drawFrame();
    expectNear(screen(48, 16), Rgb{153, 20, 40});
    expectNear(screen(16, 16), Rgb{102, 20, 40});
}

} // namespace
