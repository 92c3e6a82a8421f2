#include "framework/ui/ui_widget.h"

#include <algorithm>

#include "framework/core/logger.h"
#include "framework/core/stats.h"

UIWidget::UIWidget() { g_stats.addWidget(this); }

UIWidget::~UIWidget() { g_stats.removeWidget(this); }

void UIWidget::removeChild(const UIWidgetPtr& child) { std::erase(m_children, child); }

void UIWidget::setParent(const UIWidgetPtr& parent)
{
    const UIWidgetPtr self = std::static_pointer_cast<UIWidget>(shared_from_this());
    if (const UIWidgetPtr old = m_parent.lock()) {
        if (old == parent)
            return;
        old->removeChild(self);
    }
    m_parent = parent;
    if (parent)
        parent->addChild(self);
}

void UIWidget::destroy()
{
    if (m_destroyed) {
        g_logger.warning("Attempt to destroy widget '{}' ({}) two times", m_id, static_cast<const void*>(this));
        return;
    }
    m_destroyed = true;
    // A callback may hold the last other owner of this widget.
    const auto self = weak_from_this().lock();
    // The callbacks may remove others (ignored now) or add some; they run
    // from a list of their own.
    auto callbacks = std::move(m_onDestroyCallbacks);
    m_onDestroyCallbacks.clear();
    for (auto& entry : callbacks)
        entry.second();
    if (const UIWidgetPtr parent = m_parent.lock(); parent && self)
        parent->removeChild(std::static_pointer_cast<UIWidget>(self));
    m_parent.reset();
    releaseLuaFieldsTable();
}

void UIWidget::addOnDestroyCallback(const std::string& name, std::function<void()> callback)
{
    for (auto& entry : m_onDestroyCallbacks) {
        if (entry.first == name) {
            entry.second = std::move(callback);
            return;
        }
    }
    m_onDestroyCallbacks.emplace_back(name, std::move(callback));
}

void UIWidget::removeOnDestroyCallback(const std::string& name)
{
    if (m_destroyed)
        return;
    std::erase_if(m_onDestroyCallbacks, [&](const auto& entry) { return entry.first == name; });
}
