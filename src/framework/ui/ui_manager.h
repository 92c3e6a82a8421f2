#pragma once

#include <deque>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "framework/core/scheduled_event.h"
#include "framework/graphics/draw_pool.h"
#include "framework/ksml/declarations.h"
#include "framework/platform/input_event.h"
#include "framework/stdext/size.h"
#include "framework/ui/ui_widget.h"

// The owner of the user-interface tree and of the state that belongs to the
// whole tree: the root widget, the input receivers, the hovered, pressed
// and dragging widgets and the style registry. Logic thread (the main
// thread during start-up). Loading layouts and routing input complete it
// in place.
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

    // One declaration "Name < Base" of a style file; throws on a bad one.
    void importStyleFromKSML(const KSMLNodePtr& styleNode);
    // Names beginning with "UI" that nothing declared are class styles of
    // their own; other unknown names give null.
    KSMLNodePtr getStyle(std::string_view styleName);
    std::string getStyleName(std::string_view styleName);
    std::string getStyleClass(std::string_view styleName);
    void clearStyles() { m_styles.clear(); }

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    const UIWidgetPtr& getHoveredWidget() const { return m_hoveredWidget; }
    const UIWidgetPtr& getPressedWidget() const { return m_pressedWidget; }
    const UIWidgetPtr& getDraggingWidget() const { return m_draggingWidget; }
    void setMouseReceiver(const UIWidgetPtr& widget) { m_mouseReceiver = widget; }
    void setKeyboardReceiver(const UIWidgetPtr& widget) { m_keyboardReceiver = widget; }
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }

    // The click fires on the old pressed widget when the release lies in it.
    void updatePressedWidget(const UIWidgetPtr& newPressedWidget, const Point& clickedPos = {}, bool fireClicks = true);
    // True when the change of dragged widget was accepted; a position of
    // (0, 0) ends a drag without a drop.
    bool updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos = {});
    // Without now the recomputation is deferred, once for many requests.
    void updateHoveredWidget(bool now = false);

    void onWidgetVisibilityChange(const UIWidgetPtr& widget);
    void onWidgetDestroy(const UIWidgetPtr& widget);

private:
    void recomputeHoveredWidget();
    void forgetWidget(const UIWidgetPtr& widget);
    void checkDestroyedWidgets();

    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    bool m_hoverUpdatePending = false;
    UITextMap<KSMLNodePtr> m_styles;
    UIWidgetList m_destroyedWidgets;
    ScheduledEventPtr m_checkEvent;
};

extern UIManager g_ui;
