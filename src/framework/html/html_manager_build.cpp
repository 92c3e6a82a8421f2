// The translation of a parsed page, or of a fragment parsed in the context of
// a page, into widgets.

#include <exception>
#include <map>
#include <memory>

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/html/css_property_tables.h"
#include "framework/html/html_manager.h"
#include "framework/html/html_widget_style.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/stdext/prefetch.h"
#include "framework/stdext/string.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_widget.h"

namespace {

// The style a node's widget is made from, before the registry is asked.
std::string styleLookupName(const HtmlNode& node)
{
    if (node.type == HtmlNodeType::Text)
        return {};
    if (node.tag == "select")
        return "QtComboBox";
    if (node.tag == "hr")
        return "HorizontalSeparator";
    if (node.tag == "input") {
        const std::string type = node.getAttr("type");
        return type == "checkbox" || type == "radio" ? "QtCheckBox" : "TextEdit";
    }
    if (node.tag == "textarea")
        return "MultilineTextEdit";
    return node.tag;
}

std::string attributeName(const std::string& name, const HtmlNode& node, const std::string& styleName)
{
    if (name == "*style")
        return "*mergeStyle";
    if (name == "*if")
        return "*condition-if";
    if (styleName != "CheckBox" && styleName != "ComboBox") {
        if (name == "*value")
            return "*text";
        if (name == "value")
            return "text";
    }
    if (node.tag == "img")
        if (const auto it = css::imageAttributeAliases.find(name); it != css::imageAttributeAliases.end())
            return it->second;
    return name;
}

// A link with an href and no relation, or with the "stylesheet" one, names a
// style sheet. An icon, a preload or any other relation names a file that is
// no CSS, and one that is missing would fail the whole page.
bool isStyleSheetLink(const HtmlNode& link)
{
    if (!link.hasAttr("href"))
        return false;
    const std::vector<std::string> relations = stdext::split(link.getAttr("rel"), " \t\n\f\r");
    if (relations.empty())
        return true;
    for (std::string token : relations) {
        stdext::tolower(token);
        if (token == "stylesheet")
            return true;
    }
    return false;
}

bool isSkippedAttribute(const std::string& name)
{
    return name.starts_with("on") || name.starts_with("*for") || name == "anchor" || name == "style" || name == "id";
}

// The space-separated names of a class attribute, read in place.
template<typename Visit>
void forEachClassName(std::string_view value, Visit&& visit)
{
    while (!value.empty()) {
        const size_t space = value.find(' ');
        const std::string_view piece = value.substr(0, space);
        if (!piece.empty())
            visit(piece);
        if (space == std::string_view::npos)
            break;
        value.remove_prefix(space + 1);
    }
}

std::map<std::string, std::string> attributeTable(const HtmlNode& node)
{
    std::map<std::string, std::string> table;
    for (const auto& [name, value] : node.attributes)
        table.emplace(name, value);
    return table;
}

// The styling pass reads each created widget, its node and the node's style
// data, and the widget's base style with its keys, all made long before.
// Each is asked for once the one before it in that chain has arrived: the
// widget far ahead, its node nearer, the holders of the node's tables and
// the widget's style nearer still, then the tables and the style's key
// list, and the keys themselves just before the widget's turn.
void prefetchStylingAhead(const std::vector<UIWidgetPtr>& created, size_t current)
{
    constexpr size_t WidgetAhead = 8;
    constexpr size_t NodeAhead = 4;
    constexpr size_t HoldersAhead = 3;
    constexpr size_t TablesAhead = 2;
    constexpr size_t KeysAhead = 1;
    if (current + WidgetAhead < created.size())
        stdext::prefetchObject(created[current + WidgetAhead].get());
    if (current + NodeAhead < created.size())
        stdext::prefetchObject(created[current + NodeAhead]->getHtmlNode().get());
    if (current + HoldersAhead < created.size()) {
        const UIWidget& widget = *created[current + HoldersAhead];
        if (const HtmlNode* node = widget.getHtmlNode().get())
            stdext::prefetchBytes(std::to_address(node->styleGroups.begin()), node->styleGroups.size() * sizeof(*node->styleGroups.begin()));
        stdext::prefetchObject(widget.getStyle().get());
    }
    if (current + TablesAhead < created.size()) {
        const UIWidget& widget = *created[current + TablesAhead];
        if (const HtmlNode* node = widget.getHtmlNode().get()) {
            for (const auto& [group, entries] : node->styleGroups)
                stdext::prefetchBytes(std::to_address(entries.begin()), entries.size() * sizeof(*entries.begin()));
            stdext::prefetchBytes(std::to_address(node->attributes.begin()), node->attributes.size() * sizeof(*node->attributes.begin()));
        }
        if (const KSMLNode* style = widget.getStyle().get())
            stdext::prefetchBytes(style->allChildren().data(), style->allChildren().size() * sizeof(KSMLNodePtr));
    }
    if (current + KeysAhead < created.size()) {
        if (const KSMLNode* style = created[current + KeysAhead]->getStyle().get())
            for (const KSMLNodePtr& key : style->allChildren())
                stdext::prefetchObject(key.get());
    }
}

} // namespace

