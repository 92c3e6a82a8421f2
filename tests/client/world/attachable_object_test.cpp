// Attaching effects, particle effects and widgets: the order of hooks and
// Lua events, the clears, the owner-hiding count, and the templates of
// g_attachedEffects with the Lua fields their copies share.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "client/map/map.h"
#include "client/world/attached_effect.h"
#include "client/world/attached_effect_manager.h"
#include "client/world/bounce.h"
#include "client/world/client.h"
#include "client/world/item.h"
#include "framework/graphics/particle_manager.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/stdext/exception.h"
#include "framework/ui/ui_widget.h"
#include "world_test_helpers.h"

// An item that notes its attach hooks in the script's log, so hooks and
// Lua events can be read in one sequence.
class HookedItem : public Item
{
public:
    void onEffectAttaching(const AttachedEffectPtr& effect) override { note("attaching", effect); }
    void onEffectAttached(const AttachedEffectPtr& effect) override { note("attached", effect); }
    void onEffectDetaching(const AttachedEffectPtr& effect) override { note("detaching", effect); }

private:
    // The hooks run in C++, so each one reaches the Lua table through a small script. The global
    // log must exist before the first attach; SetUp creates it after exposing the owner.
    static void note(const std::string& what, const AttachedEffectPtr& effect)
    {
        g_lua.runBuffer("table.insert(log, '" + what + " " + std::to_string(effect->getId()) + "')", "=hook");
    }
};

namespace {

// One HookedItem, known to scripts as "owner", serves each test. Its C++ hooks write "attaching",
// "attached" and "detaching", while the handlers of the registered templates write "onAttach" and
// "onDetach", all into one table, so a single string comparison checks their relative order.
class AttachTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        ASSERT_TRUE(loadStandardThings());
        // Naming Item as the base lets scripts call the inherited methods on the owner, such as
        // owner:attachEffect.
        g_lua.registerClass("HookedItem", "Item");
        g_lua.registerClass("UIWidget");
        owner = std::make_shared<HookedItem>();
        owner->setId(things::Statue);
        expose("owner", owner);
        // The handlers are set once on the template, and the copies from getById run them. Without
        // a second argument the template shows thing 1; the 2 is the category passed for every
        // template made here.
        run(R"(
            log = {}
            function register(id, thing)
                local t = g_attachedEffects.registerByThing(id, 'fx' .. id, thing or 1, 2)
                t.onAttach = function(self, o) table.insert(log, 'onAttach ' .. self:getId()) end
                t.onDetach = function(self, o) table.insert(log, 'onDetach ' .. self:getId()) end
                return t
            end
        )");
    }
    void TearDown() override
    {
        owner.reset();
        WorldTest::TearDown();
    }
    // Reading also empties the log, so each expectation sees just what happened since the previous
    // call. Some tests call it as a bare statement to throw away lines they do not check.
    std::string takeLog()
    {
        const std::string text = eval("table.concat(log, '; ')");
        run("log = {}");
        return text;
    }

    std::shared_ptr<HookedItem> owner;
};

TEST_F(AttachTest, AttachThenDetachInOneCall)
{
    // Attach and detach happen inside one script run, with no poll between them, so the attach's
    // second half is still pending when the effect leaves.
    run("register(1) e = g_attachedEffects.getById(1) owner:attachEffect(e) owner:detachEffect(e)");
    EXPECT_EQ(takeLog(), "attaching 1; detaching 1; onDetach 1") << "onAttach waits for the next poll";
    poll();
    // The pending half is delivered although the effect has already gone, so a handler can see
    // onDetach before onAttach.
    EXPECT_EQ(takeLog(), "attached 1; onAttach 1");
    EXPECT_TRUE(owner->getAttachedEffects().empty());
    // A null effect and an id that is not attached are answered with false, not with an error.
    EXPECT_FALSE(owner->detachEffect(nullptr));
    EXPECT_FALSE(owner->detachEffectById(1));
}

