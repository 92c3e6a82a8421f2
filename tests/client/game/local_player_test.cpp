// The local player's state: every setter fires its Lua field with the new
// values and then the old ones, only on a change (the always-firing ones on
// every call); the bounds of skills and slots; the duration clock that
// follows an item's cloth slot.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/protocol/lua_event_recorder.h"
#include "client/things/thing_attr.h"
#include "client/things/thing_type_manager.h"
#include "client/world/container.h"
#include "client/world/item.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/resource_manager.h"
#include "log_since.h"
#include "clock_guard.h"

using Events = std::vector<std::string>;

namespace {

// Runs LocalPlayer setters and compares the Lua events they fire with exact strings, then checks
// what was stored. The fixture watches the names listed here on one player, and its fired helper
// clears the recorder, runs a call and returns what was recorded. An event that is not in this
// list goes unseen, so a new one has to be added before a test can expect it or its absence. Item
// tests first write and load a small dat file, and clock tests move g_clock by hand instead of
// waiting.
const std::vector<std::string> PlayerEvents = {"onExperienceChange", "onLevelChange", "onHealthChange", "onManaChange", "onManaShieldChange",
    "onMagicLevelChange", "onBaseMagicLevelChange", "onSkillChange", "onBaseSkillChange", "onFreeCapacityChange", "onTotalCapacityChange",
    "onBaseCapacityChange", "onSoulChange", "onStaminaChange", "onRegenerationChange", "onOfflineTrainingChange", "onPremiumChange",
    "onStatesChange", "onBlessingsChange", "onSpellsChange", "onSereneChange", "onHarmonyChange", "onFlatDamageHealingChange",
    "onAttackInfoChange", "onConvertedDamageChange", "onImbuementsChange", "onForgeBonusesChange", "onDefenseInfoChange",
    "onCombatAbsorbValuesChange", "onExperienceRateChange", "onInventoryChange", "onTakeScreenshot", "onMultiOfflineTrainingDialog"};

// Gives each test its own directory, game, recorder and player. Tests work on m_player directly;
// g_game does not know the player until a test calls setLocalPlayer.
class LocalPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zaret-player-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so it needs a mutable
        // buffer, and the string holds the real directory afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        g_resources.init("player-tests");
        g_resources.addSearchPath(m_root);
        g_gameConfig.setLastSupportedVersion(1500);
        g_game = Game();
        m_recorder = std::make_unique<LuaEventRecorder>();
        g_things.init();
        g_dispatcher.init();
        // The clock is set in microseconds, so the tests start at 50,000 ms. The fixed start
        // leaves the expected times to the steps a test makes itself.
        g_clock.set(50'000'000);
        m_player = std::make_shared<LocalPlayer>();
        m_recorder->expose("player", m_player);
        m_recorder->watchObject(m_player, PlayerEvents);
        // The balance event fires on g_game and not on the player, so it needs a watch of its own.
        m_recorder->watchGame({"onResourcesBalanceChange"});
    }
    void TearDown() override
    {
        // The player and the game, which can hold items, containers and the player, are released
        // before the things, the recorder and the resources they were set up with.
        m_player.reset();
        g_game = Game();
        g_dispatcher.shutdown();
        g_things.terminate();
        m_recorder.reset();
        g_resources.terminate();
        std::error_code ec;
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not fail the test.
        std::filesystem::remove_all(m_root, ec);
    }

    // Clears first, so the result holds only what this call fired. The call may use several
    // setters, and their events come back in order.
    Events fired(const std::function<void(LocalPlayer&)>& call)
    {
        m_recorder->clear();
        call(*m_player);
        return m_recorder->events();
    }

    // Item 100 is worn in slot 1 and expires; item 101 is worn in slot 1 and
    // does not; item 102 is a plain thing.
    void loadClothes()
    {
        using namespace datwriter;
        // The version comes before the feature because a version change empties the feature set.
        g_game.setClientVersion(1000);
        g_game.enableFeature(Ksc::GameExtendedSprites);
        DatFile file;
        file.signature = 0x12345678;
        file.layout = Layout{1000, true};
        Record expiring;
        // The attribute code depends on the client version, so it is looked up for 1000, the
        // version the game was just given. The value 1 is the cloth slot.
        expiring.attributes = {withU16(codeFor(1000, static_cast<uint8_t>(ThingAttr::Cloth)), {1}),
            flag(codeFor(1000, static_cast<uint8_t>(ThingAttr::Expire)))};
        Record plain;
        plain.attributes = {withU16(codeFor(1000, static_cast<uint8_t>(ThingAttr::Cloth)), {1})};
        // The position fixes the id: the first record becomes item 100, and the next ones 101 and
        // 102. A record inserted in front would shift the ids the tests use.
        file.categories[0] = {expiring, plain, Record{}};
        file.categories[1] = {Record{}};
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before loadDat reads it.
        std::ofstream(m_root + "/things.dat", std::ios::binary) << writeDat(file);
        std::string name = "things";
        ASSERT_TRUE(g_things.loadDat(name));
    }

    std::string m_root;
    std::unique_ptr<LuaEventRecorder> m_recorder;
    std::shared_ptr<LocalPlayer> m_player;
};

