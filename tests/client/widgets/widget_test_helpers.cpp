/*
 * Gives the widget tests a small set of made-up things, a Lua state that can receive widget
 * events, and helpers to style widgets and read what they drew. SetUp builds on the drawing
 * fixture, loads the things, prepares the map and registers the Lua classes. It then defines a
 * script function that appends each event's arguments to one global string. logEvent hooks that
 * function to a widget's field and events reads the string back. TearDown destroys the widgets
 * before the drawing fixture goes.
 */
#include "widget_test_helpers.h"

#include <algorithm>

#include "client/map/map.h"
#include "client/things/thing_attr.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_interface.h"

namespace {

using namespace datwriter;

Record shaped(std::vector<Attribute> attributes, uint8_t width, uint8_t height, uint8_t patternX, uint8_t patternY)
{
    Record record;
    record.attributes = std::move(attributes);
    record.groups[0].width = width;
    record.groups[0].height = height;
    // The longer side in pixels, so 2 by 2 squares give 64. It is stored in a byte, which holds up
    // to 7 squares, or 224; 8 would be 256 and wrap to 0.
    record.groups[0].exactSize = static_cast<uint8_t>(32 * std::max(width, height));
    record.groups[0].patternX = patternX;
    record.groups[0].patternY = patternY;
    return record;
}

} // namespace

void WidgetTest::SetUp()
{
    DrawTest::SetUp();
    DatFile file;
    file.signature = 0x57040046;
    file.layout = Layout{1000, true};
    file.categories[0] = {shaped({flag(codeFor(1000, static_cast<uint8_t>(ThingAttr::Stackable)))}, 1, 1, 4, 2), shaped({}, 2, 2, 1, 1),
                          shaped({}, 1, 1, 1, 1)};
    file.categories[1] = {shaped({}, 1, 1, 4, 1), shaped({}, 1, 1, 1, 1)};
    file.categories[2] = {shaped({}, 1, 1, 1, 1)};
    file.categories[3] = {shaped({}, 1, 1, 3, 3)};
    // A failure here is fatal, so the test body does not run without its things.
    ASSERT_TRUE(load(file));
    // The map's aware range sizes the views.
    g_map.init();
    // The widget classes' own registration is the client Lua API's; events
    // need only their metatables.
    g_lua.registerClass("UIWidget");
    // These name UIWidget as their base, so it has to be registered before them.
    for (const char* name : {"UIMap", "UIMinimap", "UIItem", "UICreature", "UIEffect", "UIMissile", "UIGraph"})
        g_lua.registerClass(name, "UIWidget");
    // ipairs stops at the first nil, so a nil argument and those after it are not written. An
    // event without arguments adds just a semicolon.
    run(R"(
        events = ""
        function logEvent(self, ...)
            local parts = {}
            for i, v in ipairs({...}) do
                if type(v) == "table" then
                    parts[i] = tostring(v.x) .. ":" .. tostring(v.y) .. ":" .. tostring(v.z)
                else
                    parts[i] = tostring(v)
                end
            end
            events = events .. table.concat(parts, ",") .. ";"
        end
    )");
}

void WidgetTest::TearDown()
{
    // A test may have destroyed a widget itself, and such a widget is skipped. The poll after the
    // list is emptied runs while the drawing fixture is still up.
    for (const UIWidgetPtr& widget : m_made) {
        if (!widget->isDestroyed())
            widget->destroy();
    }
    m_made.clear();
    poll(4);
    DrawTest::TearDown();
}

void WidgetTest::logEvent(const UIWidgetPtr& widget, const std::string& field)
{
    // This puts the function on top of the Lua stack, where luaSetField takes its value from, so
    // nothing may be pushed between the two calls.
    g_lua.getGlobal("logEvent");
    widget->luaSetField(field);
}

std::string WidgetTest::events() { return eval("events"); }

void WidgetTest::applyStyle(const UIWidgetPtr& widget, const std::vector<std::pair<std::string, std::string>>& keys)
{
    const KSMLNodePtr style = KSMLNode::create("Style");
    // The children are added in the order given, which the tests on key order rely on; a sorted
    // map would lose it.
    for (const auto& [key, value] : keys)
        style->addChild(KSMLNode::create(key, value));
    widget->onStyleApply("Style", style);
}

std::vector<drawsupport::Command> WidgetTest::commandsOf(drawsupport::Command::Kind kind) const
{
    std::vector<drawsupport::Command> found;
    for (const drawsupport::Command& command : log.commands)
        if (command.kind == kind)
            found.push_back(command);
    return found;
}
