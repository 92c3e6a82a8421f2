/*
 * Keeps the root of the widget tree and the style table, builds widgets from KSML and draws the
 * tree. Style declarations go into the table through one import path; the loaders and createWidget
 * all end in one recursive builder, which merges a declaration over a copy of its style, has Lua
 * create the object and then builds the declared children. The input, hover, press and drag
 * references point into the same tree, so a destroyed widget has to be taken out of them. init()
 * makes the root that the rest relies on, and terminate() releases it.
 */
#include "framework/ui/ui_manager.h"

#include <algorithm>

#include <fmt/format.h>

#include <sstream>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/module_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stats.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/ksml/ksml_document.h"
#include "framework/ksml/ksml_exception.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/platform/platform.h"
#include "framework/platform/platform_window.h"
#include "framework/stdext/string.h"
#include "framework/ui/ui_layout.h"

UIManager g_ui;

namespace {

// Statistics type of the widget teardown.
constexpr int32_t StatsWidgetTeardown = 1;

// The widget report of g_stats reads the live tree through this.
class WidgetTreeView final : public StatsWidgetTree
{
public:
    UIWidget* getRootWidget() const override { return g_ui.getRootWidget().get(); }
    // The pointers are borrowed from the tree and hold no reference, so they must not be kept past
    // a change to it.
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

// The statistics keep the address of this object between init and terminate, so it has to live as
// long as the program.
const WidgetTreeView g_widgetTreeView;

// "Button < UIButton" declares a style. A tag starting with '&' is a definition even when it
// contains '<'.
bool isStyleDeclaration(const std::string& tag) { return !tag.empty() && tag.front() != '&' && tag.find('<') != std::string::npos; }

bool isDefinition(const std::string& tag) { return !tag.empty() && tag.front() == '&'; }

// The name cut before its first '.'.
std::string baseName(const std::string& fileName) { return fileName.substr(0, fileName.find('.')); }

} // namespace

// The root is also the first receiver of mouse and keyboard input, and the one forgetWidget falls
// back to.
void UIManager::init()
{
    constexpr uint8_t PositionRelative = 2;
    m_rootWidget = std::make_shared<UIWidget>();
    m_rootWidget->setPositionType(PositionRelative);
    m_rootWidget->setId("root");
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
    g_stats.setWidgetTree(&g_widgetTreeView);
    noteDrawChange();
}

void UIManager::terminate()
{
    // The statistics view reads the root through g_ui, so it is detached before the tree goes.
    g_stats.setWidgetTree(nullptr);
    if (m_rootWidget)
        m_rootWidget->destroy();
    // Released after the root's destruction, since forgetWidget can point the receivers at the
    // root again and fill the list of destroyed widgets.
    m_mouseReceiver.reset();
    m_keyboardReceiver.reset();
    m_rootWidget.reset();
    m_draggingWidget.reset();
    m_hoveredWidget.reset();
    m_pressedWidget.reset();
    m_styles.clear();
    m_destroyedWidgets.clear();
    m_checkEvent.reset();
    m_hoveredWidgets.clear();
    m_pressedWidgets.clear();
    m_hoveredText.clear();
    // A queued recomputation finds no root and would keep its mark for good.
    m_hoverUpdatePending = false;
    m_hoverTextUpdatePending = false;
    noteDrawChange();
}

void UIManager::resize(const Size& size)
{
    if (m_rootWidget)
        m_rootWidget->setRect(Rect(m_rootWidget->getPosition(), size));
}

// Draws the tree into the foreground pool, or replays the pool's last frame when nothing changed.
// A replay needs no reported change, the same viewport, the recording count left by the last draw
// here, and a pool that agrees to replay; otherwise the whole tree is drawn.
void UIManager::render(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND || !m_rootWidget)
        return;
    const UIWidgetPtr root = m_rootWidget;
    const Size& viewport = g_graphics.getViewportSize();
    // Corners are inclusive: a viewport of 800 by 600 runs from 0, 0 to 799, 599.
    const Rect composition(Point(0, 0), Point(viewport.width() - 1, viewport.height() - 1));
    DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    // The pool's last recording must be this tree's: tests and tools record
    // the pool themselves.
    if (pool && !m_drawChanged.load(std::memory_order_relaxed) && composition == m_recordedComposition &&
        pool->getRecordingCount() == m_recordingCount && pool->replayLastFrame())
        return;
    // Cleared first: what the drawing itself reports counts for the next frame.
    m_drawChanged.store(false, std::memory_order_relaxed);
    m_recordedComposition = composition;
    g_drawPool.preDraw(
        DrawPoolType::FOREGROUND, [root] { root->draw(root->getRect(), DrawPoolType::FOREGROUND); }, nullptr, composition, Rect(0, 0, -1, -1),
        Color(0, 0, 0, 0));
    // Taken after the drawing, so a later recording made by other code shows as a different count
    // and forces a fresh draw.
    if (pool)
        m_recordingCount = pool->getRecordingCount();
}

