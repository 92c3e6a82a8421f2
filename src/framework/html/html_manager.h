#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/html/css_style_sheet.h"
#include "framework/html/html_node.h"

class UIWidget;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

// One loaded page: its DOM for the page's whole life (widgets hold their
// nodes and later fragments are linked into it), its sheets and its
// radio-button groups. fragmentRoot is set only in the working copy a
// fragment build makes.
struct HtmlPage
{
    HtmlNodePtr root;
    HtmlNodePtr fragmentRoot;
    std::string moduleName;
    std::vector<css::StyleSheet> styleSheets;
    // A name may be recorded without a group when none could be made.
    std::unordered_map<std::string, UIWidgetPtr> radioGroups;
};

// The engine's HTML pages (Lua g_html): loads a module's page, has it
// translated into widgets under a parent and hands out page ids that are
// never reused. Page and fragment HTML is code: it may hold scripts and
// directives that the modules' Lua runs, so text from a server or a player
// must never be pasted into it (give such text to UIWidget::setText).
// Logic (Lua) thread only.
class HtmlManager
{
public:
    // The page at "/modules/<moduleName>/<path>"; 0 when the document is
    // empty. A read or build error is thrown after what was built has been
    // torn down, so no half-built page is left behind.
    uint32_t load(const std::string& moduleName, const std::string& path, UIWidgetPtr parent);
    void destroy(uint32_t id);
    UIWidgetPtr getRootWidget(uint32_t id);
    // Nil for an unknown id, a null parent or a parent without HTML node.
    UIWidgetPtr createWidgetFromHTML(const std::string& html, const UIWidgetPtr& parent, uint32_t id);
    void addGlobalStyle(const std::string& path);

    // The translation of a page, or of a fragment when page.fragmentRoot is set.
    UIWidgetPtr buildPage(HtmlPage& page, const UIWidgetPtr& parent, const std::string& moduleName, uint32_t pageId);

    const HtmlPage* getPage(uint32_t id) const;
    size_t pageCount() const { return m_pages.size(); }
    size_t globalStyleCount() const { return m_globalStyleSheets.size(); }
    // Releases every page and global sheet without touching the widgets.
    void clear();

private:
    UIWidgetPtr createWidgetForNode(const HtmlNodePtr& node, const UIWidgetPtr& parent, uint32_t pageId, const std::string& moduleName,
                                    std::vector<UIWidgetPtr>& created, bool assignId = true);
    bool preprocessNode(HtmlNode& node, const UIWidgetPtr& parent, const std::string& moduleName);
    void applyNodeToWidget(const UIWidgetPtr& widget, HtmlNode& node, std::unordered_map<std::string, UIWidgetPtr>& radioGroups,
                           const std::string& moduleName);
    void destroyPageWidgets(HtmlPage& page);

    std::unordered_map<uint32_t, std::shared_ptr<HtmlPage>> m_pages;
    uint32_t m_lastPageId = 0;
    std::vector<css::StyleSheet> m_globalStyleSheets;
};

extern HtmlManager g_html;