// An effect is never its own descendant: the attach that would close a
// loop is refused with one line, the others are kept, and an effect asked
// to hold itself is freed with its last holder.
TEST_F(AttachTest, AnEffectNeverComesToHoldItself)
{
    run("register(1) register(2) register(3)");
    const struct
    {
        // Each row is one script on three fresh effects, with the refusals it must log and the
        // child counts it must leave. In the ring, a takes b and b takes c, then c is refused a,
        // which gives 1, 1 and 0. The last row is no loop: c may have two parents, so a ends with
        // two children and b with one.
        const char* what;
        const char* code;
        int refused;
        std::vector<size_t> children; // of a, b and c
    } rows[] = {
        {"itself", "a:attachEffect(a)", 1, {0, 0, 0}},
        {"each other", "a:attachEffect(b) b:attachEffect(a)", 1, {1, 0, 0}},
        {"a ring of three", "a:attachEffect(b) b:attachEffect(c) c:attachEffect(a)", 1, {1, 1, 0}},
        {"one child under two parents", "a:attachEffect(c) b:attachEffect(c) a:attachEffect(b)", 0, {2, 1, 0}},
    };
    const char* refusal = "AttachedEffect::attachEffect: effect";
    for (const auto& row : rows) {
        // New copies for each row, so children attached by one row do not count in the next.
        const AttachedEffectPtr effects[] = {g_attachedEffects.getById(1), g_attachedEffects.getById(2), g_attachedEffects.getById(3)};
        expose("a", effects[0]);
        expose("b", effects[1]);
        expose("c", effects[2]);
        // Log lines add up over the rows, so each row compares the difference and not the total.
        const int before = countLogged(refusal);
        run(row.code);
        EXPECT_EQ(countLogged(refusal) - before, row.refused) << row.what;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(effects[i]->getChildEffects().size(), row.children[i]) << row.what << ", effect " << i + 1;
        // Drops the script's references, so that Lua does not keep this row's effects alive.
        run("a, b, c = nil, nil, nil");
    }

    std::weak_ptr<AttachedEffect> watched;
    {
        // This copy's one strong holder is the local variable. Had it become its own child, its
        // count could not reach zero at the closing brace and the weak pointer would not expire.
        const AttachedEffectPtr alone = g_attachedEffects.getById(1);
        alone->attachEffect(alone);
        watched = alone;
    }
    EXPECT_TRUE(watched.expired()) << "it did not come to hold itself";
}