// Returns false only when the named file itself fails; a failed variant does not alter the result.
// Declarations imported before a failing one stay in the style table.
bool UIManager::importStyle(const std::string& fileName, bool checkDeviceStyles)
{
    const std::string path = ResourceManager::guessFilePath(fileName, "ksui");
    try {
        const KSMLDocumentPtr doc = KSMLDocument::parse(path);
        for (const KSMLNodePtr& node : doc->children()) {
            if (isStyleDeclaration(node->tag()))
                importStyleFromKSML(node);
        }
    } catch (const std::exception& e) {
        g_logger.error("Failed to import UI styles from '{}': {}", path, e.what());
        return false;
    }
    if (checkDeviceStyles) {
        // The variants call importStyle with the check off, which ends the recursion after one
        // level. The device variant is read before the OS one.
        importStyleVariant(fileName, g_platform.getDeviceShortName());
        importStyleVariant(fileName, g_platform.getOsShortName());
    }
    return true;
}

void UIManager::importStyleVariant(const std::string& fileName, const std::string& word)
{
    if (word.empty())
        return;
    // The word goes in front of the whole name ("desktop.styles/buttons");
    // a missing variant logs its failure like any import.
    (void)importStyle(word + "." + baseName(fileName), false);
}

// Catches nothing: a malformed declaration ends the import and reaches the caller.
void UIManager::importStylesFromDocument(const KSMLDocumentPtr& doc)
{
    for (const KSMLNodePtr& node : doc->children()) {
        if (node->tag().find('<') != std::string::npos)
            importStyleFromKSML(node);
    }
}

// Registers one declaration of the form "Name < Base". Exactly two pieces are accepted, so "A < B
// < C" throws. A '#' in front of the name marks the style as unique.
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
        // The mark is cut from the tag too, so the stored node carries the plain name.
        styleNode->setTag(name);
        styleNode->writeAt("__unique", true);
    }

    // A plain declaration never replaces a unique one: after "#Button < UIButton", a later "Button
    // < UILabel" is ignored without a message. Another '#' declaration passes this test.
    if (!unique && m_styles.isUnique(name))
        return;

    // A base that is neither declared nor a widget class is refused by derive.
    ensureStyle(base);
    // The new style links to the base and keeps only its own keys; they are
    // merged over the base's when the style is read.
    m_styles.derive(name, base, styleNode);
}

// Makes a lookup succeed for widget classes that nobody declared: "UIButton" is added on first
// use, while an unknown "Button" gives false. The lookups below go through here, so even a read
// can add an entry to the table.
bool UIManager::ensureStyle(std::string_view styleName)
{
    if (m_styles.contains(styleName))
        return true;
    if (styleName.size() < 2 || !styleName.starts_with("UI"))
        return false;
    // A widget class that needs no declaration of its own.
    m_styles.addClassStyle(styleName);
    return true;
}

KSMLNodePtr UIManager::getStyle(std::string_view styleName) { return ensureStyle(styleName) ? m_styles.find(styleName) : nullptr; }

// The builder merges keys into its style and strips children from it, so it takes a copy and
// leaves the table's entry unchanged.
KSMLNodePtr UIManager::copyStyle(std::string_view styleName) { return ensureStyle(styleName) ? m_styles.copy(styleName) : nullptr; }

std::string UIManager::getStyleName(std::string_view styleName) { return ensureStyle(styleName) ? m_styles.declaredName(styleName) : std::string(); }

