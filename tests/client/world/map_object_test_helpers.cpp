/*
 * Sets up a world with a small made-up set of things, one for nearly each attribute that tiles and
 * map code react to, and gives tests short ways to make items and tiles and to watch Lua
 * callbacks. Callbacks go through a Lua global: record puts logging functions on an object, they
 * append lines to the events table, and recorded returns those lines and empties it. Set-up
 * changes application-wide settings, which tear-down puts back.
 */
#include "map_object_test_helpers.h"

#include "client/map/map.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/lua/lua_interface.h"

using namespace datwriter;

namespace {

// The version must match the file's layout in SetUp, as attribute codes are looked up by version.
uint8_t objectCode(ThingAttr attr) { return codeFor(1000, static_cast<uint8_t>(attr)); }

// Fills the first frame group only; the defaults describe a single square with one phase and one
// pattern.
Record objectThing(std::vector<Attribute> attributes, uint8_t width = 1, uint8_t height = 1, uint8_t phases = 1, uint8_t patternX = 1)
{
    Record record;
    record.attributes = std::move(attributes);
    record.groups[0].width = width;
    record.groups[0].height = height;
    record.groups[0].phases = phases;
    record.groups[0].patternX = patternX;
    return record;
}

} // namespace

void MapObjectTest::SetUp()
{
    WorldTest::SetUp();
    g_textDispatcher.init();
    // Texts last as configured, not half as long for a slow frame rate.
    g_app.optimize(false);
    DatFile file;
    file.signature = 0x57040002;
    file.layout = Layout{1000, true};
    // Ids follow from the place in this list, starting at 100: the plain item is 104, the 2 x 2
    // one 113 and the last ground 114. Add new things at the end, or the ids after them shift.
    file.categories[0] = {
        objectThing({withU16(objectCode(ThingAttr::Ground), {150}), withU16(objectCode(ThingAttr::MinimapColor), {12})}),
        objectThing({flag(objectCode(ThingAttr::GroundBorder))}),
        objectThing({flag(objectCode(ThingAttr::OnBottom)), flag(objectCode(ThingAttr::NotWalkable)), flag(objectCode(ThingAttr::BlockProjectile)),
               flag(objectCode(ThingAttr::HookSouth)), withU16(objectCode(ThingAttr::MinimapColor), {40})}),
        objectThing({flag(objectCode(ThingAttr::OnTop)), withU16(objectCode(ThingAttr::LensHelp), {1100})}),
        objectThing({}),
        objectThing({flag(objectCode(ThingAttr::NotMoveable))}),
        objectThing({flag(objectCode(ThingAttr::Splash))}),
        objectThing({withU16(objectCode(ThingAttr::Elevation), {8})}),
        objectThing({withU16(objectCode(ThingAttr::Ground), {100}), flag(objectCode(ThingAttr::FullGround))}),
        objectThing({flag(objectCode(ThingAttr::IgnoreLook))}),
        objectThing({withU16(objectCode(ThingAttr::Light), {3, 200})}),
        objectThing({flag(objectCode(ThingAttr::ForceUse))}),
        objectThing({withU16(objectCode(ThingAttr::Ground), {300})}),
        objectThing({}, 2, 2),
        objectThing({withU16(objectCode(ThingAttr::Ground), {0})}),
    };
    // Looks count from 1: the first has three phases, the second one, both with four patterns
    // across.
    file.categories[1] = {objectThing({}, 1, 1, 3, 4), objectThing({}, 1, 1, 1, 4)};
    // Effect 13 is the invisible look.
    file.categories[2] = std::vector<Record>(13, objectThing({}, 1, 1, 2));
    file.categories[3] = {Record{}};
    ASSERT_TRUE(load(file));
}

ItemPtr MapObjectTest::item(uint16_t id) { return Item::create(id); }

TilePtr MapObjectTest::tile(const Position& position) { return g_map.getOrCreateTile(position); }

// Replaces each field named in the space-separated list with a function that logs its name and
// arguments. A call onMove(self, {x = 1, y = 2, z = 7}, nil) becomes "onMove 1,2,7 nil":
// select('#') counts nils too, and self is left out. Both strings are pasted into Lua source, so
// global must be a valid name and fields free of quotes.
void MapObjectTest::record(const std::string& global, const LuaObjectPtr& object, const std::string& fields)
{
    expose(global, object);
    run("events = events or {}\n"
        "local function text(v)\n"
        "  if type(v) == 'userdata' then\n"
        "    if v.getStackPos and v:isItem() then return 'item' .. v:getId() end\n"
        "    if v.getName then return 'creature' .. v:getId() end\n"
        "    return 'object'\n"
        "  end\n"
        "  if type(v) == 'table' then\n"
        "    if v.x then return v.x .. ',' .. v.y .. ',' .. v.z end\n"
        "    return 'look' .. tostring(v.type) .. '/' .. tostring(v.auxType)\n"
        "  end\n"
        "  return tostring(v)\n"
        "end\n"
        "for name in string.gmatch('" + fields + "', '%S+') do\n"
        "  " + global + "[name] = function(self, ...)\n"
        "    local parts = {name}\n"
        "    for i = 1, select('#', ...) do parts[#parts + 1] = text((select(i, ...))) end\n"
        "    table.insert(events, table.concat(parts, ' '))\n"
        "  end\n"
        "end\n");
}

// Gives the calls since the last time it was asked, in order and joined by "; ", or an empty
// string when there were none.
std::string MapObjectTest::recorded()
{
    const std::string text = eval("table.concat(events or {}, '; ')");
    run("events = {}");
    return text;
}

void MapObjectTest::TearDown()
{
    // The application object outlives the test, so its settings would leak into the next one.
    g_app.optimize(true);
    g_app.forceEffectOptimization(true);
    g_app.setStaticTextScale(1.0f);
    g_app.setAnimatedTextScale(1.0f);
    WorldTest::TearDown();
    // Comes last, so the dispatcher is still there while the base class clears its world.
    g_textDispatcher.shutdown();
}
