#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/html/html_layout.h"
#include "framework/html/html_manager.h"
#include "framework/html/html_node.h"
#include "framework/lua/lua_callouts.h"
#include "framework/ui/ui_layout.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_widget.h"

// The widget's side of the HTML front end. Widgets made from KSML have no
// HTML node, and every hook below does nothing for them.

namespace {

constexpr uint8_t OverflowScroll = 2;
constexpr uint8_t OverflowClip = 4;
constexpr uint8_t PositionStatic = 0;
constexpr uint8_t PositionAbsolute = 1;

// Entries taken per driver event (across its passes) and passes per event.
constexpr size_t MaxEntriesPerEvent = 2048;
constexpr int MaxPassesPerEvent = 48;

// The driver's process-wide state; logic thread only. Entries before
// s_pendingNext are handled; the list is compacted as the driver goes.
std::vector<std::weak_ptr<UIWidget>> s_pendingWidgets;
size_t s_pendingNext = 0;
bool s_driverPosted = false;
bool s_driverRunning = false;
// The deferred passes of the parents whose HTML children the driver moved,
// held back while a cascade runs over several events: a parent with many
// children would otherwise be walked whole once per event. A held pass
// runs when the driver settles, or once the driver has handled as many
// entries since the last release as the held passes will visit children.
absl::flat_hash_map<const UILayout*, std::weak_ptr<UILayout>> s_heldSettles;
size_t s_heldSettleChildren = 0;
size_t s_entriesSinceRelease = 0;
uint32_t s_layoutGeneration = 1;
HtmlPassObserver s_passObserver = nullptr;
uint32_t s_htmlIdCounter = 0;
// Placements the driver has run; a parent's known-queued children are known
// only while this has not moved.
uint32_t s_placementsDone = 0;

bool isBlockLevel(DisplayType display) { return display == DisplayBlock || display == DisplayFlex || display == DisplayGrid || display == DisplayListItem; }
bool isFlexContainer(DisplayType display) { return display == DisplayFlex || display == DisplayInlineFlex; }

constexpr uint64_t HtmlPendingFlags = PropHtmlLayoutPending | PropHtmlSizePending;

} // namespace

uint32_t getHtmlLayoutGeneration() { return s_layoutGeneration; }

void setHtmlPassObserver(HtmlPassObserver observer) { s_passObserver = observer; }

namespace {

void releaseHeldSettles()
{
    auto held = std::move(s_heldSettles);
    s_heldSettles.clear();
    s_heldSettleChildren = 0;
    s_entriesSinceRelease = 0;
    for (auto& [key, weak] : held)
        if (const UILayoutPtr layout = weak.lock())
            layout->updateLater();
}

struct DriverRunning
{
    bool outer = std::exchange(s_driverRunning, true);
    ~DriverRunning() { s_driverRunning = outer; }
};

} // namespace

void htmllayout::settleParentLater(const UILayoutPtr& layout)
{
    if (!s_driverRunning) {
        layout->updateLater();
        return;
    }
    auto [it, added] = s_heldSettles.try_emplace(layout.get(), layout);
    if (!added) {
        // A layout freed meanwhile may have left its address to this one.
        if (!it->second.expired())
            return;
        it->second = layout;
    }
    if (const UIWidgetPtr parent = layout->getParentWidget())
        s_heldSettleChildren += parent->getChildren().size();
}

void processPendingHtmlUpdates()
{
    const DriverRunning running;
    int passes = 1;
    size_t taken = 0;
    bool complete = true;
    while (true) {
        // One pass handles what was queued before it began; entries queued
        // meanwhile wait behind them for the next pass.
        const size_t passEnd = s_pendingWidgets.size();
        while (s_pendingNext < passEnd) {
            if (taken >= MaxEntriesPerEvent) {
                complete = false;
                break;
            }
            ++taken;
            const UIWidgetPtr widget = s_pendingWidgets[s_pendingNext++].lock();
            if (!widget || widget->isDestroyed())
                continue;
            if (widget->hasProp(PropHtmlSizePending)) {
                widget->updateHtmlSize();
                widget->setProp(PropHtmlSizePending, false);
            }
            if (widget->hasProp(PropHtmlLayoutPending)) {
                widget->updateHtmlPlacement();
                widget->setProp(PropHtmlLayoutPending, false);
                ++s_placementsDone;
            }
        }
        if (s_pendingNext == s_pendingWidgets.size()) {
            s_pendingWidgets.clear();
            s_pendingNext = 0;
            s_driverPosted = false;
            ++s_layoutGeneration;
            releaseHeldSettles();
            return;
        }
        if (complete && passes <= MaxPassesPerEvent - 1) {
            ++passes;
            continue;
        }
        s_pendingWidgets.erase(s_pendingWidgets.begin(), s_pendingWidgets.begin() + static_cast<std::ptrdiff_t>(s_pendingNext));
        s_pendingNext = 0;
        ++s_layoutGeneration;
        s_entriesSinceRelease += taken;
        if (s_entriesSinceRelease >= s_heldSettleChildren)
            releaseHeldSettles();
        // A new event, not a deferred one: deferred callbacks posted while
        // the deferred phase runs would still run in this poll, and a cascade
        // that never settles would hold the logic thread.
        g_dispatcher.addEvent(processPendingHtmlUpdates);
        return;
    }
}

