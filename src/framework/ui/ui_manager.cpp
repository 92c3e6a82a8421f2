#include "framework/ui/ui_manager.h"

#include <fmt/format.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/module_manager.h"
#include "framework/core/stats.h"
#include "framework/ksml/ksml_exception.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_interface.h"
#include "framework/platform/platform_window.h"
#include "framework/stdext/string.h"

UIManager g_ui;

namespace {

// Statistics type of the widget teardown.
constexpr int32_t StatsWidgetTeardown = 1;

// The widget report of g_stats reads the live tree through this.
class WidgetTreeView final : public StatsWidgetTree
{
public:
    UIWidget* getRootWidget() const override { return g_ui.getRootWidget().get(); }
    std::vector<UIWidget*> getChildren(UIWidget* widget) const override
    {
        std::vector<UIWidget*> children;
        children.reserve(widget->getChildCount());
        for (const UIWidgetPtr& child : widget->getChildren())
            children.push_back(child.get());
        return children;
    }
    std::string getId(UIWidget* widget) const override { return widget->getId(); }
    std::string getSource(UIWidget* widget) const override { return widget->getSource(); }
    int32_t getUseCount(UIWidget* widget) const override { return widget->getUseCount(); }
};

const WidgetTreeView g_widgetTreeView;

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    stdext::tolower(lower);
    return lower;
}

} // namespace

void UIManager::init()
{
    constexpr uint8_t PositionRelative = 2;
    m_rootWidget = std::make_shared<UIWidget>();
    m_rootWidget->setPositionType(PositionRelative);
    m_rootWidget->setId("root");
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
    g_stats.setWidgetTree(&g_widgetTreeView);
}

void UIManager::terminate()
{
    g_stats.setWidgetTree(nullptr);
    if (m_rootWidget)
        m_rootWidget->destroy();
    m_mouseReceiver.reset();
    m_keyboardReceiver.reset();
    m_rootWidget.reset();
    m_draggingWidget.reset();
    m_hoveredWidget.reset();
    m_pressedWidget.reset();
    m_styles.clear();
    m_destroyedWidgets.clear();
    m_checkEvent.reset();
}

void UIManager::resize(const Size& size)
{
    if (m_rootWidget)
        m_rootWidget->setRect(Rect(m_rootWidget->getPosition(), size));
}

void UIManager::inputEvent(const InputEvent&) {}

void UIManager::render(DrawPoolType) {}

void UIManager::importStyleFromKSML(const KSMLNodePtr& styleNode)
{
    const std::vector<std::string> pieces = stdext::split(styleNode->tag(), "<");
    if (pieces.size() != 2)
        throw KSMLException(styleNode, "not a valid style declaration");

    std::string name = pieces[0];
    std::string base = pieces[1];
    stdext::trim(name);
    stdext::trim(base);

    bool unique = false;
    if (!name.empty() && name.front() == '#') {
        unique = true;
        name.erase(0, 1);
        styleNode->setTag(name);
        styleNode->writeAt("__unique", true);
    }

    if (const auto it = m_styles.find(name); it != m_styles.end() && !unique) {
        const KSMLNodePtr uniqueNode = it->second->get("__unique");
        if (uniqueNode && uniqueNode->value<bool>())
            return;
    }

    const KSMLNodePtr baseStyle = getStyle(base);
    if (!baseStyle)
        throw stdext::exception("base style '{}', is not defined", base);

    const KSMLNodePtr style = baseStyle->clone();
    style->merge(styleNode);
    style->setTag(name);

    m_styles[name] = style;
    m_styles[lowerCase(name)] = style;
}

KSMLNodePtr UIManager::getStyle(std::string_view styleName)
{
    if (const auto it = m_styles.find(styleName); it != m_styles.end())
        return it->second;
    if (styleName.size() < 2 || !styleName.starts_with("UI"))
        return nullptr;
    // A widget class that needs no declaration of its own.
    const KSMLNodePtr style = KSMLNode::create(std::string(styleName));
    const KSMLNodePtr classNode = KSMLNode::create("__class", std::string(styleName));
    classNode->setUnique(true);
    style->addChild(classNode);
    m_styles[std::string(styleName)] = style;
    m_styles[lowerCase(styleName)] = style;
    return style;
}

std::string UIManager::getStyleName(std::string_view styleName)
{
    const KSMLNodePtr style = getStyle(styleName);
    return style ? style->tag() : std::string();
}

std::string UIManager::getStyleClass(std::string_view styleName)
{
    const KSMLNodePtr style = getStyle(styleName);
    if (!style)
        return {};
    const KSMLNodePtr classNode = style->get("__class");
    return classNode ? classNode->value<std::string>() : std::string();
}

