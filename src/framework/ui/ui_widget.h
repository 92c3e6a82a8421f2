#pragma once

#include <memory>
#include <string>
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
    const std::vector<UIWidgetPtr>& getChildren() const { return m_children; }

private:
    std::string m_id;
    Rect m_rect;
    std::vector<UIWidgetPtr> m_children;
};
