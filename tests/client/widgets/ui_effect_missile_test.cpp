// The effect and missile widgets.
#include <gtest/gtest.h>

#include "client/widgets/ui_effect.h"
#include "client/widgets/ui_missile.h"
#include "widget_test_helpers.h"

namespace {

using Kind = drawsupport::Command::Kind;
using namespace widgetthings;

// Checks the widgets that show a single effect or missile: what setting an id does to the thing
// held, how a shared effect is left alone, and how the thing is drawn. Setting an id gives the
// widget a thing of its own, and for missiles it also resets the direction, so the order of calls
// and style keys matters. The drawing test reads the recorded commands after clearing the log.
class UIEffectMissileTest : public WidgetTest
{
};

// An id of 0 and an id out of range both read back as 0, but only the first leaves the widget
// without an effect. Code that needs to tell them apart has to look at getEffect.
TEST_F(UIEffectMissileTest, EffectIds)
{
    auto widget = make<UIEffect>();
    widget->setEffectId(0);
    EXPECT_EQ(widget->getEffect(), nullptr);
    EXPECT_EQ(widget->getEffectId(), 0);
    widget->setEffectId(Spark);
    EXPECT_EQ(widget->getEffectId(), Spark);
    auto other = make<UIEffect>();
    other->setEffectId(9999);
    ASSERT_NE(other->getEffect(), nullptr) << "an id out of range leaves an effect of id 0";
    EXPECT_EQ(other->getEffectId(), 0);
    widget->clearEffect();
    EXPECT_EQ(widget->getEffect(), nullptr);
    EXPECT_TRUE(widget->isDraggable());
}

// The direction has to be set after the id. The value 1 is East, and it survives only where its
// key follows missile-id.
TEST_F(UIEffectMissileTest, EveryMissileIdTurnsTheMissileSouth)
{
    auto widget = make<UIMissile>();
    EXPECT_EQ(widget->getDirection(), Ksc::InvalidDirection);
    widget->setDirection(Ksc::East);
    widget->setMissileId(Arrow);
    EXPECT_EQ(widget->getDirection(), Ksc::South);
    widget->setDirection(Ksc::East);
    EXPECT_EQ(widget->getDirection(), Ksc::East);

    auto styled = make<UIMissile>();
    applyStyle(styled, {{"direction", "1"}, {"missile-id", std::to_string(Arrow)}});
    EXPECT_EQ(styled->getDirection(), Ksc::South) << "a direction before the id is lost";
    applyStyle(styled, {{"missile-id", std::to_string(Arrow)}, {"direction", "1"}, {"missile-visible", "false"}, {"virtual", "true"}});
    EXPECT_EQ(styled->getDirection(), Ksc::East);
    EXPECT_FALSE(styled->isMissileVisible());
    EXPECT_TRUE(styled->isVirtual());
}

TEST_F(UIEffectMissileTest, ASharedEffectTakesTheShaderButKeepsItsId)
{
    const auto world = std::make_shared<Effect>();
    world->setId(Spark);
    auto widget = make<UIEffect>();
    widget->setEffect(world);
    widget->setShader("");
    EXPECT_EQ(widget->getEffect(), world);
    // The id is the same as before, so only the changed pointer shows that the shared effect was
    // replaced and not written to.
    widget->setEffectId(Spark);
    EXPECT_NE(widget->getEffect(), world) << "a new id gives the widget an effect of its own";
    EXPECT_EQ(world->getId(), Spark);
}

TEST_F(UIEffectMissileTest, TheThingIsDrawnThroughAFramebufferIntoThePaddingRectangle)
{
    auto widget = make<UIEffect>();
    widget->setRect(Rect(5, 5, 40, 40));
    // A padding of 4 on each side leaves 40 - 2 * 4 = 32 pixels, from 9 to 40 both ways.
    widget->setPadding(4);
    widget->setEffectId(Spark);
    poll(4);
    log.clear();
    widget->drawSelf(DrawPoolType::FOREGROUND);
    const auto binds = commandsOf(Kind::BindFrameBuffer);
    const auto releases = commandsOf(Kind::ReleaseFrameBuffer);
    ASSERT_EQ(binds.size(), 1u);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(binds[0].rect.size(), Size(32, 32));
    EXPECT_EQ(releases[0].rect, widget->getPaddingRect());
    EXPECT_EQ(releases[0].value, 0.0f);

    log.clear();
    widget->setEffectVisible(false);
    widget->drawSelf(DrawPoolType::FOREGROUND);
    EXPECT_TRUE(commandsOf(Kind::BindFrameBuffer).empty());
    widget->drawSelf(DrawPoolType::LIGHT);
    // The log was last cleared before the hidden draw, so this covers both that draw and the one
    // for the light pool.
    EXPECT_TRUE(log.commands.empty());
}

} // namespace