void UIWidget::scheduleHtmlUpdate(uint64_t flag)
{
    if (!m_htmlNode || (flag != PropHtmlLayoutPending && flag != PropHtmlSizePending))
        return;
    if (!hasProp(HtmlPendingFlags))
        s_pendingWidgets.push_back(static_self_cast<UIWidget>());
    setProp(flag, true);
    if (!s_driverPosted) {
        s_driverPosted = true;
        g_dispatcher.deferEvent(processPendingHtmlUpdates);
    }
}

void htmllayout::reportHtmlPass(UIWidget& widget, uint64_t pass)
{
    if (s_passObserver)
        s_passObserver(widget, pass);
}

void UIWidget::setOverflow(uint8_t overflow)
{
    if (overflow == m_overflow)
        return;
    m_overflow = overflow;
    noteDrawChange();
    m_scrollBarWanted = false;
    if (overflow == OverflowScroll)
        makeVerticalScrollBar();
}

void UIWidget::makeVerticalScrollBar()
{
    // A style applied before the widget is added: the bar comes with the
    // parent (the tree calls back here when the widget is added).
    const UIWidgetPtr parent = m_parent;
    if (!parent) {
        m_scrollBarWanted = true;
        return;
    }
    m_scrollBarWanted = false;
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    UIWidgetPtr bar = m_verticalScrollBar.lock();
    if (bar && bar->isDestroyed())
        bar = nullptr;
    const bool reused = bar != nullptr;
    if (!bar) {
        bar = g_ui.createWidget("VerticalScrollBar", nullptr);
        if (!bar)
            return;
        m_verticalScrollBar = bar;
    }
    if (bar->m_display != m_display) {
        const DisplayType old = bar->m_display;
        bar->m_display = m_display;
        bar->noteHtmlFlowChange();
        noteDrawChange();
        if (m_display == DisplayNone)
            bar->setVisible(false);
        else if (old == DisplayNone)
            bar->setVisible(true);
        bar->scheduleHtmlUpdate(PropHtmlLayoutPending);
    }
    bar->setHtmlLayoutEnabled(false);
    // A bar made earlier stays beside the widget, wherever it went since.
    if (bar->getParent() != parent) {
        if (const UIWidgetPtr oldParent = bar->getParent())
            oldParent->removeChild(bar);
        parent->insertChild(getChildIndex() + 1, bar);
    }
    if (isDestroyed() || bar->isDestroyed() || bar->getParent() != parent)
        return;
    callLuaField("setVerticalScrollBar", bar);
    bar->addAnchor(Fw::AnchorTop, getId(), Fw::AnchorTop);
    bar->addAnchor(Fw::AnchorRight, getId(), Fw::AnchorRight);
    bar->addAnchor(Fw::AnchorBottom, getId(), Fw::AnchorBottom);
    if (!reused) {
        bar->callLuaField("setStep", 48);
        bar->callLuaField("setPixelsScroll", true);
    }
}

void UIWidget::refreshHtmlAncestors(bool schedulePeers)
{
    if (!m_htmlNode || !m_parent)
        return;
    UIWidgetPtr widthAncestor;
    UIWidgetPtr heightAncestor;
    for (UIWidgetPtr ancestor = m_parent; ancestor && ancestor->m_htmlNode; ancestor = ancestor->m_parent) {
        if (ancestor->m_cssWidth.unit == CssUnit::FitContent)
            widthAncestor = ancestor;
        if (ancestor->m_cssHeight.unit == CssUnit::FitContent)
            heightAncestor = ancestor;
    }
    if (widthAncestor)
        widthAncestor->setCssSize(true, widthAncestor->m_cssWidth.unit, widthAncestor->m_cssWidth.value);
    if (heightAncestor)
        heightAncestor->setCssSize(false, heightAncestor->m_cssHeight.unit, heightAncestor->m_cssHeight.value);

    const UIWidgetPtr parent = m_parent;
    if (schedulePeers && parent && parent != g_ui.getRootWidget()) {
        // Children queued since the last placement still wait: only those
        // after them are queued, so a parent's children are queued once
        // per layout pass however many of them change. Queuing calls no
        // script, so the list is walked in place.
        const UIWidgetList& children = parent->m_children;
        size_t from = parent->m_htmlPeersQueuedStamp == s_placementsDone ? parent->m_htmlPeersQueued : 0;
        for (size_t i = std::min(from, children.size()); i < children.size(); ++i)
            children[i]->scheduleHtmlUpdate(PropHtmlLayoutPending);
        parent->m_htmlPeersQueued = static_cast<uint32_t>(children.size());
        parent->m_htmlPeersQueuedStamp = s_placementsDone;
    }
}

