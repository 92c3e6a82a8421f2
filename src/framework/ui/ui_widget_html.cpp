#include "framework/ui/ui_widget.h"

// The widget's side of the HTML front end. Widgets made from KSML have no
// HTML node, and every hook below does nothing for them; the DOM changes
// for widgets made from HTML come with the HTML work, which completes this
// file.

namespace {

constexpr uint8_t OverflowScroll = 2;
constexpr uint8_t OverflowClip = 4;

} // namespace

void UIWidget::htmlAppendChildNode(const UIWidgetPtr& child)
{
    if (!m_htmlNode || !child->m_htmlNode)
        return;
    refreshHtmlAncestors(false);
}

void UIWidget::htmlInsertChildNode(size_t, const UIWidgetPtr& child)
{
    if (!m_htmlNode || !child->m_htmlNode)
        return;
    refreshHtmlAncestors(true);
}

void UIWidget::htmlRemoveChildNode(const UIWidgetPtr& child)
{
    if (!m_htmlNode || !child->m_htmlNode)
        return;
    refreshHtmlAncestors(true);
}

void UIWidget::htmlMoveChildNode(const UIWidgetPtr& child, size_t)
{
    if (!m_htmlNode || !child->m_htmlNode)
        return;
    refreshHtmlAncestors(true);
}

void UIWidget::htmlReplaceChildNodes() {}

void UIWidget::htmlDetachNode() { m_htmlNode.reset(); }

void UIWidget::refreshHtmlAncestors(bool) {}

bool UIWidget::htmlClipsChildren() const { return m_htmlNode && (m_overflow == OverflowScroll || m_overflow == OverflowClip); }

UIWidgetPtr UIWidget::append(const std::string&) { return nullptr; }

UIWidgetPtr UIWidget::prepend(const std::string&) { return nullptr; }

UIWidgetPtr UIWidget::insert(int32_t, const std::string&) { return nullptr; }

UIWidgetPtr UIWidget::html(const std::string&)
{
    destroyChildren();
    return nullptr;
}

size_t UIWidget::remove(const std::string&) { return 0; }

UIWidgetPtr UIWidget::querySelector(const std::string&) { return nullptr; }

UIWidgetList UIWidget::querySelectorAll(const std::string&) { return {}; }