std::string UIManager::getStyleClass(std::string_view styleName) { return ensureStyle(styleName) ? m_styles.className(styleName) : std::string(); }

// Returns null when the document holds only definitions and styles; a second candidate throws.
KSMLNodePtr UIManager::findMainWidgetNode(const KSMLDocumentPtr& doc)
{
    KSMLNodePtr mainNode;
    for (const KSMLNodePtr& node : doc->children()) {
        const std::string& tag = node->tag();
        if (isDefinition(tag) || isStyleDeclaration(tag))
            continue;
        if (mainNode)
            throw stdext::exception("cannot have multiple main widgets in ksui files");
        mainNode = node;
    }
    return mainNode;
}

// Here the variant word follows the name: "menu.ksui" with the word "mobile" is looked up as
// "menu.mobile". A missing or malformed file throws, which loadUI catches.
KSMLNodePtr UIManager::findVariantUI(const std::string& fileName, const std::string& word, std::string_view kind)
{
    const std::string base = baseName(fileName);
    const KSMLDocumentPtr doc = KSMLDocument::parse(ResourceManager::guessFilePath(base + "." + word, "ksui"));
    g_logger.info("Found {} style '{}' for '{}'", kind, word, base);
    // Imported before the main widget is looked for, so a variant with styles alone still takes
    // effect; it then returns null and loadUI keeps the node it had.
    importStylesFromDocument(doc);
    return findMainWidgetNode(doc);
}

KSMLNodePtr UIManager::findDeviceUI(const std::string& fileName, int32_t deviceType)
{
    return findVariantUI(fileName, g_platform.getDeviceShortName(static_cast<Platform::DeviceType>(deviceType)), "device");
}

KSMLNodePtr UIManager::findOsUI(const std::string& fileName, int32_t osType)
{
    return findVariantUI(fileName, g_platform.getOsShortName(static_cast<Platform::OperatingSystem>(osType)), "os");
}

// Reads the file and its variants completely before building anything. The main widget may
// therefore use styles declared below it, and styles from a variant are in the table by then. A
// failure is logged and gives null.
UIWidgetPtr UIManager::loadUI(const std::string& fileName, const UIWidgetPtr& parent)
{
    try {
        const KSMLDocumentPtr doc = KSMLDocument::parse(ResourceManager::guessFilePath(fileName, "ksui"));
        KSMLNodePtr widgetNode;
        for (const KSMLNodePtr& node : doc->children()) {
            const std::string& tag = node->tag();
            if (isDefinition(tag))
                continue;
            if (isStyleDeclaration(tag)) {
                importStyleFromKSML(node);
                continue;
            }
            if (widgetNode)
                throw stdext::exception("cannot have multiple main widgets in ksui files");
            widgetNode = node;
        }

        // Variants are optional; the OS one wins over the device one.
        try {
            if (KSMLNodePtr node = findDeviceUI(fileName))
                widgetNode = node;
        } catch (const std::exception& e) {
            g_logger.fine(fmt::format("No device ui found for '{}', reason: '{}'", fileName, e.what()));
        }
        try {
            if (KSMLNodePtr node = findOsUI(fileName))
                widgetNode = node;
        } catch (const std::exception& e) {
            g_logger.fine(fmt::format("No os ui found for '{}', reason: '{}'", fileName, e.what()));
        }

        // Tested after the variants, because one of them may supply the main widget that the plain
        // file lacks.
        if (!widgetNode) {
            g_logger.debug("Failed to load a widget from '{}'", fileName);
            return nullptr;
        }
        return createWidgetFromKSML(widgetNode, parent);
    } catch (const std::exception& e) {
        g_logger.error("Failed to load UI from '{}': {}", fileName, e.what());
        return nullptr;
    }
}

// Unlike loadUI, this builds the main widget as soon as it is reached, so the styles it uses must
// stand before it in the text. No variants are looked up.
UIWidgetPtr UIManager::loadUIFromString(const std::string& data, const UIWidgetPtr& parent)
{
    try {
        std::istringstream in(data);
        const KSMLDocumentPtr doc = KSMLDocument::parse(in, "(string)");
        UIWidgetPtr widget;
        for (const KSMLNodePtr& node : doc->children()) {
            const std::string& tag = node->tag();
            if (isDefinition(tag))
                continue;
            if (isStyleDeclaration(tag)) {
                importStyleFromKSML(node);
                continue;
            }
            if (widget)
                throw stdext::exception("cannot have multiple main widgets in ksui files");
            widget = createWidgetFromKSML(node, parent);
        }
        return widget;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load UI from string: {}", e.what());
        return nullptr;
    }
}

