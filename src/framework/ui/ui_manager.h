#pragma once

#include "framework/graphics/draw_pool.h"
#include "framework/platform/input_event.h"
#include "framework/stdext/size.h"
#include "framework/ui/ui_widget.h"

// The user-interface tree's owner. Least form: a root widget the size of the
// window and nothing else; the widget work completes it in place. Logic
// thread (the main thread during start-up).
class UIManager
{
public:
    void init();
    void terminate();

    void resize(const Size& size);
    void inputEvent(const InputEvent& event);
    // Records the widget tree into the pool; also from a recording task while
    // the logic thread waits for it.
    void render(DrawPoolType pool);

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }

private:
    UIWidgetPtr m_rootWidget;
};

extern UIManager g_ui;
