#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "framework/core/scheduled_event.h"
#include "framework/graphics/draw_pool.h"
#include "framework/ksml/declarations.h"
#include "framework/platform/input_event.h"
#include "framework/stdext/size.h"
#include "framework/ui/ui_style_registry.h"
#include "framework/ui/ui_widget.h"

// The owner of the user-interface tree and of the state that belongs to the
// whole tree: the root widget, the input receivers, the hovered, pressed
// and dragging widgets, the style registry, and the building of widget
// trees from .ksui layouts. Logic thread (the main thread during start-up).
//
// Style files and layout strings run Lua from their style keys: they are
// meant for the client's own module files only, never for text that came
// from a server.
class UIManager
{
public:
    void init();
    void terminate();

    void resize(const Size& size);
    void inputEvent(const InputEvent& event);
    // Records the tree into the foreground pool; other pools record nothing.
    // Also from a recording task while the logic thread waits for it. When
    // nothing drawn changed since the last recording, the pool shows that
    // recording again instead.
    void render(DrawPoolType drawPane);
    // Every change to what the tree draws tells it here; any thread.
    void noteDrawChange() { m_drawChanged.store(true, std::memory_order_relaxed); }

    // False when the file cannot be read or a declaration in it fails; the
    // declarations before the failing one stay registered. With device
    // styles, "desktop.NAME" and "linux.NAME" beside the file follow when
    // they exist.
    [[nodiscard]] bool importStyle(const std::string& fileName, bool checkDeviceStyles = false);
    // One declaration "Name < Base" of a style file; throws on a bad one.
    void importStyleFromKSML(const KSMLNodePtr& styleNode);
    void importStylesFromDocument(const KSMLDocumentPtr& doc);
    // Names beginning with "UI" that nothing declared are class styles of
    // their own; other unknown names give null. The node is shared: clone
    // it to change it, or take copyStyle.
    KSMLNodePtr getStyle(std::string_view styleName);
    // The style as a node of the caller's own, or null.
    KSMLNodePtr copyStyle(std::string_view styleName);
    std::string getStyleName(std::string_view styleName);
    std::string getStyleClass(std::string_view styleName);
    void clearStyles() { m_styles.clear(); }

    // Null, with one error line, when the file or string is bad; styles
    // registered before the fault stay.
    UIWidgetPtr loadUI(const std::string& fileName, const UIWidgetPtr& parent);
    UIWidgetPtr displayUI(const std::string& fileName) { return loadUI(fileName, m_rootWidget); }
    UIWidgetPtr loadUIFromString(const std::string& data, const UIWidgetPtr& parent);
    UIWidgetPtr createWidget(const std::string& styleName, const UIWidgetPtr& parent);
    // Builds the declaration's widget and its children through the Lua
    // "create" of the style's class; throws on failure.
    UIWidgetPtr createWidgetFromKSML(const KSMLNodePtr& widgetNode, const UIWidgetPtr& parent);
    // The one top-level node that is neither a style nor a definition.
    static KSMLNodePtr findMainWidgetNode(const KSMLDocumentPtr& doc);
    // The main widget of "NAME.desktop.ksui" or "NAME.linux.ksui" (type 0:
    // the running device or OS), its styles registered; throws when the
    // variant cannot be read.
    KSMLNodePtr findDeviceUI(const std::string& fileName, int32_t deviceType = 0);
    KSMLNodePtr findOsUI(const std::string& fileName, int32_t osType = 0);

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    const UIWidgetPtr& getHoveredWidget() const { return m_hoveredWidget; }
    const UIWidgetPtr& getPressedWidget() const { return m_pressedWidget; }
    const UIWidgetPtr& getDraggingWidget() const { return m_draggingWidget; }
    const UIWidgetList& getHoveredWidgets() const { return m_hoveredWidgets; }
    const UIWidgetList& getPressedWidgets() const { return m_pressedWidgets; }
    const std::string& getHoveredText() const { return m_hoveredText; }
    void setDebugBoxesDrawing(bool enabled)
    {
        m_drawDebugBoxes = enabled;
        noteDrawChange();
    }
    bool isDrawingDebugBoxes() const { return m_drawDebugBoxes; }
    void setMouseReceiver(const UIWidgetPtr& widget) { m_mouseReceiver = widget; }
    void setKeyboardReceiver(const UIWidgetPtr& widget) { m_keyboardReceiver = widget; }
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }

    // The click fires on the old pressed widget when the release lies in it.
    void updatePressedWidget(const UIWidgetPtr& newPressedWidget, const Point& clickedPos = {}, bool fireClicks = true);
    // The same for widgets of HTML documents, where a press marks the whole
    // chain under the mouse, deepest first.
    void updatePressedWidgets(const UIWidgetList& newPressedWidgets, const Point& clickedPos = {}, bool fireClicks = true);
    // True when the change of dragged widget was accepted; a position of
    // (0, 0) ends a drag without a drop.
    bool updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos = {});
    // Without now the recomputation is deferred, once for many requests.
    void updateHoveredWidget(bool now = false);
    void updateHoveredText(bool now = false);

    void onWidgetVisibilityChange(const UIWidgetPtr& widget);
    void onWidgetDestroy(const UIWidgetPtr& widget);

private:
    void recomputeHoveredWidget();
    void recomputeHoveredText();
    void importStyleVariant(const std::string& fileName, const std::string& word);
    // Whether the style is registered, made first for a class name.
    bool ensureStyle(std::string_view styleName);
    KSMLNodePtr findVariantUI(const std::string& fileName, const std::string& word, std::string_view kind);
    void onMousePressEvent(const InputEvent& event);
    void onMouseReleaseEvent(const InputEvent& event);
    void onMouseMoveEvent(const InputEvent& event);
    void forgetWidget(const UIWidgetPtr& widget);
    void checkDestroyedWidgets();

    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    UIWidgetList m_hoveredWidgets;
    UIWidgetList m_pressedWidgets;
    bool m_hoverUpdatePending = false;
    bool m_drawDebugBoxes = false;
    // Widgets being built from markup, outermost first counted.
    int m_buildDepth = 0;
    bool m_hoverTextUpdatePending = false;
    UIStyleRegistry m_styles;
    std::string m_hoveredText;
    UIWidgetList m_destroyedWidgets;
    ScheduledEventPtr m_checkEvent;
    // Set by every draw change and by widgets that draw what changes by
    // itself; cleared by each recording of the tree.
    std::atomic<bool> m_drawChanged{true};
    Rect m_recordedComposition;
    uint64_t m_recordingCount = 0;
};

extern UIManager g_ui;
