#pragma once

#include "framework/ui/ui_box_layout.h"

// Stacks the explicitly visible children of its widget in one column,
// top-down or bottom-up, each as wide as the padding rectangle allows.
class UIVerticalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    // The box keys first, then "align-bottom".
    void applyStyle(const KSMLNodePtr& styleNode) override;

    void setAlignBottom(bool alignBottom)
    {
        m_alignBottom = alignBottom;
        update();
    }
    bool isAlignBottom() const { return m_alignBottom; }

    bool isUIVerticalLayout() const override { return true; }

protected:
    bool internalUpdate() override;

private:
    bool m_alignBottom = false;
};