// One setter call and the events it must fire the first time; an empty list means it fires
// nothing. The call is run twice, and always decides whether the second run expects the same
// events or none.
struct SetterRow
{
    std::string name;
    std::function<void(LocalPlayer&)> call;
    Events first;
    bool always = false; // a repeat fires the same again
};

// All rows share one player, so each starts from what the rows before it stored, and the checks
// after the loop read those values. A new row that sets a field already used changes the old
// values in later expectations.
TEST_F(LocalPlayerTest, SettersFireNewThenOldOnlyOnAChange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The argument order is not uniform. Level gives both new values and then both old ones,
    // skills put their id first, and blessings place the old value between the two new ones, so
    // setBlessings(3, 1) gives (3,0,1). Some events, such as premium and base capacity, carry no
    // old value.
    const std::vector<SetterRow> rows = {
        {"experience", [](LocalPlayer& p) { p.setExperience(5); }, {"onExperienceChange(5,0)"}},
        {"level", [](LocalPlayer& p) { p.setLevel(10, 50); }, {"onLevelChange(10,50,0,0)"}},
        {"health", [](LocalPlayer& p) { p.setHealth(100, 200); }, {"onHealthChange(100,200,0,0)"}},
        {"mana", [](LocalPlayer& p) { p.setMana(5, 9); }, {"onManaChange(5,9,0,0)"}},
        {"mana shield", [](LocalPlayer& p) { p.setManaShield(1, 2); }, {"onManaShieldChange(1,2,0,0)"}},
        {"magic level", [](LocalPlayer& p) { p.setMagicLevel(3, 4); }, {"onMagicLevelChange(3,4,0,0)"}},
        {"base magic level", [](LocalPlayer& p) { p.setBaseMagicLevel(7); }, {"onBaseMagicLevelChange(7,0)"}},
        {"skill 16 is the last", [](LocalPlayer& p) { p.setSkill(16, 30, 40); }, {"onSkillChange(16,30,40,0,0)"}},
        {"base skill", [](LocalPlayer& p) { p.setBaseSkill(2, 11); }, {"onBaseSkillChange(2,11,0)"}},
        {"free capacity", [](LocalPlayer& p) { p.setFreeCapacity(300); }, {"onFreeCapacityChange(300,0)"}},
        {"total capacity", [](LocalPlayer& p) { p.setTotalCapacity(400); }, {"onTotalCapacityChange(400,0)"}},
        {"base capacity", [](LocalPlayer& p) { p.setBaseCapacity(500); }, {"onBaseCapacityChange(500)"}},
        {"soul", [](LocalPlayer& p) { p.setSoul(100); }, {"onSoulChange(100,0)"}},
        {"stamina", [](LocalPlayer& p) { p.setStamina(2520); }, {"onStaminaChange(2520,0)"}},
        {"regeneration", [](LocalPlayer& p) { p.setRegenerationTime(60); }, {"onRegenerationChange(60,0)"}},
        {"offline training", [](LocalPlayer& p) { p.setOfflineTrainingTime(70); }, {"onOfflineTrainingChange(70,0)"}},
        {"store boost fires nothing", [](LocalPlayer& p) { p.setStoreExpBoostTime(5); }, {}},
        {"premium", [](LocalPlayer& p) { p.setPremium(true); }, {"onPremiumChange(true)"}},
        {"states", [](LocalPlayer& p) { p.setStates(4); }, {"onStatesChange(4,0)"}},
        {"blessings", [](LocalPlayer& p) { p.setBlessings(3, 1); }, {"onBlessingsChange(3,0,1)"}},
        {"spells", [](LocalPlayer& p) { p.setSpells({7, 8}); }, {"onSpellsChange({1=7 2=8},{})"}},
        {"serene always", [](LocalPlayer& p) { p.setSerene(false); }, {"onSereneChange(false,false)"}, true},
        {"harmony always", [](LocalPlayer& p) { p.setHarmony(0); }, {"onHarmonyChange(0,0)"}, true},
        {"flat damage", [](LocalPlayer& p) { p.setFlatDamageHealing(9); }, {"onFlatDamageHealingChange(9)"}},
        {"attack info", [](LocalPlayer& p) { p.setAttackInfo(10, 2); }, {"onAttackInfoChange(10,2)"}},
        {"converted damage", [](LocalPlayer& p) { p.setConvertedDamage(0.5, 3); }, {"onConvertedDamageChange(0.5,3)"}},
        {"imbuements", [](LocalPlayer& p) { p.setImbuements(1, 2, 3, 4, 5); }, {"onImbuementsChange(1,2,3,4,5)"}},
        {"forge bonuses", [](LocalPlayer& p) { p.setForgeBonuses(0.25, 0.5, 0.75); }, {"onForgeBonusesChange(0.25,0.5,0.75)"}},
        {"defense info", [](LocalPlayer& p) { p.setDefenseInfo(1, 2, 3, 0.5, 0.25, 4); }, {"onDefenseInfoChange(1,2,3,0.5,0.25,4)"}},
        {"absorb values", [](LocalPlayer& p) { p.setCombatAbsorbValues({{1, 0.5}}); }, {"onCombatAbsorbValuesChange({1=0.5})"}},
        {"experience rate", [](LocalPlayer& p) { p.setExperienceRate(2, 150); }, {"onExperienceRateChange(2,150)"}},
        {"a first rate of 0", [](LocalPlayer& p) { p.setExperienceRate(3, 0); }, {}},
        {"a first balance of 0", [](LocalPlayer& p) { p.setResourceBalance(1, 0); }, {}},
        {"balance reaches g_game", [](LocalPlayer& p) { p.setResourceBalance(1, 500); }, {"onResourcesBalanceChange(500,0,1)"}},
        {"screenshot always", [](LocalPlayer& p) { p.takeScreenshot(2); }, {"onTakeScreenshot(2)"}, true},
        {"training dialog always", [](LocalPlayer& p) { p.processMultiOfflineTrainingDialog(); }, {"onMultiOfflineTrainingDialog()"}, true},
        {"known fires nothing", [](LocalPlayer& p) { p.setKnown(true); }, {}},
    };
    for (const SetterRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fired(row.call), row.first);
        // The repeat proves that the first call stored its values: without that, the comparison
        // would find a change again.
        EXPECT_EQ(fired(row.call), row.always ? row.first : Events{}) << "the same values again";
    }

    // The second call passes the values the first stored as the old ones.
    EXPECT_EQ(fired([](LocalPlayer& p) { p.setLevel(10, 60); }), Events{"onLevelChange(10,60,10,50)"});
    // Only the maximum differs, yet the event fires with the full set of new and old values. One
    // changed part is enough.
    EXPECT_EQ(fired([](LocalPlayer& p) { p.setHealth(100, 250); }), Events{"onHealthChange(100,250,100,200)"});
    EXPECT_EQ(fired([](LocalPlayer& p) { p.setSkill(16, 31, 40); }), Events{"onSkillChange(16,31,40,30,40)"});

    // A NaN never equals itself: the same NaN fires every time.
    for (int i = 0; i < 2; ++i) {
        const Events events = fired([&](LocalPlayer& p) { p.setImbuements(nan, 2, 3, 4, 5); });
        ASSERT_EQ(events.size(), 1u);
        // Only the letters are looked for, because the printed form of a NaN, such as its sign,
        // can differ between platforms.
        EXPECT_NE(events[0].find("nan"), std::string::npos) << events[0];
    }

    EXPECT_EQ(m_player->getExperience(), 5u);
    EXPECT_EQ(m_player->getSkillLevel(16), 31);
    EXPECT_EQ(m_player->getSkillLevelPercent(16), 40);
    EXPECT_EQ(m_player->getTotalMoney(), 500u) << "type 1 alone";
    EXPECT_EQ(m_recorder->eval("player:getResourceBalance(1)"), "500");
    // A type that was never set reads as 0 and not as nil or an error.
    EXPECT_EQ(m_recorder->eval("player:getResourceBalance(9)"), "0");
}