UIWidgetPtr HtmlManager::buildPage(HtmlPage& page, const UIWidgetPtr& parent, const std::string& moduleName, uint32_t pageId)
{
    const std::string baseDirectory = "/modules/" + moduleName + "/";
    const bool fragment = page.fragmentRoot != nullptr;
    const HtmlNodePtr top = fragment ? page.fragmentRoot : page.root;
    const int32_t savedIndex = parent->getHtmlInsertIndex();
    const HtmlNodePtr parentNode = parent->getHtmlNode();

    std::string scriptText;
    std::string scriptHtml;
    UIWidgetPtr result;
    std::vector<UIWidgetPtr> created;
    // The top-level nodes that got a widget, in order, with their widgets.
    std::vector<std::pair<HtmlNodePtr, UIWidgetPtr>> tops;

    try {
        const HtmlNodeList topChildren = top->children;
        for (const HtmlNodePtr& child : topChildren) {
            if (child->type != HtmlNodeType::Element)
                continue;
            if (child->tag == "style") {
                page.styleSheets.push_back(css::parse(child->textContent()));
            } else if (child->tag == "link") {
                if (isStyleSheetLink(*child))
                    page.styleSheets.push_back(css::parse(g_resources.readFileContents(baseDirectory + child->getAttr("href"))));
            } else if (child->tag == "script") {
                scriptText = child->text;
                scriptHtml = child->toHtml(true);
            } else if (child->tag == "html") {
                const HtmlNodeList htmlChildren = child->children;
                for (const HtmlNodePtr& node : htmlChildren) {
                    if (fragment && parentNode)
                        inheritFragmentStyles(*node, *parentNode, parent->getHtmlId());
                    // Each top-level widget takes the place after the one
                    // before, not only the first.
                    if (savedIndex >= 1)
                        parent->setHtmlInsertIndex(savedIndex + static_cast<int32_t>(tops.size()));
                    // A fragment's top widget takes its id once its node is
                    // in the page, where the id is looked up.
                    UIWidgetPtr widget = createWidgetForNode(node, parent, pageId, moduleName, created, !fragment);
                    if (!widget)
                        continue;
                    tops.emplace_back(node, widget);
                    result = std::move(widget);
                }
                if (savedIndex >= 0)
                    parent->setHtmlInsertIndex(-1);
            }
        }
    } catch (...) {
        if (savedIndex >= 0)
            parent->setHtmlInsertIndex(-1);
        for (const auto& [node, widget] : tops)
            if (!widget->isDestroyed())
                widget->destroy();
        throw;
    }

    if (!result)
        return nullptr;

    // Linked (and named) before any hook runs, so that the script finds the
    // fragment in the page under its ids.
    if (fragment && parentNode) {
        size_t offset = 0;
        for (const auto& [node, widget] : tops) {
            // Position 0 counts from before the first child, which the node
            // clamps to the end, as the widget list does.
            if (savedIndex < 1)
                parentNode->appendChild(node);
            else
                parentNode->insertChild(node, static_cast<size_t>(savedIndex - 1) + offset++);
            if (!widget->isDestroyed())
                widget->assignHtmlId();
        }
    }

    if (!scriptText.empty())
        result->callLuaField("__scriptHtml", moduleName, scriptText, scriptHtml);

    for (const css::StyleSheet& sheet : m_globalStyleSheets)
        applyStyleSheet(page.root, sheet);
    for (const css::StyleSheet& sheet : page.styleSheets)
        applyStyleSheet(page.root, sheet);

    for (size_t i = 0; i < created.size(); ++i) {
        prefetchStylingAhead(created, i);
        const UIWidgetPtr& widget = created[i];
        if (widget->isDestroyed())
            continue;
        const HtmlNodePtr node = widget->getHtmlNode();
        if (!node)
            continue;
        applyNodeToWidget(widget, *node, page.radioGroups, moduleName);
        widget->scheduleHtmlUpdate(PropHtmlLayoutPending);
        if (!widget->isDestroyed())
            widget->callLuaField("onCreateByHTML", node->tag, luaLazyArgument([&] { return attributeTable(*node); }), moduleName,
                                 luaLazyArgument([&] { return node->toHtml(true); }));
    }

    if (fragment && !result->isDestroyed())
        result->refreshHtmlAncestors(savedIndex >= 0);
    return result;
}

