#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/lua/lua_object.h"
#include "framework/stdext/rect.h"

class UIWidget;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

// A node of the user-interface tree. Least form: an id, a rectangle and
// children; the widget work completes it in place. Logic thread.
class UIWidget : public LuaObject
{
public:
    UIWidget();
    ~UIWidget() override;

    void setId(std::string id) { m_id = std::move(id); }
    const std::string& getId() const { return m_id; }

    void setRect(const Rect& rect) { m_rect = rect; }
    const Rect& getRect() const { return m_rect; }
    void resize(const Size& size) { m_rect.setSize(size); }

    void addChild(const UIWidgetPtr& child) { m_children.push_back(child); }
    void removeChild(const UIWidgetPtr& child);
    const std::vector<UIWidgetPtr>& getChildren() const { return m_children; }
    // Moves the widget under parent (null: under none).
    void setParent(const UIWidgetPtr& parent);
    UIWidgetPtr getParent() const { return m_parent.lock(); }

    void setDraggable(bool draggable) { m_draggable = draggable; }
    bool isDraggable() const { return m_draggable; }

    // Runs the on-destroy callbacks (in the order they were added), leaves
    // the parent and releases the Lua fields; a repeat only warns.
    void destroy();
    bool isDestroyed() const { return m_destroyed; }
    // A callback under a name already used replaces it.
    void addOnDestroyCallback(const std::string& name, std::function<void()> callback);
    // Ignored once the widget is destroyed.
    void removeOnDestroyCallback(const std::string& name);

private:
    std::string m_id;
    Rect m_rect;
    std::vector<UIWidgetPtr> m_children;
    std::weak_ptr<UIWidget> m_parent;
    std::vector<std::pair<std::string, std::function<void()>>> m_onDestroyCallbacks;
    bool m_draggable = false;
    bool m_destroyed = false;
};