// Valid skills run from 0 to 16 and valid slots from 0 to 15. A write past either end is logged
// and dropped without an event, and a read past it gives a neutral value.
TEST_F(LocalPlayerTest, SkillAndSlotBounds)
{
    const size_t mark = logMark();
    EXPECT_TRUE(fired([](LocalPlayer& p) {
        p.setSkill(17, 5, 5);
        p.setBaseSkill(200, 5);
        p.setInventoryItem(16, Item::create(100));
    }).empty());
    const auto lines = logSince(mark);
    // One line for each refused call, in the order of the calls, so the index tells which setter
    // complained.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("invalid skill"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("invalid skill"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("invalid slot"), std::string::npos) << lines[2];
    // Sweeps the whole valid range to show that a refused index was not wrapped or clamped onto a
    // real skill.
    for (uint8_t skill = 0; skill < 17; ++skill)
        EXPECT_EQ(m_player->getSkillLevel(skill), 0);

    // Out of range reads give 0 and nil, from Lua too.
    EXPECT_EQ(m_recorder->eval("player:getSkillLevel(17)"), "0");
    EXPECT_EQ(m_recorder->eval("player:getSkillBaseLevel(255)"), "0");
    EXPECT_EQ(m_recorder->eval("player:getSkillLevelPercent(100)"), "0");
    EXPECT_EQ(m_recorder->eval("player:getInventoryItem(16)"), "nil");
    EXPECT_EQ(m_recorder->eval("player:getInventoryItem(255)"), "nil");
    // Slot 15 is valid but empty, and reads the same as the slots out of range: a script cannot
    // tell the two apart by the result.
    EXPECT_EQ(m_recorder->eval("player:getInventoryItem(15)"), "nil");
}