UIWidgetPtr UIManager::createWidget(const std::string& styleName, const UIWidgetPtr& parent)
{
    try {
        // A bare node whose tag is the style name acts as a declaration with no keys of its own.
        return createWidgetFromKSML(KSMLNode::create(styleName), parent);
    } catch (const std::exception& e) {
        g_logger.error("Failed to create widget from style '{}': {}", styleName, e.what());
        return nullptr;
    }
}

// Builds one widget and, by recursion, its declared children. The order matters: the widget joins
// its parent before onCreate runs, gets its style next, then its children, and onSetup comes last.
// A child's onSetup thus runs before its parent's. Failures are thrown to the caller, and a null
// parent leaves the widget outside any tree.
UIWidgetPtr UIManager::createWidgetFromKSML(const KSMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    // A style that contains itself would nest without end.
    constexpr int MaxBuildDepth = 100;
    // The outermost call sees 0 and the hundredth nested one 99; the next is refused. The count
    // rises only after this test, so a refused call leaves it alone.
    if (m_buildDepth >= MaxBuildDepth)
        throw stdext::exception("widgets nested more than {} deep at '{}' (does a style contain itself?)", MaxBuildDepth, widgetNode->tag());
    struct DepthScope
    {
        int& depth;
        explicit DepthScope(int& d) : depth(d) { ++depth; }
        // Runs on a throw as well, so a failed build does not use up depth for later ones.
        ~DepthScope() { --depth; }
    } depthScope(m_buildDepth);

    // Refused before anything is made, with the one line of the caller.
    if (parent && parent->getTreeDepth() >= UIWidget::MaxTreeDepth)
        throw stdext::exception("widgets nested more than {} levels deep at '{}'", UIWidget::MaxTreeDepth, widgetNode->tag());
    const KSMLNodePtr styleNode = copyStyle(widgetNode->tag());
    if (!styleNode)
        throw stdext::exception("'{}' is not a defined style", widgetNode->tag());
    // The declaration is merged into the copy, so its own keys are seen together with those of the
    // style.
    styleNode->merge(widgetNode);

    const std::string widgetType = styleNode->at("__class")->value<std::string>();
    // The style's class names a Lua global whose "create" function makes the object.
    const UIWidgetPtr widget = g_lua.callGlobalField<UIWidgetPtr>(widgetType, "create");
    if (!widget)
        throw stdext::exception("unable to create widget of type '{}'", widgetType);

    if (parent) {
        // The index serves one insertion: it is reset to -1 after use, and a negative value means
        // the child is appended.
        const int32_t insertIndex = parent->getHtmlInsertIndex();
        if (insertIndex < 0) {
            parent->addChild(widget);
        } else {
            parent->insertChild(insertIndex, widget);
            parent->setHtmlInsertIndex(-1);
        }
    }

    widget->callLuaField("onCreate");
    widget->setStyleFromNode(styleNode);

    // Child declarations become widgets and leave the stored style. A child
    // that cannot be built fails this widget too: no half-built tree stays.
    std::vector<KSMLNodePtr> childNodes;
    // Collected in a separate list first, as the style node is cleared and refilled further down.
    // Null and unique nodes are not widgets and stay in the style.
    for (const KSMLNodePtr& childNode : styleNode->allChildren())
        if (!childNode->isNull() && !childNode->isUnique())
            childNodes.push_back(childNode);
    if (!childNodes.empty()) {
        // The children are placed once they are all made: placing the whole
        // list again for each one made thousands of declared children cost
        // their square. The last placement sees every child as it is.
        const UILayoutPtr layout = widget->ensureLayout();
        // Suspensions are counted, so each path out of the loop below needs its matching enable.
        layout->disableUpdates();
        try {
            for (const KSMLNodePtr& childNode : childNodes)
                createWidgetFromKSML(childNode, widget);
        } catch (...) {
            // Updates are enabled again before the teardown. The rethrow lets each enclosing build
            // destroy its own widget in the same way.
            layout->enableUpdates();
            widget->destroy();
            throw;
        }
        layout->enableUpdates();
        // Taken out in one pass; the entries that stay keep their order.
        const std::vector<KSMLNodePtr> kept = [&] {
            std::vector<KSMLNodePtr> out;
            for (const KSMLNodePtr& node : styleNode->allChildren())
                if (node->isNull() || node->isUnique())
                    out.push_back(node);
            return out;
        }();
        styleNode->clear();
        for (const KSMLNodePtr& node : kept)
            styleNode->addChild(node);
        // Lua handlers of the children may have destroyed this widget or given it another layout;
        // the placement is then left out.
        if (!widget->isDestroyed() && widget->getLayout() == layout)
            layout->update();
    }

    widget->callLuaField("onSetup");
    return widget;
}