void UIManager::updatePressedWidget(const UIWidgetPtr& newPressedWidget, const Point& clickedPos, bool fireClicks)
{
    const UIWidgetPtr oldPressedWidget = m_pressedWidget;
    m_pressedWidget = newPressedWidget;
    if (fireClicks && oldPressedWidget && !oldPressedWidget->hasState(Fw::DisabledState) && oldPressedWidget->containsPoint(clickedPos))
        oldPressedWidget->onClick(clickedPos);
    if (newPressedWidget)
        newPressedWidget->updateState(Fw::PressedState);
    if (oldPressedWidget)
        oldPressedWidget->updateState(Fw::PressedState);
}

bool UIManager::updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos)
{
    bool accepted = false;
    const UIWidgetPtr oldDraggingWidget = m_draggingWidget;
    m_draggingWidget.reset();
    if (oldDraggingWidget) {
        UIWidgetPtr droppedWidget;
        if (!clickedPos.isNull() && m_rootWidget) {
            for (const UIWidgetPtr& widget : m_rootWidget->recursiveGetChildrenByPos(clickedPos)) {
                if (widget->onDrop(oldDraggingWidget, clickedPos)) {
                    droppedWidget = widget;
                    break;
                }
            }
        }
        accepted = oldDraggingWidget->onDragLeave(droppedWidget, clickedPos);
        oldDraggingWidget->updateState(Fw::DraggingState);
    }
    if (draggingWidget && draggingWidget->onDragEnter(clickedPos)) {
        m_draggingWidget = draggingWidget;
        draggingWidget->updateState(Fw::DraggingState);
        accepted = true;
    }
    return accepted;
}

void UIManager::updateHoveredWidget(bool now)
{
    if (!m_hoverUpdatePending && !now) {
        m_hoverUpdatePending = true;
        g_dispatcher.deferEvent([this] { recomputeHoveredWidget(); });
        return;
    }
    if (now)
        recomputeHoveredWidget();
}

void UIManager::recomputeHoveredWidget()
{
    if (!m_rootWidget)
        return;
    m_hoverUpdatePending = false;

    UIWidgetPtr candidate = m_rootWidget->recursiveGetChildByPos(g_window.getMousePosition(), false);
    if (candidate && candidate->hasState(Fw::DisabledState))
        candidate.reset();
    if (candidate == m_hoveredWidget)
        return;

    const UIWidgetPtr oldHovered = m_hoveredWidget;
    m_hoveredWidget = candidate;
    if (oldHovered) {
        oldHovered->updateState(Fw::HoverState);
        oldHovered->onHoverChange(false);
    }
    if (candidate) {
        candidate->updateState(Fw::HoverState);
        candidate->onHoverChange(true);
    }
}

void UIManager::onWidgetVisibilityChange(const UIWidgetPtr& widget)
{
    if (widget && widget->containsPoint(g_window.getMousePosition()))
        updateHoveredWidget();
}

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    const int64_t start = StatsClock::now();
    forgetWidget(widget);
    const UIWidgetPtr& parent = widget->getParent();
    const std::string detail = parent ? fmt::format("{} ({})", widget->getId(), parent->getId()) : widget->getId();
    g_stats.add(StatsWidgetTeardown, "UIManager::onWidgetDestroy", StatsClock::microsBetween(start, StatsClock::now()), detail);
}

void UIManager::forgetWidget(const UIWidgetPtr& widget)
{
    if (widget == m_keyboardReceiver)
        m_keyboardReceiver = m_rootWidget;
    if (widget == m_mouseReceiver)
        m_mouseReceiver = m_rootWidget;
    if (widget == m_hoveredWidget)
        updateHoveredWidget();
    if (widget == m_pressedWidget)
        updatePressedWidget(nullptr);
    if (widget == m_draggingWidget)
        updateDraggingWidget(nullptr);

    // References left behind once the garbage collector had its turn show
    // leaks while modules are being edited.
    if (!g_modules.isAutoReloadEnabled() || !m_rootWidget || widget == m_rootWidget)
        return;
    m_destroyedWidgets.push_back(widget);
    if (m_checkEvent && !m_checkEvent->isExecuted())
        return;
    m_checkEvent = g_dispatcher.scheduleEvent([this] { checkDestroyedWidgets(); }, 1000);
}

void UIManager::checkDestroyedWidgets()
{
    g_lua.collectGarbage();
    auto widgets = std::make_shared<UIWidgetList>(std::move(m_destroyedWidgets));
    m_destroyedWidgets.clear();
    g_dispatcher.scheduleEvent(
        [widgets] {
            g_lua.collectGarbage();
            for (const UIWidgetPtr& widget : *widgets) {
                const auto references = widget.use_count();
                if (references != 1)
                    g_logger.warning("Widget '{}' destroyed but still have {} reference(s) left", widget->getId(), references - 1);
            }
        },
        1);
}