UIWidgetPtr UIWidget::getContainingBlock() const
{
    if (m_position != PositionAbsolute || !m_parent)
        return m_parent;
    UIWidgetPtr candidate = m_parent;
    while (candidate->m_position == PositionStatic && candidate->m_parent)
        candidate = candidate->m_parent;
    return candidate;
}

void UIWidget::applyRelativeSizes(int32_t availableWidth, int32_t availableHeight)
{
    const int32_t generation = static_cast<int32_t>(s_layoutGeneration);
    const bool flexItem = m_parent && isFlexContainer(m_parent->m_display) && m_position != PositionAbsolute;
    // Held at the ends of int32 for any percentage a style writes.
    const auto percentOf = [](int32_t percent, int32_t available) { return htmllayout::roundHalfAway(percent / 100.0 * available); };

    bool widthApplied = false;
    std::optional<int32_t> width;
    CssLength& cssWidth = m_cssWidth;
    if (cssWidth.pending) {
        if (cssWidth.unit == CssUnit::Percent) {
            if (availableWidth >= 0 && cssWidth.stamp != generation)
                width = percentOf(cssWidth.value, availableWidth);
        } else if (cssWidth.unit == CssUnit::Auto) {
            if (!flexItem && availableWidth >= 0 && (isBlockLevel(m_display) || cssWidth.stamp != generation))
                width = availableWidth;
        }
    } else if (cssWidth.unit == CssUnit::Auto && isBlockLevel(m_display) && !flexItem && availableWidth >= 0) {
        width = availableWidth;
    }
    if (width) {
        resize(*width, m_rect.height());
        cssWidth.computed = *width;
        cssWidth.pending = false;
        cssWidth.stamp = generation;
        widthApplied = true;
    }

    bool heightApplied = false;
    CssLength& cssHeight = m_cssHeight;
    if (availableHeight >= 0 && cssHeight.pending && cssHeight.unit == CssUnit::Percent && cssHeight.stamp != generation) {
        const int32_t height = percentOf(cssHeight.value, availableHeight);
        resize(m_rect.width(), height);
        cssHeight.computed = height;
        cssHeight.pending = false;
        cssHeight.stamp = generation;
        heightApplied = true;
    }

    if (!widthApplied && !heightApplied)
        return;
    if (isFlexContainer(m_display))
        return;
    const int32_t innerWidth = std::max(m_rect.width() - m_paddingLeft - m_paddingRight, 0);
    const int32_t innerHeight = std::max(m_rect.height() - m_paddingTop - m_paddingBottom, 0);
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children) {
        const CssUnit widthUnit = child->m_cssWidth.unit;
        if (widthUnit == CssUnit::Auto || widthUnit == CssUnit::Percent || child->m_cssHeight.unit == CssUnit::Percent)
            child->applyRelativeSizes(innerWidth, innerHeight);
    }
}

void UIWidget::assignHtmlId()
{
    if (!m_htmlNode)
        return;
    const std::string automaticId = "html_" + std::to_string(++s_htmlIdCounter);
    m_htmlId = automaticId;
    const std::string attributeId = m_htmlNode->getAttr("id");
    if (attributeId.empty())
        return;
    if (!m_parent || !m_parent->m_htmlNode) {
        setId(attributeId);
        return;
    }
    const HtmlNodePtr top = m_parent->m_htmlNode->getRoot();
    const auto& idIndex = top->indexes().idIndex;
    const auto it = idIndex.find(attributeId);
    if (it != idIndex.end() && it->second.lock() == m_htmlNode) {
        setId(attributeId);
        return;
    }
    setId(automaticId);
    if (const HtmlPage* page = g_html.getPage(getHtmlPageId()))
        g_logger.warning("[{}] Duplicate id '{}' detected. Widget id reassigned to '{}'.", page->moduleName, attributeId, automaticId);
}

