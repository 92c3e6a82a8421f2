// The cursor a hovered square asks for, and the shift highlight.
#include <gtest/gtest.h>

#include <map>

#include "client/game/game.h"
#include "client/map/map.h"
#include "client/world/monster.h"
#include "client/world/npc.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/image.h"
#include "framework/platform/fake_window_backend.h"
#include "framework/platform/mouse.h"
#include "framework/platform/x11_window.h"
#include "map_view_test_helpers.h"

using namespace viewthings;

namespace {

// Cursor registration belongs to the cursor-set loader; names go in directly.
struct MouseAccess : Mouse
{
    // A derived class may name a protected member of its base through itself. The result is a
    // plain pointer to a member of Mouse, so it can be applied to g_mouse, which is no
    // MouseAccess.
    static std::unordered_map<std::string, int>& cursors() { return g_mouse.*(&MouseAccess::m_cursors); }
};

// Passed whole to registerAllBut(), the list leaves no cursor registered at all.
const std::vector<std::string> AllNames = {"attack", "talk", "quicklootcursor", "containercursor", "pointinghand", "walk", "default"};

// Checks the cursor that the fake window really shows, not the one the view asked for. SetUp
// learns which native handle belongs to which name, and shownAfter() translates the handle back.
class MapViewCursorTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        window.init();
        for (const std::string& name : AllNames) {
            // Each cursor is shown once and the main dispatcher polled, because the window changes
            // its native cursor there. Without the poll, native.cursor would still hold the
            // previous handle and the names would be off by one.
            const int id = window.createColoredCursor(std::make_shared<Image>(Size(1, 1), 4), Point(0, 0));
            window.setMouseCursor(id);
            g_mainDispatcher.poll();
            handles[native.cursor] = name;
            ids[name] = id;
        }
        // Puts the window's own cursor back, whose handle is not in the table and therefore reads
        // as "".
        window.restoreMouseCursor();
        g_mainDispatcher.poll();
    }
    void TearDown() override
    {
        // Names and pushed cursors live in the global mouse and would reach the next test. The
        // poll lets the window apply the last change before it is terminated.
        MouseAccess::cursors().clear();
        while (g_mouse.isCursorChanged())
            g_mouse.popCursor("");
        g_mainDispatcher.poll();
        window.terminate();
        MapViewTest::TearDown();
    }
    void registerAllBut(const std::vector<std::string>& missing)
    {
        // Starts from an empty table, so names registered for an earlier case do not linger.
        MouseAccess::cursors().clear();
        for (const auto& [name, id] : ids)
            if (std::find(missing.begin(), missing.end(), name) == missing.end())
                MouseAccess::cursors()[name] = id;
    }
    // The name of the cursor shown, "" for the window's own.
    std::string shownAfter(const MapViewPtr& v, const Position& p)
    {
        v->updateCursor(p);
        g_mainDispatcher.poll();
        const auto it = handles.find(native.cursor);
        return it == handles.end() ? std::string() : it->second;
    }
    // Builds what creature() builds, but as the class asked for, since the cursor depends on
    // whether a monster or an NPC stands there.
    template<class C>
    std::shared_ptr<C> being(uint32_t id, const Position& p)
    {
        auto c = std::make_shared<C>();
        c->setId(id);
        Outfit outfit;
        outfit.setCategory(ThingCategory::Creature);
        outfit.setId(1);
        c->setOutfit(outfit, false);
        c->setPosition(p);
        return c;
    }

    FakeWindowBackend::State native;
    X11Window& window = static_cast<X11Window&>(g_window);
    // Takes references to the window and the state, so both must be declared above it: members are
    // initialised in order of declaration and destroyed in reverse.
    FakeBackendScope fake{window, native};
    std::map<WindowBackend::Cursor, std::string> handles;
    std::map<std::string, int> ids;
};

} // namespace

