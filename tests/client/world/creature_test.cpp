// Creatures fire their events only on a change, keep a valid look, and
// turn a removal and re-adding in one poll into a step or a jump.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/world/monster.h"
#include "client/world/npc.h"
#include "client/world/player.h"
#include "framework/core/stats.h"
#include "map_object_test_helpers.h"

using namespace mapthings;

namespace {

// Drives creatures through their setters, outfits, map moves, speed formula and Lua functions, and
// compares the events they fire as one exact string. A test names the events to watch with
// record(), acts, and reads them back with recorded(), which also empties the log, so each check
// covers just what happened since the one before. Some events wait for the next poll, and checks
// that depend on them call poll() first. The speed formula belongs to the Creature class and not
// to one creature, so the fixture resets it after each test.
class CreatureTest : public MapObjectTest
{
protected:
    void TearDown() override
    {
        Creature::setSpeedFormula(0, 0, 0);
        MapObjectTest::TearDown();
    }
    // The aux id defaults to 0, which matters for a look of category Invalid: the category is then
    // worked out from whether there is an aux id.
    static Outfit look(ThingCategory category, uint16_t id, uint16_t auxId = 0)
    {
        Outfit outfit;
        outfit.setCategory(category);
        outfit.setId(id);
        outfit.setAuxId(auxId);
        return outfit;
    }
};

TEST_F(CreatureTest, FreshCreatureAndKinds)
{
    // The counter is global and earlier tests have moved it, so only the difference is compared.
    const int created = g_stats.creaturesCreated;
    const auto c = std::make_shared<Creature>();
    EXPECT_EQ(g_stats.creaturesCreated, created + 1);
    // 101 lies outside the real percentages, so any first value from 0 to 100 counts as a change
    // and fires its event.
    EXPECT_EQ(c->getHealthPercent(), 101);
    EXPECT_EQ(c->getManaPercent(), 101);
    EXPECT_EQ(c->getType(), 255);
    EXPECT_TRUE(c->isRemoved());
    EXPECT_EQ(c->getDirection(), Ksc::South);
    EXPECT_TRUE(std::make_shared<Player>()->isPlayer());
    EXPECT_TRUE(std::make_shared<Npc>()->isNpc());
    EXPECT_TRUE(std::make_shared<Monster>()->isMonster());
    const auto local = std::make_shared<LocalPlayer>();
    EXPECT_TRUE(local->isPlayer() && local->isLocalPlayer());
    EXPECT_FALSE(c->isPlayer() || c->isNpc() || c->isMonster() || c->isLocalPlayer());
}

TEST_F(CreatureTest, SettersFireOnlyOnChange)
{
    const auto c = creature(5);
    // Health and speed events carry the new value and then the old one; the skull, shield, emblem,
    // type and icon events carry the new value alone.
    record("c", c, "onHealthPercentChange onDeath onSpeedChange onBaseSpeedChange onSkullChange onShieldChange onEmblemChange onTypeChange onIconChange onChangeName");
    c->setHealthPercent(50);
    c->setHealthPercent(50);
    // Reaching 0 fires the health event first and the death after it.
    c->setHealthPercent(0);
    EXPECT_EQ(recorded(), "onHealthPercentChange 50 101; onHealthPercentChange 0 50; onDeath");
    c->setSpeed(220);
    c->setSpeed(220);
    c->setBaseSpeed(110);
    // A fresh creature already has skull 0, so this call adds nothing to the expected events.
    c->setSkull(0);
    c->setSkull(2);
    c->setShield(3);
    c->setEmblem(1);
    c->setType(1);
    c->setIcon(4);
    c->setName("Ann");
    c->setName("Ann");
    EXPECT_EQ(recorded(), "onSpeedChange 220 0; onBaseSpeedChange 110 0; onSkullChange 2; onShieldChange 3; onEmblemChange 1; onTypeChange 1; "
                          "onIconChange 4; onChangeName Ann ");
    c->setManaPercent(40);
    EXPECT_EQ(recorded(), "") << "the mana percentage fires nothing";
    EXPECT_EQ(c->getManaPercent(), 40);
}

TEST_F(CreatureTest, InformationColourFollowsHealth)
{
    // The rows sit on both sides of the band limits, as 93 against 92 and 31 against 30. A value
    // above 100 such as 255 takes the top band, and 3 shares its colour with 0.
    const struct
    {
        uint8_t health;
        Color color;
    } rows[] = {{255, Color(0, 188, 0)},   {93, Color(0, 188, 0)},    {92, Color(80, 161, 80)}, {31, Color(161, 161, 0)},
                {30, Color(191, 10, 10)},  {8, Color(145, 15, 15)},   {3, Color(133, 12, 12)},  {0, Color(133, 12, 12)}};
    const auto c = creature(6);
    for (const auto& row : rows) {
        c->setHealthPercent(row.health);
        EXPECT_EQ(c->getInformationColor(), row.color) << int(row.health);
    }
}

TEST_F(CreatureTest, OutfitRules)
{
    const auto c = creature(7);
    record("c", c, "onOutfitChange");
    Outfit same = c->getOutfit();
    same.setTemporary(true);
    c->setOutfit(same);
    EXPECT_EQ(recorded(), "") << "the temporary flag alone is no change";

    // With no aux id an Invalid category becomes Creature. The event lists the new look before the
    // old, each as id/aux id.
    c->setOutfit(look(ThingCategory::Invalid, Ghost));
    EXPECT_EQ(c->getOutfit().getCategory(), ThingCategory::Creature);
    EXPECT_EQ(recorded(), "onOutfitChange look2/0 look1/0");
    c->setOutfit(look(ThingCategory::Invalid, 0, Box));
    EXPECT_EQ(c->getOutfit().getCategory(), ThingCategory::Item) << "an aux id makes an item look";
    EXPECT_EQ(c->getThingType()->getId(), Box);
    // Throws away the event of the item look, so that the check after the rejected outfit sees
    // only what that outfit caused.
    recorded();

    // No thing type has id 999: the outfit is refused as a whole, with a log line, no event and
    // the item look still in place.
    c->setOutfit(look(ThingCategory::Creature, 999));
    EXPECT_TRUE(logged("Creature::setOutfit - Invalid thing type for creature 7."));
    EXPECT_EQ(c->getOutfit().getCategory(), ThingCategory::Item) << "the old look stays";
    EXPECT_EQ(recorded(), "");

    c->setOutfit(look(ThingCategory::Effect, 0, 13), false);
    EXPECT_TRUE(c->isInvisible());
    EXPECT_FALSE(c->canBeSeen());
    EXPECT_TRUE(std::make_shared<Player>()->canBeSeen());

    g_game.enableFeature(Ksc::GameWingsAurasEffectsShader);
    // The rest of the look is ordinary; the wing and aura come back as 0 and the shader as the
    // default one, even though the feature is switched on.
    Outfit winged = look(ThingCategory::Creature, Human);
    winged.setWing(3);
    winged.setAura(4);
    winged.setShader("Glow");
    c->setOutfit(winged);
    EXPECT_EQ(c->getOutfit().getWing(), 0);
    EXPECT_EQ(c->getOutfit().getAura(), 0);
    EXPECT_EQ(c->getOutfit().getShader(), "Outfit - Default");
}

TEST_F(CreatureTest, IconsCoveringAndCounters)
{
    const auto c = creature(8);
    record("c", c, "onIconsChange onCovered");
    // 600 does not fit in a byte, so the third number of an icon needs a wider type on its way to
    // the event.
    c->setIcons({{1, 2, 3}, {4, 5, 600}, {7, 8, 9}});
    EXPECT_EQ(recorded(), "onIconsChange 1 2 3; onIconsChange 4 5 600; onIconsChange 7 8 9");
    EXPECT_EQ(c->getIcons().size(), 3u);
    EXPECT_TRUE(c->getIconsData()->textures.empty());

    c->setCovered(true);
    EXPECT_EQ(recorded(), "") << "fired from the next poll";
    poll();
    EXPECT_EQ(recorded(), "onCovered true false");
    c->setCovered(true);
    poll();
    EXPECT_EQ(recorded(), "");

    // Switching the animation off is counted, and the count stops at 0. Here it goes 0, 0, 1, 2,
    // 1, so the animation is still off at the end; had the first call taken it to -1, it would end
    // at 0 and be on again.
    c->setDisableWalkAnimation(false);
    EXPECT_FALSE(c->isDisabledWalkAnimation());
    c->setDisableWalkAnimation(true);
    c->setDisableWalkAnimation(true);
    c->setDisableWalkAnimation(false);
    EXPECT_TRUE(c->isDisabledWalkAnimation());
}

TEST_F(CreatureTest, AppearDisappearAndWalkInOnePoll)
{
    const Position a(100, 100, 7), b(101, 100, 7), far(110, 100, 7);
    for (const Position& p : {a, b, far})
        tile(p)->addThing(item(Grass));
    const auto c = creature(9, 200);
    record("c", c, "onAppear onDisappear onWalk onPositionChange");
    g_map.addThing(c, a);
    EXPECT_FALSE(c->isRemoved());
    EXPECT_EQ(recorded(), "onPositionChange 100,100,7 nil; onAppear") << "the first appearance";

    // Each row starts where the last one ended. A step needs both the permission and a near
    // square: b with permission walks, a without it disappears and appears, and far is ten squares
    // away, so permission does not help. Coming back to the same square fires nothing.
    const struct
    {
        Position to;
        bool allowWalk;
        const char* events;
    } rows[] = {
        {b, true, "onPositionChange 101,100,7 100,100,7; onWalk 100,100,7 101,100,7"},
        {a, false, "onPositionChange 100,100,7 101,100,7; onDisappear; onAppear"},
        {a, true, ""},
        {far, true, "onPositionChange 110,100,7 100,100,7; onDisappear; onAppear"},
    };
    for (const auto& row : rows) {
        const Position from = c->getPosition();
        if (row.allowWalk)
            c->allowAppearWalk();
        // There must be no poll between removing and adding: the removal is settled in the poll,
        // and by then the creature is on the map again.
        g_map.removeThing(c);
        g_map.addThing(c, row.to);
        poll();
        EXPECT_EQ(recorded(), row.events) << from.toString() << " to " << row.to.toString();
        // Ends the step begun by a walking row, so that the next row does not start mid-step.
        c->stopWalk();
    }

    g_game.attack(c);
    // Without a re-adding the removal stays silent until the poll, which then fires the
    // disappearance while the position is still set and clears the position after it.
    g_map.removeThing(c);
    EXPECT_EQ(recorded(), "");
    poll();
    EXPECT_EQ(recorded(), "onDisappear; onPositionChange nil 110,100,7");
    EXPECT_TRUE(c->isRemoved());
    EXPECT_FALSE(c->getPosition().isValid());
    EXPECT_EQ(g_game.getAttackingCreature(), nullptr) << "the attack ends with the creature";

    const auto local = creature<LocalPlayer>(10);
    g_map.addThing(local, a);
    g_map.removeThing(local);
    poll();
    EXPECT_EQ(local->getPosition(), a) << "the local player keeps its position";
}

TEST_F(CreatureTest, SpeedLawFromTheLogin)
{
    g_game.enableFeature(Ksc::GameNewSpeedLaw);
    // The law is floor(a * ln(speed + b) + c + 0.5), kept within 1 and 65535. The first row gives
    // 100 * ln(101) + 1.5 = 463.01, so 463. In the second, 200 - 500 is negative and has no
    // logarithm, which gives 1; the last two run past either end.
    const struct
    {
        double a, b, c;
        uint16_t speed;
        uint16_t stepSpeed;
    } rows[] = {
        {100, 1, 1, 100, static_cast<uint16_t>(std::floor(100 * std::log(101.0) + 1.5))},
        {100, -500, 10, 200, 1},
        {1e12, 1, 1, 300, 65535},
        {-1e12, 1, 1, 400, 1},
    };
    for (const auto& row : rows) {
        Creature::setSpeedFormula(row.a, row.b, row.c);
        const auto c = creature(11);
        c->setSpeed(row.speed);
        EXPECT_EQ(c->getStepSpeed(), row.stepSpeed) << row.a << " " << row.b;
    }
    // A formula that is not finite leaves no formula at all, not the one set by the last row.
    Creature::setSpeedFormula(std::numeric_limits<double>::quiet_NaN(), 1, 1);
    EXPECT_TRUE(logged("are not finite"));
    EXPECT_FALSE(Creature::hasSpeedFormula());
    const auto c = creature(12);
    c->setSpeed(100);
    EXPECT_EQ(c->getStepSpeed(), 0) << "no law, no step speed";

    const auto local = creature<LocalPlayer>(13);
    local->setSpeed(100);
    EXPECT_EQ(local->getAdjustInvalidPosRequests(), 1);
}

TEST_F(CreatureTest, LuaClassesAndTexts)
{
    const auto c = creature<Monster>(14, 150);
    c->setName("Rat");
    c->setText("hey", Color::red);
    expose("c", c);
    EXPECT_EQ(eval("c:getName() .. ' ' .. c:getSpeed() .. ' ' .. c:getText() .. ' ' .. tostring(c:isMonster()) .. ' ' .. c:getOutfit().type"),
              "Rat 150 hey true 1");
    // The table's type field becomes the outfit's id, so type 2 is the Ghost look.
    run("c:setOutfit({type = 2, auxType = 0, head = 1, body = 2, legs = 3, feet = 4})");
    EXPECT_EQ(c->getOutfit().getId(), Ghost);
    EXPECT_EQ(c->getOutfit().getLegs(), 3);
    run("c:clearText()");
    EXPECT_EQ(c->getText(), "");
    EXPECT_EQ(eval("c:getStepDuration() .. ' ' .. tostring(c:canShoot(3))"), "1000 false");
}

} // namespace