UIWidgetPtr HtmlManager::createWidgetForNode(const HtmlNodePtr& node, const UIWidgetPtr& parent, uint32_t pageId, const std::string& moduleName,
                                             std::vector<UIWidgetPtr>& created, bool assignId)
{
    if (!preprocessNode(*node, parent, moduleName))
        return nullptr;
    if (node->type == HtmlNodeType::Comment || node->type == HtmlNodeType::Declaration)
        return nullptr;

    std::string styleName = g_ui.getStyleName(styleLookupName(*node));
    if (styleName.empty())
        styleName = "UIHTML";
    const UIWidgetPtr widget = g_ui.createWidget(styleName, parent);
    if (!widget)
        return nullptr;

    created.push_back(widget);
    node->widget = widget;
    widget->setHtmlNode(node);
    widget->setHtmlPageId(pageId);
    if (assignId)
        widget->assignHtmlId();

    // HTML content starts at the top left unless the widget's own style
    // aligns its text; the inline flow reads this alignment.
    if (node->type != HtmlNodeType::Text && (!widget->getStyle() || !widget->getStyle()->get("text-align")))
        widget->setTextAlign(Fw::AlignTopLeft);
    if (node->type == HtmlNodeType::Text) {
        widget->setTextAlign(Fw::AlignTopLeft);
        widget->setFocusable(false);
        widget->setPhantom(true);
        if (node->isExpression)
            node->setAttr("*text", node->text);
    }

    // Made long before on a large page: the next children are asked for
    // while this one's widget is made, their attributes once they are in.
    const HtmlNodeList children = node->children;
    for (size_t i = 0; i < children.size(); ++i) {
        if (i + 2 < children.size())
            stdext::prefetchObject(children[i + 2].get());
        if (i + 1 < children.size()) {
            const HtmlAttributeMap& attributes = children[i + 1]->attributes;
            stdext::prefetchBytes(std::to_address(attributes.begin()), attributes.size() * sizeof(*attributes.begin()));
        }
        createWidgetForNode(children[i], widget, pageId, moduleName, created);
    }
    return widget;
}

bool HtmlManager::preprocessNode(HtmlNode& node, const UIWidgetPtr& parent, const std::string& moduleName)
{
    if (!parent || !parent->getHtmlNode())
        return true;
    const std::string loop = node.getAttr("*for");
    if (!loop.empty()) {
        const std::string finished = node.getAttr("*for-finished");
        node.removeAttr("*for");
        node.removeAttr("*for-finished");
        parent->callLuaField("__childFor", moduleName, loop, luaLazyArgument([&] { return node.toHtml(true); }), static_cast<double>(parent->getChildCount()),
                             finished);
        return false;
    }
    if (parent->getHtmlNode()->type == HtmlNodeType::Element && parent->getHtmlNode()->tag == "select") {
        parent->callLuaField("addOptionFromHtml", node.textContent(), node.getAttr("value"));
        return false;
    }
    return true;
}

void HtmlManager::applyNodeToWidget(const UIWidgetPtr& widget, HtmlNode& node, std::unordered_map<std::string, UIWidgetPtr>& radioGroups,
                                    const std::string& moduleName)
{
    applyInlineStyle(*widget, node);
    if (!node.text.empty())
        widget->setText(node.text);
    const HtmlWidgetStyle style = buildWidgetStyle(node);
    widget->absorbStyle(style.style);

    if (node.type == HtmlNodeType::Element && node.tag == "input" && node.getAttr("type") == "radio") {
        const std::string name = node.getAttr("name");
        if (!name.empty()) {
            auto it = radioGroups.find(name);
            if (it == radioGroups.end()) {
                UIWidgetPtr group;
                try {
                    group = g_lua.callGlobalField<UIWidgetPtr>("UIRadioGroup", "create");
                } catch (const std::exception& e) {
                    g_logger.error("UIRadioGroup.create gave no radio group for '{}': {}", name, e.what());
                }
                it = radioGroups.emplace(name, std::move(group)).first;
            }
            if (const UIWidgetPtr group = it->second)
                group->callLuaField("addWidget", widget);
        }
    }

    const std::string styleName = widget->getStyleName();
    const HtmlAttributeMap attributes = node.attributes;
    for (const auto& [originalName, value] : attributes) {
        const std::string name = attributeName(originalName, node, styleName);
        if (isSkippedAttribute(name))
            continue;
        if (name == "layout") {
            std::map<std::string, std::string> declarations;
            parseInlineDeclarations(value, declarations);
            const KSMLNodePtr layout = KSMLNode::create("layout");
            for (const auto& [key, text] : declarations)
                layout->addChild(KSMLNode::create(key, text));
            const KSMLNodePtr layoutStyle = KSMLNode::create();
            layoutStyle->addChild(layout);
            widget->absorbStyle(layoutStyle);
        } else if (name == "class") {
            forEachClassName(value, [&widget](std::string_view piece) {
                if (const KSMLNodePtr classStyle = g_ui.copyStyle(piece))
                    widget->absorbStyle(classStyle);
            });
        } else {
            widget->callLuaField("__applyOrBindHtmlAttribute", name, value, css::isInheritedProperty(name), moduleName,
                                 luaLazyArgument([&] { return node.toHtml(true); }));
        }
    }

    widget->callLuaField("__onHtmlProcessFinished", collectInheritedSources(style.merged));
    node.processed = true;
}