TEST_F(AttachTest, DurationDetachesWithoutDrawing)
{
    // Attached at 10000 with 500 ms to live, the effect is still there at 10499 and gone at 10500,
    // so the end time itself counts as expired. No draw call is made: the polls alone bring the
    // detach.
    at(10'000);
    run("register(1) e = g_attachedEffects.getById(1) e:setDuration(500) owner:attachEffect(e)");
    poll();
    at(10'499);
    poll();
    EXPECT_EQ(owner->getAttachedEffects().size(), 1u);
    at(10'500);
    poll();
    EXPECT_TRUE(owner->getAttachedEffects().empty());
    EXPECT_EQ(takeLog(), "attaching 1; attached 1; onAttach 1; detaching 1; onDetach 1");
}

TEST_F(AttachTest, LoopsEndAfterTheirCycles)
{
    at(20'000);
    run("register(3, 3) e = g_attachedEffects.getById(3) e:setLoop(2) owner:attachEffect(e)");
    poll();
    const AttachedEffectPtr effect = owner->getAttachedEffectById(3);
    ASSERT_NE(effect, nullptr);
    int drawsUntilDone = 0;
    // Draws every 25 ms until the loop count reaches 0. The limit of 60 steps, 1500 ms, lies well
    // past the 600 ms allowed below, so a count that does not fall ends in a failed check and not
    // in an endless loop.
    for (int step = 1; step <= 60 && effect->getLoop() != 0; ++step) {
        at(20'000 + step * 25);
        owner->drawAttachedEffect(Point(0, 0), Point(0, 0), nullptr, false);
        drawsUntilDone = step;
    }
    EXPECT_EQ(effect->getLoop(), 0);
    // Time is measured in whole steps of 25 ms, so the check takes a range: two cycles must end
    // between 450 and 600 ms.
    EXPECT_GE(drawsUntilDone * 25, 2 * 225) << "two full cycles of 4 phases";
    EXPECT_LE(drawsUntilDone * 25, 2 * 300);
    // The attach lines are thrown away here, which shows that drawing only runs the loop count
    // down; the detach itself comes with the next poll.
    takeLog();
    poll();
    EXPECT_TRUE(owner->getAttachedEffects().empty());
    EXPECT_EQ(takeLog(), "detaching 3; onDetach 3");
}

TEST_F(AttachTest, ClearsAndTheirEvents)
{
    // Odd ids are permanent and even ones temporary, so 11 and 13 must outlast the first clear
    // while 12 and 14 leave.
    run(R"(
        for id = 11, 14 do register(id) end
        for id = 11, 14 do
            local e = g_attachedEffects.getById(id)
            e:setPermanent(id % 2 == 1)
            owner:attachEffect(e)
        end
    )");
    // Lets the pending onAttach events run now, so they cannot mix with the lines of the clear.
    poll();
    takeLog();
    owner->clearTemporaryAttachedEffects();
    EXPECT_EQ(takeLog(), "detaching 12; onDetach 12; detaching 14; onDetach 14");
    ASSERT_EQ(owner->getAttachedEffects().size(), 2u);
    // The survivors keep the order in which they were attached, although entries between and after
    // them were removed.
    EXPECT_EQ(owner->getAttachedEffects()[0]->getId(), 11);
    EXPECT_EQ(owner->getAttachedEffects()[1]->getId(), 13);

    run("owner:clearAttachedEffects(true)");
    EXPECT_EQ(takeLog(), "detaching 11; detaching 13") << "the hooks run, the Lua events do not";
    EXPECT_TRUE(owner->getAttachedEffects().empty());

    // The permanent flag was set on earlier copies and not on the templates, so the new copy of 13
    // has to be marked again.
    run("owner:attachEffect(g_attachedEffects.getById(12)) p = g_attachedEffects.getById(13) p:setPermanent(true) owner:attachEffect(p)");
    owner->clearPermanentAttachedEffects();
    ASSERT_EQ(owner->getAttachedEffects().size(), 1u);
    EXPECT_EQ(owner->getAttachedEffects()[0]->getId(), 12);
}

TEST_F(AttachTest, HandlersMayAttachDuringAClear)
{
    // While 21 is being cleared, its handler adds 22 and removes 23, which the same clear still
    // has ahead of it. The clear must therefore cope with a list that changes under it: 23 is gone
    // once, and 22 is not swept up with the rest.
    run(R"(
        register(21) register(22) register(23)
        a = g_attachedEffects.getById(21)
        b = g_attachedEffects.getById(22)
        a.onDetach = function(self, o) o:attachEffect(b) o:detachEffectById(23) end
        owner:attachEffect(a)
        owner:attachEffect(g_attachedEffects.getById(23))
        owner:clearAttachedEffects()
    )");
    ASSERT_EQ(owner->getAttachedEffects().size(), 1u);
    EXPECT_EQ(owner->getAttachedEffects()[0]->getId(), 22) << "what a handler attaches during a clear stays";
}

TEST_F(AttachTest, HiddenCountFollowsWhatAttachAdded)
{
    const AttachedEffectPtr hiding = std::make_shared<AttachedEffect>();
    hiding->setHideOwner(true);
    owner->attachEffect(hiding);
    // The same object may be attached twice. It is then listed twice and counted twice, and one
    // detach takes away one of the two.
    owner->attachEffect(hiding);
    EXPECT_EQ(owner->getAttachedEffects().size(), 2u);
    EXPECT_EQ(owner->getOwnerHiddenCount(), 2);
    EXPECT_TRUE(owner->detachEffect(hiding));
    EXPECT_EQ(owner->getAttachedEffects().size(), 1u);
    // The flag is switched off while one attachment is left. The detach must still lower the count
    // from 1 to 0; going by the flag's present value would leave the owner hidden with nothing
    // attached.
    hiding->setHideOwner(false);
    EXPECT_TRUE(owner->detachEffect(hiding));
    EXPECT_EQ(owner->getOwnerHiddenCount(), 0) << "lowered by what the attach added";

    const AttachedEffectPtr plain = std::make_shared<AttachedEffect>();
    owner->attachEffect(plain);
    // The opposite case: the attach added nothing, so the detach must take nothing away even
    // though the flag is now on.
    plain->setHideOwner(true);
    owner->detachEffect(plain);
    EXPECT_EQ(owner->getOwnerHiddenCount(), 0) << "never wraps to 255";
    EXPECT_FALSE(owner->isOwnerHidden());
}

TEST_F(AttachTest, WidgetAttachRules)
{
    const auto other = Item::create(things::Statue);
    const auto panel = std::make_shared<UIWidget>();
    // An attached widget becomes a child of the map widget, so one has to be set before the first
    // attach.
    g_client.setMapWidget(panel);
    const auto widget = std::make_shared<UIWidget>();
    widget->setId("label");
    // Made draggable first, so that the attach can be seen to switch it off.
    widget->setDraggable(true);
    expose("w", widget);
    run("w.onAttached = function(self, o) table.insert(log, 'onAttached') end "
        "w.onDetached = function(self, o) table.insert(log, 'onDetached') end");

    owner->attachWidget(widget);
    // Unlike an effect's onAttach, the widget's event is there without a poll.
    EXPECT_EQ(takeLog(), "onAttached");
    EXPECT_FALSE(widget->isDraggable());
    EXPECT_EQ(widget->getParent(), panel);
    EXPECT_TRUE(g_map.isWidgetAttached(widget));

    // Attaching again to the same owner changes nothing and is silent; a different owner is
    // refused with a log line, and the widget stays where it was.
    owner->attachWidget(widget);
    other->attachWidget(widget);
    EXPECT_EQ(countLogged("Failed to attach widget label, this widget is already attached to map."), 1) << "only the other owner logs";
    EXPECT_TRUE(other->getAttachedWidgets().empty());
    EXPECT_EQ(owner->getAttachedWidgets().size(), 1u);
    EXPECT_EQ(owner->getAttachedWidgetById("label"), widget);

    // The destroy comes from the widget's side, with no detach call. The owner's list and the
    // map's record must both let go of it.
    widget->destroy();
    EXPECT_EQ(takeLog(), "onDetached") << "a widget destroyed by the interface leaves its owner";
    EXPECT_TRUE(owner->getAttachedWidgets().empty());
    EXPECT_FALSE(g_map.isWidgetAttached(widget));

    const auto second = std::make_shared<UIWidget>();
    second->setId("badge");
    owner->attachWidget(second);
    // Detaching by id also destroys the widget, so the second call finds nothing and returns
    // false.
    EXPECT_TRUE(owner->detachWidgetById("badge"));
    EXPECT_TRUE(second->isDestroyed());
    EXPECT_FALSE(owner->detachWidgetById("badge"));
    EXPECT_EQ(countLogged("two times"), 0);
}

// Issue 82 row 1: a destroyed widget can never leave again (its on-destroy
// callback never runs), so it is refused, and one that its onAttached
// handler destroys leaves at once.
UIWidgetPtr s_victim;

TEST_F(AttachTest, DestroyedWidgetsAreRefusedAndNeverStayListed)
{
    const auto panel = std::make_shared<UIWidget>();
    g_client.setMapWidget(panel);
    const auto dead = std::make_shared<UIWidget>();
    dead->setId("dead");
    dead->destroy();
    expose("dead", dead);
    // The C++ call reports the refusal by throwing. If it returns normally, ADD_FAILURE marks the
    // test as failed and the checks below still run.
    try {
        owner->attachWidget(dead);
        ADD_FAILURE() << "a destroyed widget was taken";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to attach widget dead, this widget was destroyed.");
    }
    // The refusal must leave no trace in either place that records attachments, the owner's list
    // and the map.
    EXPECT_TRUE(owner->getAttachedWidgets().empty());
    EXPECT_FALSE(g_map.isWidgetAttached(dead));
    // From a script the refusal is a Lua error.
    const std::string error = eval("select(2, pcall(function() owner:attachWidget(dead) end))");
    // Searched for and not compared as a whole, since a Lua error may carry other text around the
    // message.
    EXPECT_NE(error.find("Failed to attach widget dead, this widget was destroyed."), std::string::npos) << error;
    EXPECT_TRUE(owner->getAttachedWidgets().empty());
    EXPECT_FALSE(g_map.isWidgetAttached(dead));

    s_victim = std::make_shared<UIWidget>();
    s_victim->setId("victim");
    expose("victim", s_victim);
    // The bound function is a plain function pointer, which cannot capture anything, so it reaches
    // the widget through the file-level variable.
    g_lua.bindGlobalFunction("destroyVictim", +[] { s_victim->destroy(); });
    run("victim.onAttached = function(self, o) table.insert(log, 'onAttached') destroyVictim() end");
    owner->attachWidget(s_victim);
    // The widget dies inside its own onAttached, while attachWidget is still running. Just the
    // start of the log is checked, so what follows the first event is left open.
    EXPECT_TRUE(takeLog().starts_with("onAttached"));
    EXPECT_TRUE(s_victim->isDestroyed());
    EXPECT_TRUE(owner->getAttachedWidgets().empty()) << "destroyed by its handler, it left again";
    EXPECT_FALSE(g_map.isWidgetAttached(s_victim));
    // The variable outlives the fixture, so it is emptied by hand; otherwise it would hold the
    // widget past the end of the test.
    s_victim.reset();

    // The owner and the map let go of everything: a clean map releases nothing twice.
    g_map.cleanAll();
    EXPECT_TRUE(owner->getAttachedWidgets().empty());
}

TEST_F(AttachTest, ParticleEffectsByName)
{
    // Only "smoke" is registered, so "fog" below is an unknown name: it logs a line and adds
    // nothing.
    g_particles.addEffectType(std::make_shared<ParticleEffectType>("smoke"));
    owner->attachParticleEffect("smoke");
    owner->attachParticleEffect("smoke");
    owner->attachParticleEffect("fog");
    EXPECT_TRUE(logged("Failed to create effect 'fog'"));
    EXPECT_EQ(owner->getAttachedParticles().size(), 2u);
    // Two effects share the name, and one call removes one of them.
    EXPECT_TRUE(owner->detachParticleEffectByName("smoke"));
    EXPECT_EQ(owner->getAttachedParticles().size(), 1u);
    EXPECT_FALSE(owner->detachParticleEffectByName("fog"));
    owner->clearAttachedParticlesEffect();
    EXPECT_TRUE(owner->getAttachedParticles().empty());
    // The manager is global, so what this test put in it is cleared before other tests run.
    g_particles.terminate();
}

TEST_F(AttachTest, CopiesOutliveTheirTemplate)
{
    // rawequal compares the objects themselves, without asking any metamethod, so false means two
    // separate effects.
    run(R"(
        register(31)
        a = g_attachedEffects.getById(31)
        b = g_attachedEffects.getById(31)
        same = rawequal(a, b)
    )");
    EXPECT_EQ(eval("same"), "false") << "each call hands out a copy";
    g_attachedEffects.clear();
    // The mark is written through a and later read through b, which shows that copies share one
    // table of fields. Lua frees an object with a finalizer in a later cycle than the one that
    // runs the finalizer, hence the two collections.
    run("a.mark = 'set on a' a = nil collectgarbage() collectgarbage()");
    // Had the shared table been released along with a, these new effects could take over its
    // place, and b.mark would read as one of the "fresh" values.
    run("for i = 1, 50 do local fresh = AttachedEffect.create(1, 2) fresh.mark = 'fresh' .. i end collectgarbage()");
    EXPECT_EQ(eval("b.mark"), "set on a") << "the last sharer keeps the table";
    run("owner:attachEffect(b)");
    poll();
    EXPECT_EQ(takeLog(), "attaching 31; attached 31; onAttach 31");
    run("x = AttachedEffect.create(1, 2)");
    // An effect made without a template has no fields from one, so it finds no handler.
    EXPECT_EQ(eval("x.onAttach"), "nil");
}

TEST_F(AttachTest, RegistryAndSetters)
{
    run("register(1)");
    // An id is taken once: the second registration returns nil and logs a line.
    EXPECT_EQ(eval("g_attachedEffects.registerByThing(1, 'again', 1, 2)"), "nil");
    EXPECT_TRUE(logged("AttachedEffectManager::registerByThing(1, again): has already been registered."));
    EXPECT_EQ(eval("g_attachedEffects.getById(9)"), "nil");
    EXPECT_TRUE(logged("AttachedEffectManager::getById(9): not found."));
    // Registering does not check the thing's id. The bad 999 comes to light only when a copy is
    // asked for.
    run("g_attachedEffects.registerByThing(5, 'bad', 999, 2)");
    EXPECT_EQ(eval("g_attachedEffects.getById(5)"), "nil");
    EXPECT_TRUE(logged("AttachedEffectManager::getById(5): invalid thing with id 999."));
    EXPECT_EQ(eval("AttachedEffect.create(0, 2)"), "nil");
    EXPECT_TRUE(logged("AttachedEffectManager::getInstance(0, 2): invalid thing with id or category."));
    EXPECT_EQ(eval("g_attachedEffects.registerByImage(6, 'glow', 'fx/glow', true)"), "nil");
    EXPECT_TRUE(logged("AttachedEffectManager::registerByImage(6, glow): Texture(fx/glow) not found."));
    // The content is no image, yet registering now succeeds: at this stage it is enough that the
    // file exists.
    put("fx/glow.png", "not read until a copy is made");
    EXPECT_NE(eval("g_attachedEffects.registerByImage(6, 'glow', 'fx/glow', true)"), "nil");
    g_attachedEffects.remove(6);
    // Removing an id that was not registered is allowed and does nothing.
    g_attachedEffects.remove(77);

    // All these values are out of range: direction 9 is held at 7 and speed 3.0 at 2.55, because
    // speed is kept as a percentage that ends at 255.
    run("e = g_attachedEffects.getById(1) e:setDirection(9) e:setSpeed(3.0) e:setOnTopByDir(9, true) e:setDirOffset(12, 1, 2, true)");
    EXPECT_EQ(eval("e:getDirection()"), "7");
    EXPECT_EQ(eval("string.format('%.2f', e:getSpeed())"), "2.55") << "held at 255 percent, not wrapped";
    EXPECT_EQ(countLogged("invalid direction"), 2);
    run("e:setSpeed(0.5)");
    EXPECT_EQ(eval("e:getSpeed()"), "0.5");
    run("e:setSpeed(0)");
    EXPECT_EQ(eval("e:getSpeed()"), "0");
    const AttachedEffectPtr frozen = g_attachedEffects.getById(1);
    frozen->setSpeed(0.0f);
    // The clock moves far ahead, so a running animation would have had time to leave phase 0.
    at(90'000);
    EXPECT_EQ(frozen->getCurrentPhase(), 0) << "speed 0 holds the animation still";
    run("e:attachEffect(nil)");
    EXPECT_TRUE(g_attachedEffects.getById(1)->getChildEffects().empty());
}

TEST_F(AttachTest, MoveAndBounce)
{
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategory::Effect);
    effect->move(Position(100, 100, 7), Position(103, 100, 7));
    // Three squares to the east at 32 pixels each give 96.
    EXPECT_EQ(effect->getToPoint(), Point(96, 0));

    Bounce bounce;
    bounce.minHeight = 3;
    bounce.height = 10;
    bounce.speed = 100;
    at(100'000);
    bounce.timer.restart();
    at(100'005);
    // With these settings the wave moves one pixel per millisecond. After 5 ms it is 3 + 5 = 8;
    // after 15 ms it is 5 past its top of 10, so 3 + 10 - 5 = 8 again.
    EXPECT_EQ(bounce.value(1.0f), 8) << "5 up from the minimum";
    at(100'015);
    EXPECT_EQ(bounce.value(1.0f), 8) << "and down again";
    bounce.height = 1;
    // The scaled wave is 1 x 0.4, less than a pixel, so only the minimum counts: 3 x 0.4 = 1.2,
    // cut to 1.
    EXPECT_EQ(bounce.value(0.4f), 1) << "a wave under a pixel stays at minHeight x s";
}

} // namespace
