#include "framework/ui/ui_widget.h"

#include "framework/core/stats.h"

UIWidget::UIWidget() { g_stats.addWidget(this); }

UIWidget::~UIWidget() { g_stats.removeWidget(this); }
