/*
 * Starts the engine services that a widget test needs, takes them down again, and gives tests ways
 * to drive and inspect them. Hook calls made on widgets go through a Lua recorder into the global
 * table log_, which calls() reads and then empties. HtmlHostTest adds a host widget under the
 * root; its load() writes a page into the module directory, loads it and polls until it has
 * settled. The bound widgets and the radio group counter are static, so they are reset around each
 * test.
 */
#include "html_widget_helpers.h"

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "log_since.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/html/html_manager.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_manager.h"
#include "framework/graphics/png_fixtures.h"

namespace {

// The return value tells Lua how many results were pushed. UIWidget and UIHTML share this
// function, so both are plain UIWidget objects on the C++ side.
int createWidget(LuaInterface* lua)
{
    lua->pushObject(std::make_shared<UIWidget>());
    return 1;
}

// The hooks are replaced by functions that record and return nothing. Keys are sorted because
// pairs has no fixed order: addWidget called on widget w with {b=2, a=1} is logged as
// "w:addWidget|{a=1,b=2}". select('#', ...) also counts nil arguments, and the parentheses around
// select(i, ...) cut its results to one.
const char* const Recorder = R"lua(
log_ = {}
local function str(v)
  if type(v) == 'table' then
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = tostring(k) end
    table.sort(keys)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = k .. '=' .. str(v[k]) end
    return '{' .. table.concat(parts, ',') .. '}'
  elseif type(v) == 'userdata' then
    return '<' .. v:getId() .. '>'
  elseif type(v) == 'string' and v:sub(1, 1) == '<' then
    -- serialised markup: its first tag is enough to tell which node it is
    return v:sub(1, (v:find('>') or #v)) .. '...'
  end
  return tostring(v)
end
local function record(name, self, ...)
  local parts = { self:getId() .. ':' .. name }
  for i = 1, select('#', ...) do parts[#parts + 1] = str((select(i, ...))) end
  log_[#log_ + 1] = table.concat(parts, '|')
end
for _, name in ipairs({ '__childFor', 'addOptionFromHtml', '__scriptHtml', '__applyOrBindHtmlAttribute',
                        '__onHtmlProcessFinished', 'onCreateByHTML', 'addWidget' }) do
  UIWidget[name] = function(self, ...) record(name, self, ...) end
end
)lua";

} // namespace

namespace {

// Radio groups are named in creation order from 1 in every test.
int s_radioGroups = 0;

} // namespace

void HtmlWidgetTest::SetUp()
{
    g_resources.init("zaret");
    ASSERT_TRUE(g_resources.addSearchPath(m_dir.path(), false));
    g_lua.init();
    g_lua.registerClass("UIWidget");
    g_lua.bindClassMemberFunction<UIWidget>("getId", &UIWidget::getId);
    g_lua.bindClassMemberFunction<UIWidget>("getHtmlId", &UIWidget::getHtmlId);
    g_lua.registerClassStaticFunction("UIWidget", "create", createWidget);
    // The class named as base is registered before those that derive from it.
    g_lua.registerClass("UIHTML", "UIWidget");
    g_lua.registerClassStaticFunction("UIHTML", "create", createWidget);
    g_lua.registerClass("UIRadioGroup", "UIWidget");
    s_radioGroups = 0;
    g_lua.registerClassStaticFunction("UIRadioGroup", "create", [](LuaInterface* lua) {
        const auto group = std::make_shared<UIWidget>();
        group->setId("group" + std::to_string(++s_radioGroups));
        lua->pushObject(group);
        return 1;
    });
    g_lua.registerClass("UILayout");
    g_lua.registerClass("UIAnchorLayout", "UILayout");
    // The recorder assigns into the UIWidget table, so the class must be registered by now.
    run(Recorder);
    g_dispatcher.init();
    g_ui.init();
    for (const char* name : {"QtComboBox", "HorizontalSeparator", "QtCheckBox", "TextEdit", "MultilineTextEdit"})
        g_ui.importStyleFromKSML(KSMLNode::create(std::string(name) + " < UIWidget"));
    // Taken last, so that lines logged by the set-up are not counted by logged().
    m_logMark = logMark();
}

// Keeps the widgets made by bind() alive until TearDown, which needs them to undo the links.
std::vector<UIWidgetPtr> HtmlWidgetTest::s_bound;

void HtmlWidgetTest::TearDown()
{
    // Breaks the node-widget cycles of the bound widgets.
    for (const UIWidgetPtr& widget : s_bound) {
        if (const HtmlNodePtr node = widget->getHtmlNode())
            node->widget.reset();
        widget->setHtmlNode(nullptr);
    }
    s_bound.clear();
    setHtmlPassObserver(nullptr);
    g_html.clear();
    g_ui.terminate();
    // Runs events still queued after the UI manager has ended, while the Lua state they may use
    // still exists.
    pump();
    g_lua.terminate();
    g_resources.terminate();
}

// Work done in one poll can queue more for the next, so a single poll may not be enough.
void HtmlWidgetTest::pump(int passes)
{
    for (int i = 0; i < passes; ++i)
        g_dispatcher.poll();
}

// Lua shows a chunk name that begins with "=" as it stands in error messages.
void HtmlWidgetTest::run(std::string_view code) { g_lua.runBuffer(code, "=test"); }

// Wrapping the expression in tostring gives a string for any type, so nil comes back as "nil".
std::string HtmlWidgetTest::eval(std::string_view expression)
{
    g_lua.evaluateExpression(std::string("tostring(") + std::string(expression) + ")");
    return g_lua.popString();
}

// Lua counts from 1. The recorder looks log_ up by its global name at each call, so it goes on
// with the new table after the reset.
std::vector<std::string> HtmlWidgetTest::calls()
{
    std::vector<std::string> out;
    const int count = std::stoi(eval("#log_"));
    for (int i = 1; i <= count; ++i)
        out.push_back(eval("log_[" + std::to_string(i) + "]"));
    run("log_ = {}");
    return out;
}

size_t HtmlWidgetTest::logged(std::string_view text) const
{
    size_t count = 0;
    // A line that holds the text several times still counts once.
    for (const std::string& line : logSince(m_logMark))
        count += line.find(text) != std::string::npos;
    return count;
}

// Node and widget then own each other, which would keep both alive for good; the entry in s_bound
// lets TearDown break this.
UIWidgetPtr HtmlWidgetTest::bind(const HtmlNodePtr& node)
{
    const auto widget = std::make_shared<UIWidget>();
    node->widget = widget;
    widget->setHtmlNode(node);
    widget->assignHtmlId();
    s_bound.push_back(widget);
    return widget;
}

// Binds the descendants, parents before their children, but not the root itself.
void HtmlWidgetTest::bindAll(const HtmlNodePtr& root)
{
    for (const HtmlNodePtr& child : root->children) {
        bind(child);
        bindAll(child);
    }
}

namespace {

// A white texture of 16 x 14 cells for the glyphs 32 to 255.
std::string blockTexture(int glyphWidth)
{
    fixtures::StillPng png;
    // For a glyph width of 8 the image is 128 by 140: 16 columns, and 14 rows of 10 pixels. Colour
    // type 6 is RGBA in PNG, hence 4 samples per pixel.
    png.width = static_cast<uint32_t>(16 * glyphWidth);
    png.height = 140;
    png.colorType = 6;
    png.samples.assign(static_cast<size_t>(png.width) * png.height * 4, 255);
    return fixtures::writeStill(png);
}

} // namespace

void HtmlHostTest::importBlockFonts()
{
    // Without a graphics card no size is known; the font textures are small.
    m_maxTextureSize = g_graphics.getMaxTextureSize();
    // The saved size also tells TearDown that there is something to restore.
    g_graphics.setMaxTextureSize(1024);
    for (const auto& [name, width] : {std::pair{"narrow", 8}, std::pair{"wide", 24}}) {
        writeFile(std::string("fonts/") + name + ".png", blockTexture(width));
        writeFile(std::string("fonts/") + name + ".ksfont", std::string("Font\n  name: ") + name + "\n  texture: " + name + ".png\n  glyph-size: " +
                                                               std::to_string(width) + " 10\n  height: 10\n  fixed-glyph-width: " + std::to_string(width) + "\n");
        ASSERT_TRUE(g_fonts.importFont(std::string("/fonts/") + name));
    }
    g_fonts.setDefaultWidgetFont(g_fonts.getFont("narrow"));
}

void HtmlHostTest::SetUp()
{
    // The root widget is there only after the base class has started the UI manager.
    HtmlWidgetTest::SetUp();
    m_host = std::make_shared<UIWidget>();
    m_host->setId("host");
    g_ui.getRootWidget()->addChild(m_host);
    m_host->setRect(Rect(0, 0, 600, 600));
    pump();
}

// The host goes before the UI manager ends, and the fonts go after the widgets that may use them.
// The texture size is restored only if importBlockFonts ran.
void HtmlHostTest::TearDown()
{
    m_host->destroy();
    m_host.reset();
    HtmlWidgetTest::TearDown();
    g_fonts.clearFonts();
    if (m_maxTextureSize)
        g_graphics.setMaxTextureSize(*m_maxTextureSize);
}

// Polls 12 times rather than the default 4, to give updates that cause further updates time to
// settle.
uint32_t HtmlHostTest::load(const std::string& css, const std::string& body)
{
    writeModuleFile("page.html", "<style>" + css + "</style><html>" + body + "</html>");
    const uint32_t page = g_html.load("testmod", "page.html", m_host);
    pump(12);
    return page;
}

// Gives null for an unknown page, for an id that isn't found and for a node without a widget.
UIWidgetPtr HtmlHostTest::byId(uint32_t page, const std::string& id)
{
    const HtmlPage* stored = g_html.getPage(page);
    if (!stored)
        return nullptr;
    const HtmlNodePtr node = stored->root->querySelector("#" + id);
    return node ? node->widget : nullptr;
}

UIWidgetPtr HtmlHostTest::textOf(uint32_t page, const std::string& id)
{
    const UIWidgetPtr element = byId(page, id);
    if (!element)
        return nullptr;
    // Only direct children are looked at, so text inside a nested element is not found.
    for (const UIWidgetPtr& child : element->getChildren())
        if (child->getHtmlNode() && child->getHtmlNode()->type == HtmlNodeType::Text)
            return child;
    return nullptr;
}

// The host's rectangle, for example, reads "0,0 600x600".
std::string HtmlHostTest::describe(const Rect& rect)
{
    return std::to_string(rect.left()) + "," + std::to_string(rect.top()) + " " + std::to_string(rect.width()) + "x" + std::to_string(rect.height());
}
