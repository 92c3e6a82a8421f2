#include "framework/ui/ui_widget.h"

// The style vocabulary (base, layout, anchor, CSS and image keys) comes
// with its own work; until then a style applies only the id and what
// subclasses and "onStyleApply" handlers read.

void UIWidget::parseBaseStyle(const KSMLNodePtr&) {}

void UIWidget::parseImageStyle(const KSMLNodePtr&) {}
