/*
 * Runs a layout's placement at once, or queues one through the dispatcher when the request comes
 * from inside a running placement.
 */
#include "framework/ui/ui_layout.h"

#include "framework/core/event_dispatcher.h"
#include "framework/ui/ui_widget.h"

void UILayout::update()
{
    if (!m_parentWidget || m_updateDisabled != 0)
        return;
    if (m_updating) {
        updateLater();
        return;
    }
    // The placement may drop the last other reference to the widget.
    const UIWidgetPtr parent = m_parentWidget;
    m_updating = true;
    internalUpdate();
    parent->onLayoutUpdate();
    m_updating = false;
}

void UILayout::updateLater()
{
    if (m_updateDisabled != 0 || m_updateScheduled || !m_parentWidget)
        return;
    auto self = static_self_cast<UILayout>();
    g_dispatcher.deferEvent([self] {
        // Cleared before the placement, so that a request made during it can queue another.
        self->m_updateScheduled = false;
        self->update();
    });
    m_updateScheduled = true;
}
