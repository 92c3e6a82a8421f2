// The light pool is recorded by a parallel task while the map pool is: the
// light pass of a creature, its attached effects and its paperdolls must
// change nothing the drawing pass reads or writes. The second test is for
// ThreadSanitizer, which sees the two passes meet.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "client/things/light_view.h"
#include "client/world/attached_effect.h"
#include "client/world/paperdoll.h"
#include "client/world/paperdoll_manager.h"
#include "draw_test_helpers.h"

using namespace drawthings;

namespace {

class LightPassTest : public DrawTest
{
protected:
    static AttachedEffectPtr glow(int8_t loop)
    {
        AttachedEffectPtr effect = AttachedEffect::create(Glow, ThingCategory::Effect);
        effect->setLoop(loop);
        effect->setLight(Light{3, 200});
        return effect;
    }
};

TEST_F(LightPassTest, TheLightPassCountsNoLoops)
{
    at(1000);
    const AttachedEffectPtr effect = glow(1);
    LightView lights;
    lights.setGlobalLight(Light{0, 215});
    // Four phases of 75 ms: the light pass alone runs through two cycles.
    for (int step = 0; step < 24; ++step) {
        at(1000 + step * 25);
        effect->drawLight(Point(0, 0), &lights);
    }
    EXPECT_EQ(effect->getLoop(), 1);
    EXPECT_FALSE(lights.getSources().empty());

    for (int step = 24; step < 60 && effect->getLoop() != 0; ++step) {
        at(1000 + step * 25);
        effect->draw(Point(0, 0), false, nullptr, true);
    }
    EXPECT_EQ(effect->getLoop(), 0) << "the drawing pass counts them";
    lights.clear();
    lights.setGlobalLight(Light{0, 215});
    effect->drawLight(Point(0, 0), &lights);
    EXPECT_TRUE(lights.getSources().empty()) << "a finished effect gives no light";
}

TEST_F(LightPassTest, TheLightPassRunsBesideTheDrawingPass)
{
    at(5000);
    const auto c = creature(1, Human);
    c->attachEffect(glow(-1));
    g_paperdolls.registerPaperdoll(1, Doll);
    c->attachPaperdoll(g_paperdolls.getById(1)->clone());
    g_paperdolls.registerPaperdoll(2, Spinner);
    c->attachPaperdoll(g_paperdolls.getById(2)->clone());
    poll();

    // The drawing pass goes on until the light pass has run all its frames,
    // however late its thread starts.
    std::atomic<bool> lightDone{false};
    std::atomic<int> lit{0};
    std::thread light([&] {
        CommandLog own;
        drawsupport::setRecorder(&own);
        LightView lights;
        for (int i = 0; i < 300; ++i) {
            lights.clear();
            lights.setGlobalLight(Light{0, 215});
            c->drawLight(Point(64, 64), &lights);
            lit += lights.getSources().empty() ? 0 : 1;
            own.clear();
        }
        drawsupport::setRecorder(nullptr);
        lightDone = true;
    });
    for (int i = 0; !lightDone; ++i) {
        at(5000 + (i % 300) * 10);
        c->draw(Point(64, 64));
        log.clear();
    }
    light.join();
    EXPECT_GT(lit.load(), 0);
}

} // namespace