TEST_F(MapViewCursorTest, TheHoveredSquareChoosesTheCursor)
{
    const Position p(100, 100, 7);
    // A name listed in missing makes the choice fall to the next fitting cursor: a monster on a
    // chest gives "containercursor" once "attack" is gone, and plain ground without "walk" gives
    // "default".
    const struct
    {
        const char* what;
        std::vector<uint16_t> items;
        int being; // 0 none, 1 monster, 2 NPC
        bool quickLoot;
        std::vector<std::string> missing;
        const char* cursor;
    } cases[] = {
        {"monster", {Grass}, 1, false, {}, "attack"},
        {"monster without attack, on a chest", {Grass, Chest}, 1, false, {"attack"}, "containercursor"},
        {"NPC", {Grass}, 2, false, {}, "talk"},
        {"corpse", {Grass, Corpse}, 0, false, {}, "containercursor"},
        {"corpse with quick loot", {Grass, Corpse}, 0, true, {}, "quicklootcursor"},
        {"lever", {Grass, Lever}, 0, false, {}, "pointinghand"},
        {"ground", {Grass}, 0, false, {}, "walk"},
        {"ground without walk", {Grass}, 0, false, {"walk"}, "default"},
        {"a wall alone", {Wall}, 0, false, {}, "default"},
        {"nothing registered", {Grass}, 0, false, AllNames, ""},
    };
    for (const auto& c : cases) {
        g_map.cleanDynamicThings();
        const TilePtr& tile = g_map.createTile(p);
        for (uint16_t id : c.items)
            tile->addThing(item(id));
        if (c.being == 1)
            tile->addThing(being<Monster>(0x40000001, p));
        else if (c.being == 2)
            tile->addThing(being<Npc>(0x80000001, p));
        // Set either way for each case, as the feature would otherwise stay on after the quick
        // loot row.
        if (c.quickLoot)
            g_game.enableFeature(static_cast<Ksc::GameFeature>(83));
        else
            g_game.disableFeature(static_cast<Ksc::GameFeature>(83));
        registerAllBut(c.missing);
        const MapViewPtr v = view(p);
        EXPECT_EQ(shownAfter(v, p), c.cursor) << c.what;
        // Forty squares east there is no tile, so the default cursor is expected, or the window's
        // own when nothing is registered.
        EXPECT_EQ(shownAfter(v, Position(140, 100, 7)), c.missing.size() == AllNames.size() ? "" : "default") << "no tile there";
    }
}

TEST_F(MapViewCursorTest, ScriptsAndTheSwitchOverrule)
{
    const Position p(100, 100, 7);
    g_map.createTile(p)->addThing(item(Grass));
    g_map.getTile(p)->addThing(being<Monster>(0x40000002, p));
    registerAllBut({});
    const MapViewPtr v = view(p);
    // With cursor animations off, even the monster's square shows the default cursor.
    v->setCursorAnimations(false);
    EXPECT_EQ(shownAfter(v, p), "default");
    v->setCursorAnimations(true);
    // Stands for a script that pushes its own cursor; "talk" differs from the "attack" the monster
    // would ask for, so the check can tell them apart.
    ASSERT_TRUE(g_mouse.pushCursor("talk"));
    g_mainDispatcher.poll();
    v->setDrawHighlightTarget(true);
    EXPECT_EQ(shownAfter(v, p), "talk") << "a pushed cursor stays";
    EXPECT_EQ(v->getHighlightedTile(), g_map.getTile(p)) << "the highlight still follows";
}

TEST_F(MapViewCursorTest, ShiftHighlightsTheTopSquareThroughTheFloors)
{
    // A roof square one floor up covers the camera's: without shift the
    // exact square lights up, with shift the one a click would mean.
    fill(95, 95, 105, 105, 7);
    const Position roof(101, 101, 6);
    g_map.createTile(roof)->addThing(item(Roof));
    const Position under(100, 100, 7);
    // With 32 pixels a square, x 240 is column 7 and y 100 row 3. The view's top left square is
    // (93, 97), which gives (100, 100).
    mouseAt(Point(240, 100));
    const MapViewPtr v = view(Position(100, 102, 7));
    ASSERT_EQ(v->getMousePosition(), under);
    // Floor 6 must be shown for shift to reach the roof. The camera stands two squares south of
    // the covered square, so this roof does not lie over it.
    ASSERT_LT(v->getCachedFirstVisibleFloor(), 6);
    v->setDrawHighlightTarget(true);
    v->updateCursor(under);
    EXPECT_EQ(v->getHighlightedTile(), g_map.getTile(under));
    // Without moving the mouse.
    g_map.setShiftPressed(true);
    ASSERT_TRUE(v->getHighlightedTile());
    EXPECT_EQ(v->getHighlightedTile()->getPosition(), roof);
    g_map.setShiftPressed(false);
    EXPECT_EQ(v->getHighlightedTile(), g_map.getTile(under));
}
