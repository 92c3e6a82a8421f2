#include "framework/ui/ui_widget.h"

// Drawing comes with the draw pools; these slots keep the order of the
// widget's virtual operations until then and record nothing.

void UIWidget::drawSelf(DrawPoolType) {}

void UIWidget::draw(const Rect& visibleRect, DrawPoolType drawPane)
{
    drawSelf(drawPane);
    drawChildren(visibleRect, drawPane);
}

void UIWidget::drawChildren(const Rect& visibleRect, DrawPoolType drawPane)
{
    for (const UIWidgetPtr& child : m_children) {
        if (child->isExplicitlyVisible())
            child->draw(visibleRect, drawPane);
    }
}

void UIWidget::setShader(std::string_view) {}
