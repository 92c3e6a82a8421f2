/*
 * Loads the HTML pages of modules, turns them into widgets and keeps each page under a number
 * until it is destroyed. A page is read, parsed, stored under a fresh id and then built, and an
 * exception during the build takes it out again. Fragments added later are built against a copy of
 * their page that shares its node tree. Destroying a page removes its widgets before its entry, so
 * callbacks running meanwhile can still look the page up.
 */
#include "framework/html/html_manager.h"

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/html/html_parser.h"
#include "framework/stdext/exception.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_widget.h"

HtmlManager g_html;

namespace {

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Text made only of white space gives an empty string, because the two ends meet.
std::string trimmedHtml(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isHtmlSpace(text[begin]))
        ++begin;
    while (end > begin && isHtmlSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

uint32_t HtmlManager::load(const std::string& moduleName, const std::string& path, UIWidgetPtr parent)
{
    const std::string text = g_resources.readFileContents("/modules/" + moduleName + "/" + path);
    const HtmlNodePtr root = parseHtml(text);
    // Nothing was parsed, so no id is used up and 0 tells the caller there is no page.
    if (root->children.empty())
        return 0;
    if (!parent)
        parent = g_ui.getRootWidget();
    if (!parent)
        throw stdext::exception("no parent widget for the page '{}' of module '{}'", path, moduleName);

    const uint32_t id = ++m_lastPageId;
    const auto page = std::make_shared<HtmlPage>();
    page->root = root;
    page->moduleName = moduleName;
    // Stored before the build, so code running during it can already find the page by its id.
    m_pages[id] = page;
    try {
        // Stored and numbered all the same: scripts may still fill it.
        if (!buildPage(*page, parent, moduleName, id))
            g_logger.warning("The HTML page '{}' of module '{}' built no widget: no element stands inside a top-level \"html\" element", path, moduleName);
    } catch (...) {
        // The id never reaches the caller, who could not destroy the page.
        destroy(id);
        throw;
    }
    return id;
}

void HtmlManager::destroyPageWidgets(HtmlPage& page)
{
    if (const HtmlNodePtr html = page.root->querySelector("html")) {
        // Gathered into a list of their own first, since destroying a widget may change the nodes
        // being walked; one widget's end may also take another with it, hence the check before
        // each call.
        UIWidgetList widgets;
        for (const HtmlNodePtr& child : html->children)
            if (child->widget)
                widgets.push_back(child->widget);
        for (const UIWidgetPtr& widget : widgets)
            if (!widget->isDestroyed())
                widget->destroy();
    }
    for (const auto& [name, group] : page.radioGroups)
        if (group && !group->isDestroyed())
            group->destroy();
}

void HtmlManager::destroy(uint32_t id)
{
    const auto it = m_pages.find(id);
    if (it == m_pages.end())
        return;
    // Held here: a widget's "onDestroy" may call back into the manager.
    const std::shared_ptr<HtmlPage> page = it->second;
    destroyPageWidgets(*page);
    // Erased by id, not through the iterator, which a callback may have made invalid by removing
    // the page itself.
    m_pages.erase(id);
}

UIWidgetPtr HtmlManager::getRootWidget(uint32_t id)
{
    const auto it = m_pages.find(id);
    if (it == m_pages.end())
        return nullptr;
    const HtmlNodePtr node = it->second->root->querySelector("html > :first");
    return node ? node->widget : nullptr;
}

UIWidgetPtr HtmlManager::createWidgetFromHTML(const std::string& html, const UIWidgetPtr& parent, uint32_t id)
{
    const auto it = m_pages.find(id);
    if (it == m_pages.end() || !parent || !parent->getHtmlNode() || parent->isDestroyed())
        return nullptr;
    std::string text = trimmedHtml(html);
    // The page builder looks for elements inside "html", so a bare fragment is wrapped: " <b>x</b>
    // " becomes "<html><b>x</b></html>".
    if (!text.starts_with("<html>"))
        text = "<html>" + text + "</html>";

    // Sheets and groups the fragment brings stay with this call.
    HtmlPage copy;
    copy.root = it->second->root;
    copy.moduleName = it->second->moduleName;
    copy.styleSheets = it->second->styleSheets;
    copy.radioGroups = it->second->radioGroups;
    copy.fragmentRoot = parseHtml(text);
    return buildPage(copy, parent, copy.moduleName, id);
}

void HtmlManager::addGlobalStyle(const std::string& path) { m_globalStyleSheets.push_back(css::parse(g_resources.readFileContents(path))); }

// The pointer is not owning and is good only while the page stays stored; an unknown id gives
// null.
const HtmlPage* HtmlManager::getPage(uint32_t id) const
{
    const auto it = m_pages.find(id);
    return it == m_pages.end() ? nullptr : it->second.get();
}

// Drops the entries directly, without the widget teardown that destroy() does.
void HtmlManager::clear()
{
    m_pages.clear();
    m_globalStyleSheets.clear();
}
