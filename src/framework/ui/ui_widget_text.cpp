#include "framework/ui/ui_widget.h"

// The least of the widget text: the text is kept and announced. Wrapping,
// measuring, auto-resize and the text-event markers come with the text
// layout work, which completes this file.

void UIWidget::setText(std::string_view text, bool dontFireLuaCall)
{
    if (text == m_text)
        return;
    const std::string oldText = std::move(m_text);
    m_text = text;
    updateText();
    if (!dontFireLuaCall)
        onTextChange(m_text, oldText);
    requestRepaint();
}

void UIWidget::updateText() {}

void UIWidget::setTextAlign(Fw::AlignmentFlag align)
{
    if (align == m_textAlign)
        return;
    m_textAlign = align;
    updateText();
}

void UIWidget::parseTextStyle(const KSMLNodePtr&) {}