// --- the DOM side of the tree operations -----------------------------------

void UIWidget::htmlAppendChildNode(const UIWidgetPtr& child)
{
    if (!m_htmlNode || !child->m_htmlNode)
        return;
    m_htmlNode->appendChild(child->m_htmlNode);
    child->refreshHtmlAncestors(false);
}

void UIWidget::htmlInsertChildNode(size_t position, const UIWidgetPtr& child)
{
    if (!m_htmlNode || !child->m_htmlNode)
        return;
    m_htmlNode->insertChild(child->m_htmlNode, position);
    child->refreshHtmlAncestors(true);
}

void UIWidget::htmlRemoveChildNode(const UIWidgetPtr& child)
{
    if (!m_htmlNode || !child->m_htmlNode)
        return;
    m_htmlNode->removeChild(child->m_htmlNode);
    // The child has left: its former siblings are this widget's children.
    if (!m_children.empty())
        m_children.front()->refreshHtmlAncestors(true);
    else
        refreshHtmlAncestors(true);
}

void UIWidget::htmlMoveChildNode(const UIWidgetPtr& child, size_t position)
{
    if (!m_htmlNode || !child->m_htmlNode)
        return;
    m_htmlNode->removeChild(child->m_htmlNode);
    if (position == 0)
        m_htmlNode->prependChild(child->m_htmlNode);
    else if (position + 1 >= m_children.size())
        m_htmlNode->appendChild(child->m_htmlNode);
    else
        m_htmlNode->insertChild(child->m_htmlNode, position);
    child->refreshHtmlAncestors(true);
}

void UIWidget::htmlReplaceChildNodes()
{
    if (!m_htmlNode)
        return;
    m_htmlNode->clearChildren();
    for (const UIWidgetPtr& child : m_children)
        if (child->m_htmlNode)
            m_htmlNode->appendChild(child->m_htmlNode);
}

void UIWidget::htmlDetachNode()
{
    if (!m_htmlNode)
        return;
    const HtmlNodePtr node = std::move(m_htmlNode);
    m_htmlNode.reset();
    // Children are torn down before their parent: when the parent node's
    // widget is going too, its own removal takes this subtree out of the
    // page's tables in one pass instead of one pass per child.
    if (const HtmlNodePtr parentNode = node->parent.lock(); parentNode && parentNode->widget && parentNode->widget->isDestroyed())
        return;
    node->remove();
}

bool UIWidget::htmlClipsChildren() const { return m_htmlNode && (m_overflow == OverflowScroll || m_overflow == OverflowClip); }

// --- HTML content ------------------------------------------------------------

UIWidgetPtr UIWidget::append(const std::string& html)
{
    if (!m_htmlNode)
        return nullptr;
    return g_html.createWidgetFromHTML(html, static_self_cast<UIWidget>(), getHtmlPageId());
}

UIWidgetPtr UIWidget::prepend(const std::string& html)
{
    if (!m_htmlNode)
        return nullptr;
    m_htmlInsertIndex = 1;
    return g_html.createWidgetFromHTML(html, static_self_cast<UIWidget>(), getHtmlPageId());
}

UIWidgetPtr UIWidget::insert(int32_t index, const std::string& html)
{
    if (!m_htmlNode)
        return nullptr;
    m_htmlInsertIndex = index;
    return g_html.createWidgetFromHTML(html, static_self_cast<UIWidget>(), getHtmlPageId());
}

UIWidgetPtr UIWidget::html(const std::string& html)
{
    destroyChildren();
    if (!m_htmlNode)
        return nullptr;
    return g_html.createWidgetFromHTML(html, static_self_cast<UIWidget>(), getHtmlPageId());
}

size_t UIWidget::remove(const std::string& selector)
{
    const UIWidgetList widgets = querySelectorAll(selector);
    // A widget inside one destroyed before it went with it.
    for (const UIWidgetPtr& widget : widgets)
        if (!widget->isDestroyed())
            widget->destroy();
    return widgets.size();
}

UIWidgetPtr UIWidget::querySelector(const std::string& selector)
{
    if (!m_htmlNode)
        return nullptr;
    const HtmlNodePtr node = m_htmlNode->querySelector(selector);
    return node ? node->widget : nullptr;
}

UIWidgetList UIWidget::querySelectorAll(const std::string& selector)
{
    UIWidgetList widgets;
    if (!m_htmlNode)
        return widgets;
    for (const HtmlNodePtr& node : m_htmlNode->querySelectorAll(selector))
        if (node->widget)
            widgets.push_back(node->widget);
    return widgets;
}