TEST_F(LocalPlayerTest, InventoryChangesCountsAndLevelPercent)
{
    loadClothes();
    const ItemPtr first = Item::create(100);
    EXPECT_EQ(fired([&](LocalPlayer& p) { p.setInventoryItem(1, first); }), Events{"onInventoryChange(1,object,nil)"});
    EXPECT_TRUE(fired([&](LocalPlayer& p) { p.setInventoryItem(1, first); }).empty()) << "the same object";
    // A second item with the same id is still a change, because the slot compares objects and not
    // ids.
    const ItemPtr twin = Item::create(100);
    EXPECT_EQ(fired([&](LocalPlayer& p) { p.setInventoryItem(1, twin); }), Events{"onInventoryChange(1,object,object)"});
    // A null item empties the slot and reaches Lua as nil, with the removed item as the old value.
    EXPECT_EQ(fired([&](LocalPlayer& p) { p.setInventoryItem(1, nullptr); }), Events{"onInventoryChange(1,nil,object)"});

    m_player->setInventoryItem(2, Item::create(100));
    m_player->setInventoryItem(15, Item::create(100));
    auto container = std::make_shared<Container>(0, 20, "bag", nullptr, false, true, false, 0, 0);
    container->onAddItems({Item::create(100), Item::create(101)});
    g_game.setContainer(0, container);
    // Slots 2 and 15 hold item 100 and the bag holds one more, next to a 101 that does not count:
    // 2 + 1 = 3. Slot 1 was emptied above.
    EXPECT_EQ(m_player->getInventoryCount(100, 0), 3u) << "two slots and one item in the open bag";
    EXPECT_EQ(m_player->getInventoryCount(100, 1), 0u) << "another tier";
    EXPECT_TRUE(m_player->hasEquippedItemId(100, 0));
    EXPECT_FALSE(m_player->hasEquippedItemId(0, 0));

    // The key pairs an item id with a tier. Once the table has an entry, its 42 replaces the 3
    // found by searching, while the 9 stored for id 0 is ignored.
    m_player->setInventoryCounts({{{100, 0}, 42}, {{0, 0}, 9}});
    EXPECT_EQ(m_player->getInventoryCount(100, 0), 42u) << "the server's count wins";
    EXPECT_EQ(m_player->getInventoryCount(0, 0), 0u) << "item id 0 counts nothing";

    // Slot 0 is never searched; sub type -1 matches any.
    m_player->setInventoryItem(0, Item::create(102));
    // No local player is set on the game yet. The same search is repeated below with the player in
    // place, where only the skipped slot 0 can explain the null.
    EXPECT_EQ(g_game.findInventoryOrContainerItem(102, -1), nullptr);
    g_game.setLocalPlayer(m_player);
    // Slots 2 and 15 and the bag all hold an item 100; the one in slot 2 is returned, so the lower
    // slot wins over both.
    EXPECT_EQ(g_game.findInventoryOrContainerItem(100, -1), m_player->getInventoryItem(2));
    // Item 101 is in no slot, so the search goes on to the open containers and returns the second
    // item of the bag.
    EXPECT_EQ(g_game.findInventoryOrContainerItem(101, -1), container->getItems()[1]);
    EXPECT_EQ(g_game.findInventoryOrContainerItem(102, -1), nullptr);
    g_game.setContainer(0, nullptr);

    m_player->setLevel(5, 9999);
    EXPECT_EQ(m_player->getLevelPercent(), 9999);
    g_game.enableFeature(Ksc::GameLevelU16Percent);
    // With the feature on, the stored value is read as hundredths and cut down, not rounded: 9999
    // / 100 gives 99. The stored value itself stays the same.
    EXPECT_EQ(m_player->getLevelPercent(), 99);
}

