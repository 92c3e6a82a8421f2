#pragma once

#include <cstdint>

#include "framework/ksml/declarations.h"
#include "framework/lua/lua_object.h"
#include "framework/ui/declarations.h"

// The base of every layout: it places the children of its parent widget
// and guards that step against re-entry, bursts of requests and temporary
// suspension. The parent reference is strong; the widget breaks the pair
// when it replaces its layout or is destroyed. Logic thread.
class UILayout : public LuaObject
{
public:
    explicit UILayout(UIWidgetPtr parentWidget) : m_parentWidget(std::move(parentWidget)) {}

    // Runs one placement now; from inside a running placement it asks for
    // a deferred one instead.
    void update();
    // At most one deferred placement is outstanding; none is queued while
    // updates are disabled.
    void updateLater();

    virtual void applyStyle(const KSMLNodePtr& /*styleNode*/) {}
    virtual void addWidget(const UIWidgetPtr& /*widget*/) {}
    virtual void removeWidget(const UIWidgetPtr& /*widget*/) {}

    // Nested suspensions are counted without wrapping: however deep the
    // nesting, updates come back only with the matching enables.
    void disableUpdates()
    {
        if (m_updateDisabled != UINT32_MAX)
            ++m_updateDisabled;
    }
    void enableUpdates()
    {
        if (m_updateDisabled > 0)
            --m_updateDisabled;
    }

    void setParent(UIWidgetPtr parentWidget) { m_parentWidget = std::move(parentWidget); }
    UIWidgetPtr getParentWidget() const { return m_parentWidget; }

    bool isUpdateDisabled() const { return m_updateDisabled != 0; }
    bool isUpdating() const { return m_updating; }
    bool isUpdateScheduled() const { return m_updateScheduled; }

    // True once for the child whose rectangle this layout is setting in its
    // pass: the widgets placed before it did not read it, so its move needs
    // no further pass.
    bool takeOwnPlacement(const UIWidget* child)
    {
        if (!child || m_placingChild != child)
            return false;
        m_placingChild = nullptr;
        return true;
    }

    virtual bool isUIAnchorLayout() const { return false; }
    virtual bool isUIBoxLayout() const { return false; }
    virtual bool isUIHorizontalLayout() const { return false; }
    virtual bool isUIVerticalLayout() const { return false; }
    virtual bool isUIGridLayout() const { return false; }

protected:
    // Places the children; true when a child's rectangle changed.
    virtual bool internalUpdate() { return false; }

    uint32_t m_updateDisabled = 0;
    bool m_updating = false;
    bool m_updateScheduled = false;
    const UIWidget* m_placingChild = nullptr;
    UIWidgetPtr m_parentWidget;
};
