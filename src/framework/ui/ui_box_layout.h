#pragma once

#include <cstdint>

#include "framework/ui/ui_layout.h"

// What the vertical and horizontal stacks share: the gap between two
// children and whether the parent is resized to the stacked children.
class UIBoxLayout : public UILayout
{
public:
    using UILayout::UILayout;

    // "spacing" (kept to eight bits) and "fit-children"; each key updates.
    void applyStyle(const KSMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr&) override { update(); }
    void removeWidget(const UIWidgetPtr&) override { update(); }

    void setSpacing(int8_t spacing)
    {
        m_spacing = spacing;
        update();
    }
    void setFitChildren(bool fitChildren)
    {
        m_fitChildren = fitChildren;
        update();
    }
    int8_t getSpacing() const { return m_spacing; }
    bool isFitChildren() const { return m_fitChildren; }

    bool isUIBoxLayout() const override { return true; }

protected:
    bool m_fitChildren = false;
    int8_t m_spacing = 0;
};