// Clears the manager's references to the widget and reports the time taken, labelled with the
// widget's id and, if it has a parent, the parent's: "close (window)".
void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    const int64_t start = StatsClock::now();
    forgetWidget(widget);
    const UIWidgetPtr& parent = widget->getParent();
    const std::string detail = parent ? fmt::format("{} ({})", widget->getId(), parent->getId()) : widget->getId();
    g_stats.add(StatsWidgetTeardown, "UIManager::onWidgetDestroy", StatsClock::microsBetween(start, StatsClock::now()), detail);
}

// Takes a destroyed widget out of the input state. Receivers fall back to the root, hover is
// worked out again, and press and drag end. Without this the manager's shared pointers would keep
// the widget alive and go on sending it input.
void UIManager::forgetWidget(const UIWidgetPtr& widget)
{
    if (widget == m_keyboardReceiver)
        m_keyboardReceiver = m_rootWidget;
    if (widget == m_mouseReceiver)
        m_mouseReceiver = m_rootWidget;
    if (widget == m_hoveredWidget) {
        updateHoveredWidget();
        updateHoveredText();
    }
    // A widget being torn down gets no click.
    if (widget == m_pressedWidget)
        updatePressedWidget(nullptr, {}, false);
    if (widget == m_draggingWidget)
        updateDraggingWidget(nullptr);
    // The two lists are searched only for widgets that belong to HTML content.
    if (widget->isOnHtml()) {
        if (const auto it = std::find(m_pressedWidgets.begin(), m_pressedWidgets.end(), widget); it != m_pressedWidgets.end())
            m_pressedWidgets.erase(it);
        if (const auto it = std::find(m_hoveredWidgets.begin(), m_hoveredWidgets.end(), widget); it != m_hoveredWidgets.end())
            m_hoveredWidgets.erase(it);
    }

    // References left behind once the garbage collector had its turn show
    // leaks while modules are being edited.
    if (!g_modules.isAutoReloadEnabled() || !m_rootWidget || widget == m_rootWidget)
        return;
    // This reference is held on purpose, to count the others later.
    m_destroyedWidgets.push_back(widget);
    // One pending check covers every widget added before it runs.
    if (m_checkEvent && !m_checkEvent->isExecuted())
        return;
    m_checkEvent = g_dispatcher.scheduleEvent([this] { checkDestroyedWidgets(); }, 1000);
}

// Works in two steps: it collects garbage, then collects again in a later event before counting,
// so references released in between are not reported.
void UIManager::checkDestroyedWidgets()
{
    g_lua.collectGarbage();
    // The list is shared so that copies of the event's function share one vector. Copying the
    // vector itself would add a reference to each widget and spoil the count.
    auto widgets = std::make_shared<UIWidgetList>(std::move(m_destroyedWidgets));
    m_destroyedWidgets.clear();
    g_dispatcher.scheduleEvent(
        [widgets] {
            g_lua.collectGarbage();
            for (const UIWidgetPtr& widget : *widgets) {
                // The list holds one reference itself, so a count of 3 is reported as 2 left. The
                // loop takes widgets by reference to avoid adding another.
                const auto references = widget.use_count();
                if (references != 1)
                    g_logger.warning("Widget '{}' destroyed but still have {} reference(s) left", widget->getId(), references - 1);
            }
        },
        1);
}