TEST_F(LocalPlayerTest, DeathLocksWalkingOnlyOnAChange)
{
    const ClockGuard clockGuard;
    m_player->setHealthPercent(0);
    // Health stays at 0 while the maximum goes from 0 to 100, and that counts as a change. The
    // lock then ends 250 ms from now, at 50,250 ms.
    m_player->setHealth(0, 100);
    EXPECT_EQ(m_player->getWalkLockExpiration(), g_clock.millis() + 250);
    g_clock.set(g_clock.micros() + 1'000'000);
    m_player->setHealth(0, 100);
    // The clock stands one second later, at 51,000 ms, and the lock must still end at 50,250. A
    // repeat that locked again would give 51,250.
    EXPECT_EQ(m_player->getWalkLockExpiration(), g_clock.millis() - 1000 + 250) << "unchanged values lock nothing";
}

// Putting an item into a slot can start or stop its duration clock, and the outcome depends on the
// item's cloth slot, its expire attribute, the time left and the feature. The steps change one of
// these at a time.
TEST_F(LocalPlayerTest, DurationClockFollowsTheClothSlot)
{
    const ClockGuard clockGuard;
    loadClothes();
    // Comes after loadClothes, whose version change would clear the feature again.
    g_game.enableFeature(Ksc::GameThingClock);

    // Worn in its own slot, an expiring item's clock runs.
    const ItemPtr expiring = Item::create(100);
    expiring->setDuration(60);
    m_player->setInventoryItem(2, expiring);
    EXPECT_FALSE(expiring->isDurationRunning()) << "slot 2 is not its cloth slot";
    m_player->setInventoryItem(1, expiring);
    EXPECT_TRUE(expiring->isDurationRunning());
    g_clock.set(g_clock.micros() + 10'500'000);
    // 60 - 10.5 leaves 49.5 seconds, and a running clock reports the whole seconds below that, 49.
    EXPECT_EQ(expiring->getDurationTime(), 49u);

    // One that does not expire stops its clock there, the rest rounded up.
    const ItemPtr plain = Item::create(101);
    plain->setDuration(30);
    // Started by hand, so that there is a running clock for the slot to stop.
    plain->setDurationRunning(true);
    g_clock.set(g_clock.micros() + 10'500'000);
    m_player->setInventoryItem(1, plain);
    EXPECT_FALSE(plain->isDurationRunning());
    // 30 - 10.5 leaves 19.5 seconds, and stopping stores 20. The rounding goes the other way from
    // the running clock above.
    EXPECT_EQ(plain->getDurationTime(), 20u);

    // A clock with nothing left, or without the feature, is left alone.
    const ItemPtr spent = Item::create(100);
    // This item never had a duration set, so there is nothing to run down and wearing it in its
    // cloth slot starts no clock.
    m_player->setInventoryItem(1, spent);
    EXPECT_FALSE(spent->isDurationRunning());
    g_game.disableFeature(Ksc::GameThingClock);
    const ItemPtr untouched = Item::create(100);
    untouched->setDuration(60);
    // The same kind of item, slot and duration started a clock earlier in this test, so the
    // disabled feature is what keeps it still here.
    m_player->setInventoryItem(1, untouched);
    EXPECT_FALSE(untouched->isDurationRunning());
}

} // namespace
