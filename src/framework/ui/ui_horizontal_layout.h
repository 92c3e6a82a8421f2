#pragma once

#include "framework/ui/ui_box_layout.h"

// Stacks the explicitly visible children of its widget in one row, left to
// right or right to left, each as tall as the padding rectangle allows.
class UIHorizontalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    // The box keys first, then "align-right".
    void applyStyle(const KSMLNodePtr& styleNode) override;

    void setAlignRight(bool alignRight)
    {
        m_alignRight = alignRight;
        update();
    }
    bool isAlignRight() const { return m_alignRight; }

    bool isUIHorizontalLayout() const override { return true; }

protected:
    bool internalUpdate() override;

private:
    bool m_alignRight = false;
};
